// The receipt-level tags of the 3.x device on the emulator: what the FN gets
// for a receipt package, in which order, and the values inside the
// containers; the firmware that cannot take the newest tags.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "onec/tests/Device1C3OnEmulator.h"

namespace {

using velkor::emu::Le;

// A package whose Parameters carry Attributes and the child elements Inside,
// followed by Tail (ElectronicPaymentInfo and the like).
std::unique_ptr<TPositions1C3> Package(const std::string& Attributes,
                                       const std::string& Inside = "",
                                       const std::string& Tail = "") {
  auto p = std::make_unique<TPositions1C3>();
  p->BPOVersion = 32;
  // Goes through the XML reader instead of filling fields, so attribute names and conversions are
  // exercised too. Attributes are pasted into the start tag and must be name="value" pairs. The
  // payments are all zero, as the tests look at tags and not at sums.
  p->ReadFromXML(R"(<?xml version="1.0" encoding="UTF-8"?><CheckPackage>)"
                 R"(<Parameters CashierName="Кассир" OperationType="1" TaxationSystem="0" )" +
                     Attributes + ">" + Inside + "</Parameters>" +
                     R"(<Payments Cash="0" ElectronicPayment="0" PrePayment="0" PostPayment="0" )"
                     R"(Barter="0"/>)" +
                     Tail + "</CheckPackage>",
                 false);
  return p;
}

// Some values are there for a later check: the correction date has a time that must be dropped,
// and the industry document number is empty so that its tag must be missing.
const char* const kEveryGroup =
    R"(<AgentData AgentOperation="Оплата" AgentPhone="+70001" PaymentProcessorPhone="+70002" )"
    R"(AcquirerOperatorPhone="+70003" AcquirerOperatorName="Оператор" )"
    R"(AcquirerOperatorAddress="Москва" AcquirerOperatorINN="7700000000"/>)"
    R"(<VendorData VendorPhone="+70004" VendorName="Поставщик"/>)"
    R"(<CorrectionData Type="1" Description="Акт" Date="2024-03-15T14:30:00" Number="N5"/>)"
    R"(<CustomerDetail Info="Иванов" INN="771234567890" DateOfBirth="1980-05-06T00:00:00" )"
    R"(Citizenship="643" DocumentTypeCode="21" DocumentData="4500 123456" Address="Москва"/>)"
    R"(<OperationalAttribute DateTime="2023-07-01T10:20:30" OperationID="7" )"
    R"(OperationData="данные"/>)"
    R"(<IndustryAttribute IdentifierFOIV="030" DocumentDate="26.03.2022" DocumentNumber="" )"
    R"(AttributeValue="mode=1"/>)";

// The first payment has just an amount and the second has all four attributes, so the containers
// show that absent values produce no inner tags.
const char* const kTwoPayments =
    R"(<ElectronicPaymentInfo><ElectronicPayment Amount="150.25"/>)"
    R"(<ElectronicPayment Amount="49.75" PaymentMethod="2" Identifiers="sbp-1" )"
    R"(AdditionalInformation="СБП"/></ElectronicPaymentInfo>)";

class Devices1C3TagsTest : public onectest::Receipt3DeviceTest {
 protected:
  // The receipt tags (FF0Ch) sent since the last look, in order.
  std::vector<std::string> ReceiptTags() {
    // Taking the commands uses them up, so a test calls this once for each sending and keeps the
    // result; a second call would find no tags.
    std::vector<std::string> out = OfFN(Commands(), 0x0C);
    return out;
  }

  static std::vector<int> Numbers(const std::vector<std::string>& Tags) {
    std::vector<int> out;
    for (const auto& t : Tags) out.push_back(TagOf(t));
    return out;
  }

  static std::vector<int> Numbers(const std::vector<std::pair<int, std::string>>& Kids) {
    std::vector<int> out;
    for (const auto& k : Kids) out.push_back(k.first);
    return out;
  }

  // Gives the value of the first tag with this number. A missing tag records a failure and returns
  // an empty string, so the test goes on and can report more.
  static std::string ValueOf(const std::vector<std::string>& Tags, int Tag) {
    for (const auto& t : Tags)
      if (TagOf(t) == Tag) return TagValue(t);
    ADD_FAILURE() << "no tag " << Tag;
    return {};
  }

  // Reads the whole value as a little-endian number, whatever its length.
  static uint64_t Number(const std::string& Value) {
    return Le(Value, 0, static_cast<int>(Value.size()));
  }
};

TEST_F(Devices1C3TagsTest, EveryGroupGoesToTheFNInOrderWithItsValues) {
  Open3();
  OpenReceipt();
  const std::string name70(70, 'N');
  // AgentType, OperationOnline and the payments are given along with all the groups, so the order
  // of the complete set can be checked at once.
  const auto p = Package(
      R"(AgentType="3" AdditionalAttribute="ДОП" OperationOnline="true")",
      std::string(kEveryGroup) + R"(<UserAttribute Name=")" + name70 + R"(" Value="Значение"/>)",
      kTwoPayments);
  Device3->SendTags32(*p, false);
  const std::vector<std::string> tags = ReceiptTags();
  // The order is part of the check. The package does contain correction data, but with the second
  // argument false its tags 1179, 1173 and 1178 must not appear.
  const std::vector<int> expected = {1192, 1044, 1073, 1074, 1075, 1026, 1005, 1016,
                                     1171, 1057, 1084, 1256, 1270, 1261, 1125, 1234};
  EXPECT_EQ(Numbers(tags), expected) << "an ordinary receipt sends no correction tags";

  // The agent type is a bit number: 3 becomes 1 << 3 = 8.
  EXPECT_EQ(ValueOf(tags, 1057), std::string(1, '\x08'));
  const auto user = Children(ValueOf(tags, 1084));
  // The test stops on a different set of inner tags, because the elements are then taken by
  // position.
  ASSERT_EQ(Numbers(user), (std::vector<int>{1085, 1086}));
  EXPECT_EQ(user[0].second, std::string(64, 'N')) << "the name cut to 64";

  const auto customer = Children(ValueOf(tags, 1256));
  EXPECT_EQ(Numbers(customer), (std::vector<int>{1227, 1228, 1243, 1244, 1245, 1246, 1254}));
  // The XML date and time 1980-05-06T00:00:00 reaches the FN as day, month and year text.
  EXPECT_EQ(customer[2].second, "06.05.1980");
  EXPECT_EQ(customer[4].second.substr(0, 3), "21 ") << "the FN's fixed length";

  const auto operational = Children(ValueOf(tags, 1270));
  ASSERT_EQ(Numbers(operational), (std::vector<int>{1271, 1272, 1273}));
  EXPECT_EQ(Number(operational[0].second), 7u);
  // The seconds are counted from 1970 for the time as written, with no shift for a time zone.
  EXPECT_EQ(Number(operational[2].second), 1688206830u) << "2023-07-01 10:20:30";

  const auto industry = Children(ValueOf(tags, 1261));
  EXPECT_EQ(Numbers(industry), (std::vector<int>{1262, 1263, 1265}))
      << "the empty document number is left out of the container";

  EXPECT_EQ(ValueOf(tags, 1125), std::string(1, '\x01'));

  const auto payments = Children(ValueOf(tags, 1234));
  ASSERT_EQ(Numbers(payments), (std::vector<int>{1235, 1235}));
  const auto first = Children(payments[0].second);
  ASSERT_EQ(Numbers(first), (std::vector<int>{1082}));
  // Amounts travel in hundredths: 150.25 becomes 15025.
  EXPECT_EQ(Number(first[0].second), 15025u);
  const auto second = Children(payments[1].second);
  ASSERT_EQ(Numbers(second), (std::vector<int>{1082, 1236, 1237, 1238}));
  EXPECT_EQ(Number(second[0].second), 4975u);
  EXPECT_EQ(Number(second[1].second), 2u);
  EXPECT_EQ(second[2].second, "sbp-1");

  // The additional attribute is also printed on the receipt, with the caption on the left and the
  // value on the right. The line is compared whole, spaces included.
  const auto& paper = Emu.Device().State().cash.paper;
  EXPECT_NE(
      std::find(paper.begin(), paper.end(), "ДОП.РЕКВ.                                    ДОП"),
      paper.end());
}

TEST_F(Devices1C3TagsTest, CorrectionTagsAndTheDateAtMidnight) {
  Open3();
  OpenReceipt(true);
  Device3->SendTags32(*Package("", kEveryGroup), true);
  const std::vector<std::string> tags = ReceiptTags();
  // The three correction tags stand between 1171 and 1256. Tags 1192, 1057, 1084, 1125 and 1234
  // are missing because this package does not carry their data.
  const std::vector<int> expected = {1044, 1073, 1074, 1075, 1026, 1005, 1016,
                                     1171, 1179, 1173, 1178, 1256, 1270, 1261};
  EXPECT_EQ(Numbers(tags), expected);
  EXPECT_EQ(ValueOf(tags, 1179), "N5");
  EXPECT_EQ(ValueOf(tags, 1173), std::string(1, '\x01'));
  EXPECT_EQ(Number(ValueOf(tags, 1178)), 1710460800u) << "2024-03-15 00:00:00, not 14:30";
}

TEST_F(Devices1C3TagsTest, CustomerDetailsByFFDVersion) {
  Open3();
  // The same element is sent in three ways. Version 2 sends name and INN as separate tags and
  // drops the citizenship, version 3 sends nothing for this data, and version 4 packs what is
  // given into container 1256.
  const struct {
    int32_t ffd;
    const char* detail;
    std::vector<int> tags;
  } cases[] = {
      {2, R"(<CustomerDetail Info="Иванов" INN="7712" Citizenship="643"/>)", {1227, 1228}},
      {3, R"(<CustomerDetail Info="Иванов" INN="7712"/>)", {}},
      {4, R"(<CustomerDetail Info="Иванов" Citizenship="643"/>)", {1256}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ffd);
    OpenReceipt();
    // Set after the receipt is open and before the tags go, since the choice between separate tags
    // and the container is made while sending.
    Device3->SetFFDVersion(c.ffd);
    Device3->SendTags32(*Package("", c.detail), false);
    const std::vector<std::string> tags = ReceiptTags();
    EXPECT_EQ(Numbers(tags), c.tags);
    if (c.ffd == 4) {
      EXPECT_EQ(Numbers(Children(ValueOf(tags, 1256))), (std::vector<int>{1227, 1244}))
          << "no date of birth, no document type code";
    }
    // Closes off this case, so that the next pass can open a receipt of its own.
    Device3->CancelCheck();
  }
}

TEST_F(Devices1C3TagsTest, FirmwareNotReadyRefusesTheNewestTags) {
  Open3();
  Device3->SetReady(false);
  // A refusal depends on the value, not on the attribute being present: OperationOnline="false"
  // passes and sends no tag 1125. A null error marks the packages that must go through.
  const struct {
    const char* attributes;
    const char* tail;
    const char* error;
  } cases[] = {
      {R"(AdditionalAttribute="ДОП" OperationOnline="true")", "",
       "Прошивка ККТ не поддерживает передачу тега 1125 (признак расчета в интернет). "
       "Обновите прошивку"},
      {R"(AdditionalAttribute="ДОП" OperationOnline="false")", kTwoPayments,
       "Прошивка ККТ не поддерживает передачу тегов сведений о безналичной оплате (1234). "
       "Обновите прошивку"},
      {R"(AdditionalAttribute="ДОП" OperationOnline="false")", "", nullptr},
      {R"(AdditionalAttribute="ДОП")", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes + std::string(c.tail));
    OpenReceipt();
    const auto p = Package(c.attributes, "", c.tail);
    if (c.error != nullptr) {
      try {
        Device3->SendTags32(*p, false);
        ADD_FAILURE() << "no error";
      } catch (const EDriverError& e) {
        // This type is caught ahead of the general handler, so an error with a device code cannot
        // pass for the expected text.
        ADD_FAILURE() << "a general error, not a device code: " << e.what();
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    } else {
      EXPECT_NO_THROW(Device3->SendTags32(*p, false));
    }
    // Each check is made when the tag's turn comes, not before sending starts. By the time of the
    // refusal 1192 is already in the FN, so the receipt has to be cancelled.
    EXPECT_EQ(Numbers(ReceiptTags()), (std::vector<int>{1192}))
        << "the earlier tags went, the refused ones not";
    Device3->CancelCheck();
  }
}

TEST_F(Devices1C3TagsTest, AgentSignThatIsNoNumberFails) {
  Open3();
  OpenReceipt();
  // The text is converted to a number before the tag is built, so the failure leaves nothing of it
  // in the FN.
  EXPECT_THROW(Device3->SendTags32(*Package(R"(AgentType="x")"), false), EConvertError);
  EXPECT_TRUE(ReceiptTags().empty());
}

}  // namespace
