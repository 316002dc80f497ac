// FN receipts of interfaces 1.7 and 2.2 on the emulator: what the FN gets
// and in which order, the printed item lines, the split of 1.7 positions,
// the recovery from a device that lost its FN, and the print setting of an
// electronic receipt.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "onec/tests/FNDeviceTestSupport.h"

namespace {

using onectest::CountOf;
using onectest::OfCode;
using velkor::emu::DeviceState;
using velkor::emu::Le;

TEST(FNCodings, MasksAndOneCLists) {
  // Bit n of the mask becomes the number n in the list: 33 is 1 + 32, hence "0,5". A zero mask
  // reads as "0" for the taxes but as an empty list for the agents. Bits 6 and 7 are listed for
  // the agents and dropped for the taxes.
  const struct {
    int32_t mask;
    const char* tax;
    const char* agent;
  } cases[] = {{0, "0", ""}, {5, "0,2", "0,2"}, {33, "0,5", "0,5"}, {64, "", "6"}, {128, "", "7"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TDevice1C::GetTaxVariant(c.mask), c.tax) << c.mask;
    EXPECT_EQ(TDevice1C::EncodeAgentSign(c.mask), c.agent) << c.mask;
  }
  // TaxToBin gives 1 shifted left by its argument and 0 outside 0 to 6. It is not the exact
  // inverse of GetTaxVariant: 6 becomes 64 here, while GetTaxVariant(64) lists nothing.
  EXPECT_EQ(TDevice1C::TaxToBin(0), 1);
  EXPECT_EQ(TDevice1C::TaxToBin(6), 64);
  EXPECT_EQ(TDevice1C::TaxToBin(7), 0);
  EXPECT_EQ(TDevice1C::TaxToBin(-1), 0);
  // Each number sets its bit: 1 gives 2 and x, read as 0, gives 1, which makes 3. Below, a space
  // separates as well as a comma: 4 + 32 is 36.
  EXPECT_EQ(TDevice1C::ParseAgent("1,x,7"), 3) << "x counts as 0, 7 is ignored";
  EXPECT_EQ(TDevice1C::ParseAgent("2 5"), 36);
  EXPECT_EQ(TDevice1C::ParseAgent(""), 0);
}

TEST(FNCodings, PrintedNamesAndQuantities) {
  EXPECT_EQ(TDevice1C::PaymentTypeSignToStr(1), "ПРЕДОПЛАТА 100%");
  EXPECT_EQ(TDevice1C::PaymentTypeSignToStr(7), "ОПЛАТА КРЕДИТА");
  EXPECT_EQ(TDevice1C::PaymentTypeSignToStr(8), "НЕИЗВ.");
  EXPECT_EQ(TDevice1C::PaymentItemSignToStr(19), "ЗАЛОГ");
  EXPECT_EQ(TDevice1C::PaymentItemSignToStr(0), "НЕИЗВ.");
  // Whole quantities print without a decimal part and fractions without trailing zeros, with as
  // many as six decimals kept.
  EXPECT_EQ(TDevice1C::QuantityToStr(3), "3");
  EXPECT_EQ(TDevice1C::QuantityToStr(0.5), "0.5");
  EXPECT_EQ(TDevice1C::QuantityToStr(1.234567), "1.234567");
}

// A 2.2 package: one marked item with all its tags, a text line.
std::string Package22(const std::string& UserName, const std::string& Department = "1") {
  // The sums agree with each other: 2 at 45 is 90, and the payments 40 + 30 + 20 cover it.
  // DiscountSum is already taken off and serves the printed line. Both arguments go into the XML
  // unescaped, so they must hold no quotes or markup. Department "17" makes the item fail.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<CheckPackage>
  <Parameters PaymentType="1" TaxVariant="0"
    CustomerPhone="+79990001122" AgentSign="1" CustomerInfo="Иванов" CustomerINN="771234567890"
    CashierName="Кассир" CashierVATIN="500100732259" AdditionalAttribute="ДОП">
    <UserAttribute Name=")" +
         UserName + R"(" Value="Значение"/>
  </Parameters>
  <Positions>
    <FiscalString Name="Молоко" Quantity="2" PriceWithDiscount="45" SumWithDiscount="90"
      DiscountSum="10" SignMethodCalculation="4" SignCalculationObject="1" Tax="20"
      Department=")" +
         Department + R"(" SignSubjectCalculationAgent="6" ExciseAmount="1.20"
      CountryOfOrigin="643" CustomsDeclaration="10702070/010120/0001234"
      AdditionalAttribute="строка" MeasurementUnit="шт">
      <GoodCodeData StampType="05" Stamp="МАРКА" GTIN="04601234567893" SerialNumber="ABC"/>
      <AgentData PayingAgentOperation="Оплата"/>
      <PurveyorData PurveyorPhone="+70004" PurveyorName="Завод" PurveyorVATIN="7711111111"/>
    </FiscalString>
    <TextString Text="Спасибо"/>
  </Positions>
  <Payments Cash="0" ElectronicPayment="40" AdvancePayment="30" Credit="20" CashProvision="0"/>
</CheckPackage>)";
}

class FNReceiptTest : public onectest::FNDeviceTest {
 protected:
  // The output arguments of ProcessCheck. They stay zero and empty if the call throws before it
  // sets them.
  struct TResult {
    int32_t check = 0, session = 0;
    std::string sign, site;
  };
  // Driver errors pass through as exceptions, so a caller that expects a failure gets no TResult
  // and must look at the emulator's state instead.
  TResult Process(const std::string& Package, bool Electronically = false) {
    TResult r;
    Device->ProcessCheck("", Electronically, Package, r.check, r.session, r.sign, r.site);
    return r;
  }

  // Type 3 is a receipt in the FN's archive. Tests that expect a failure or a repeat compare this
  // count before and after, to show that no receipt was lost or registered twice.
  int ReceiptDocuments() {
    int n = 0;
    for (const auto& d : Emu.Device().State().fn.documents) n += d.type == 3;
    return n;
  }
};

TEST_F(FNReceiptTest, PackageOf22GoesToTheFNInOrderAndPrintsItsLines) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  // The address is put into the table before the device is opened. The device object must hold it
  // once open, and tag 1117 must later carry the same text.
  State([](DeviceState& s) { s.SetTableText(18, 1, 15, "kkt@example.org"); });
  TDevice1C& d = OpenFN(22);
  ASSERT_EQ(d.SenderEmail(), "kkt@example.org");
  // Longer than the 64 characters that tag 1085 is expected to keep, so that the cut shows.
  const std::string name70(70, 'N');
  // A sign above 0x7FFFFFFF: passed through a signed 32-bit number, 0xC3D2E1F0 would come out as
  // -1009589776 instead of 3285377520.
  State([](DeviceState& s) { s.fn.nextReceiptSign = 0xC3D2E1F0u; });
  const TResult r = Process(Package22(name70));
  const std::vector<std::string> all = Commands();
  // 8D opens the receipt, the tags of the whole receipt follow, then FF46 registers the item. On
  // this model family the item's own tags, 1162 to 1222, come after FF46, and FF45 closes. Tag
  // 1084 appears once because its two children travel inside it.
  const std::vector<std::string> expected = {
      "8D",   "1008", "1117", "1192", "1057", "1084", "1227", "1228", "1203", "FF46", "1162",
      "1230", "1231", "1191", "1197", "1229", "1223", "1224", "1226", "1222", "FF45"};
  EXPECT_EQ(Record(all), expected);

  // The tags' values.
  for (const auto& c : OfFN(all, 0x0C)) {
    if (TagOf(c) == 1008) {
      EXPECT_EQ(TagValue(c), "+79990001122") << "the buyer's phone";
    }
    if (TagOf(c) == 1117) {
      EXPECT_EQ(TagValue(c), "kkt@example.org") << "the device's sender";
    }
    if (TagOf(c) == 1057) {
      // AgentSign="1" is bit 1, so the byte is 2.
      EXPECT_EQ(TagValue(c), std::string(1, '\x02'));
    }
    if (TagOf(c) == 1084) {
      const auto kids = Children(TagValue(c));
      ASSERT_EQ(kids.size(), 2u);
      EXPECT_EQ(kids[0].first, 1085);
      EXPECT_EQ(kids[0].second, std::string(64, 'N')) << "the name cut to 64";
      EXPECT_EQ(kids[1].first, 1086);
    }
  }
  for (const auto& c : OfFN(all, 0x4D)) {
    if (TagOf(c) == 1229) {
      // 1.20 goes as 120 kopecks, low byte first. The number is read over whatever length the tag
      // has, so the test does not fix that length.
      EXPECT_EQ(Le(TagValue(c), 0, static_cast<int>(TagValue(c).size())), 120u);
    }
    if (TagOf(c) == 1222) {
      // The item's agent sign 6 is bit 6, 0x40.
      EXPECT_EQ(TagValue(c), std::string(1, '\x40'));
    }
    if (TagOf(c) == 1226) {
      // The first ten characters are compared, so the test accepts a value that is padded after
      // them.
      EXPECT_EQ(TagValue(c).substr(0, 10), "7711111111");
    }
  }
  const std::string item = OfFN(all, 0x46).at(0);
  // The name starts at byte 32 in Windows-1251 and carries two slashes in front. The sum sits in
  // the five bytes from 18: 90.00 is 9000 kopecks, with the discount of 10.00 not taken off a
  // second time.
  EXPECT_EQ(AnsiToUnicode(item.substr(32), 1251), "//Молоко");
  EXPECT_EQ(Le(item, 18, 5), 9000u) << "the sum with the discount";

  const auto& close = Emu.Device().State().fn.receipt;
  // The indices count from zero, so 13 is the fourteenth sum. In kopecks 4000 + 3000 + 2000 equals
  // the item's 9000.
  EXPECT_EQ(close.payments[1], 4000u);
  EXPECT_EQ(close.payments[13], 3000u) << "Summ14: AdvancePayment";
  EXPECT_EQ(close.payments[14], 2000u) << "Summ15: Credit";
  EXPECT_EQ(close.payments[15], 0u);
  const auto& docs = Emu.Device().State().fn.documents;
  ASSERT_EQ(docs.back().type, 3);
  ASSERT_GT(docs.back().fiscalSign, 0x7FFFFFFFu) << "the receipt's sign has its top bit set";
  EXPECT_EQ(r.sign, std::to_string(docs.back().fiscalSign)) << "and stays positive";
  EXPECT_EQ(r.check, static_cast<int32_t>(Emu.Device().State().fn.documents.back().number));

  const std::vector<std::string> paper = Emu.Device().State().cash.paper;
  const std::vector<std::string> golden = {
      "ДОП.РЕКВ.                                    ДОП", "Молоко",
      "                                             [M]", "НДС 20%",
      "СКИДКА                                     10.00", "Спасибо"};
  // Lines outside the golden list are ignored, but the kept ones stay in paper order with their
  // repeats. A golden line that is missing, printed twice or out of place fails the comparison.
  std::vector<std::string> printed;
  for (const auto& line : paper)
    if (std::find(golden.begin(), golden.end(), line) != golden.end()) printed.push_back(line);
  EXPECT_EQ(printed, golden);
  // The item lines go with their control characters: the device shows its
  // own glyphs for them.
  bool quantity = false, total = false;
  // The text of such a line begins at byte 7. The flags collect over the loop, so the two lines
  // are looked for anywhere in the receipt.
  for (const auto& c : OfCode(all, 0x2F)) {  // a line in the receipt's font
    const std::string text = AnsiToUnicode(c.substr(7), 1251);
    // The right part has nine characters, the control character included, and the spaces fill the
    // line to 48.
    quantity |= text == std::string(48 - 9, ' ') + "2 \x0B 45.00";
    // The literal is cut after \x1F because the digits of 90.00 would otherwise be read as part of
    // the hex escape.
    total |= text == "ОТДЕЛ 1" + std::string(48 - 7 - 6, ' ') +
                         "\x1F"
                         "90.00";
  }
  EXPECT_TRUE(quantity);
  EXPECT_TRUE(total);
}

// The FN takes one contact a receipt: with the phone and the e-mail both
// given, the e-mail is refused and the receipt cancelled.
TEST_F(FNReceiptTest, ASecondContactFailsTheReceipt) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  OpenFN(22);
  const int receipts = ReceiptDocuments();
  // The e-mail attribute is inserted ahead of the phone in the XML. The phone must still be sent
  // first, so the order comes from the driver and not from the document.
  std::string package = Package22("Имя");
  package.replace(package.find("CustomerPhone="), 0, R"(CustomerEmail="buyer@example.org" )");
  try {
    Process(package);
    FAIL() << "a receipt of two contacts";
  } catch (const EDriverError& E) {
    EXPECT_EQ(E.ErrorCode, 12) << E.what();
  }
  std::vector<std::string> contacts;
  for (const auto& c : OfFN(Commands(), 0x0C))
    if (TagOf(c) == 1008) contacts.push_back(TagValue(c));
  EXPECT_EQ(contacts, (std::vector<std::string>{"+79990001122", "buyer@example.org"}));
  EXPECT_FALSE(Emu.Device().State().cash.receiptOpen);
  // The count is the same as before the call: the cancelled receipt left no document in the FN.
  EXPECT_EQ(ReceiptDocuments(), receipts);
}

TEST_F(FNReceiptTest, SecondModelFamilyTakesTheItemTagsBeforeTheItem) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  // The second argument is the model, here one of the second family, which must have the tags 1162
  // to 1222 before FF46.
  OpenFN(22, 16);
  Process(Package22("Имя"));
  std::vector<std::string> record = Record(Commands());
  const auto item = std::find(record.begin(), record.end(), "FF46");
  // Stops the test before the neighbours of end() would be read.
  ASSERT_NE(item, record.end());
  EXPECT_EQ(*(item - 1), "1222") << "the agent sign last of the tags, then the item";
  EXPECT_EQ(*(item + 1), "FF45");
}

TEST_F(FNReceiptTest, PositionsOf17AreSplitToMeetTheAmount) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  OpenFN(21);
  // The amount divided by the quantity is rounded to a kopeck, and a difference over one kopeck
  // moves to a second line. For 6 at 2.00 with 10.00 to pay, 166.67 rounds to 167 and 6 × 167 is
  // 1002, so two units drop to 166: 668 + 332 = 1000. For 3 with 10.00, 3 × 333 is 999, and one
  // line takes the sum 1000. For 7 with 0.03 the price rounds to 0 and three units rise to 1.
  // Quantity 0 counts as 1.
  const struct {
    const char* quantity;
    const char* price;
    const char* amount;
    std::vector<std::vector<uint64_t>> lines;  // millionths, kopecks, kopecks
    // Quantity × Price less Amount: 12.00 - 10.00 is 2.00 and 0.07 - 0.03 is 0.04. Null stands for
    // no discount.
    const char* discount;                      // printed on the last line
  } cases[] = {
      {"3", "3.34", "10.00", {{3000000, 333, 1000}}, "0.02"},
      {"6", "2.00", "10.00", {{4000000, 167, 668}, {2000000, 166, 332}}, "2.00"},
      {"0", "5.00", "5.00", {{1000000, 500, 500}}, nullptr},
      {"7", "0.01", "0.03", {{4000000, 0, 0}, {3000000, 1, 3}}, "0.04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quantity);
    // A discount line left from the former case would otherwise be found again.
    State([](DeviceState& s) { s.cash.paper.clear(); });
    const std::string package =
        std::string(R"(<CheckPackage><Parameters PaymentType="1" TaxVariant="0"/><Positions>)") +
        R"(<FiscalString Name="Товар" Quantity=")" + c.quantity + R"(" Price=")" + c.price +
        R"(" Amount=")" + c.amount + R"(" Tax="20" Department="2"/></Positions>)" +
        R"(<Payments Cash="100"/></CheckPackage>)";
    Process(package);
    std::vector<std::vector<uint64_t>> lines;
    // Three adjoining fields of the item command: quantity in six bytes from 7, price in five from
    // 13, sum in five from 18.
    for (const auto& item : OfFN(Commands(), 0x46))
      lines.push_back({Le(item, 7, 6), Le(item, 13, 5), Le(item, 18, 5)});
    EXPECT_EQ(lines, c.lines);
    const auto paper = Emu.Device().State().cash.paper;
    bool discount = false;
    for (const auto& line : paper)
      discount |= line.rfind("СКИДКА", 0) == 0 && c.discount &&
                  line.substr(line.size() - std::strlen(c.discount)) == c.discount;
    EXPECT_EQ(discount, c.discount != nullptr);
  }

  // Department 17 fails after the name and the quantity line.
  State([](DeviceState& s) { s.cash.paper.clear(); });
  try {
    Process(R"(<CheckPackage><Parameters PaymentType="1" TaxVariant="0"/><Positions>
      <FiscalString Name="Товар" Quantity="1" Price="1" Amount="1" Tax="20" Department="17"/>
      </Positions><Payments Cash="1"/></CheckPackage>)");
    FAIL() << "department 17 passed";
  } catch (const std::runtime_error& E) {
    EXPECT_STREQ(E.what(), "Invalid Department value");
  }
  const auto paper = Emu.Device().State().cash.paper;
  EXPECT_NE(std::find(paper.begin(), paper.end(), "Товар"), paper.end());
  EXPECT_FALSE(Emu.Device().State().cash.receiptOpen) << "the receipt was cancelled";
  // The loop above has already taken the earlier commands, so this counts the failing package's
  // alone: one 88, the cancellation.
  EXPECT_EQ(CountOf(Commands(), 0x88), 1);
}

TEST_F(FNReceiptTest, DeviceThatLostItsFNIsRebootedAndTheReceiptSettled) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  const std::string two =
      R"(<CheckPackage><Parameters PaymentType="1" TaxVariant="0" CashierName="К"/>
    <Positions>
      <FiscalString Name="А" Quantity="1" PriceWithDiscount="1" SumWithDiscount="1" DiscountSum="0" Tax="20"/>
      <FiscalString Name="Б" Quantity="1" PriceWithDiscount="2" SumWithDiscount="2" DiscountSum="0" Tax="20"/>
    </Positions>
    <Payments Cash="3" ElectronicPayment="0" AdvancePayment="0" Credit="0" CashProvision="0"/></CheckPackage>)";
  OpenFN(22);
  for (const auto& c : kFNLossCases) {
    SCOPED_TRACE(c.name);
    const int before = ReceiptDocuments();
    State([&](DeviceState& s) {
      LoseFN(s, c);
      // The value 2 differs from the 1 that an electronic receipt writes here, so a setting that
      // was not put back would show.
      s.tableValues[{17, 1, 7}] = std::string(1, '\x02');
    });
    TResult r;
    ExpectFNLossSettled(c, [&] { r = Process(two, true); });
    const DeviceState s = Emu.Device().State();
    EXPECT_EQ(s.tableValues.at({17, 1, 7}), std::string(1, '\x02')) << "the print setting back";
    // A receipt that is sent again after the reboot must not leave two documents, and one that
    // fails must leave none.
    EXPECT_EQ(ReceiptDocuments(), before + (c.fails ? 0 : 1)) << "one receipt in the FN";
    const std::vector<std::string> all = Commands();
    // Each repeat starts from the opening of the receipt, so 8D is sent once more for it.
    EXPECT_EQ(CountOf(all, 0x8D), 1 + c.repeats);
    if (!c.fails) {
      EXPECT_EQ(r.check, static_cast<int32_t>(s.fn.documents.back().number));
      EXPECT_EQ(r.sign, std::to_string(s.fn.documents.back().fiscalSign));
    }
  }

  // Error 48 cancels the receipt without a reboot.
  State([](DeviceState& s) {
    s.fn.loss = {};
    s.fn.reboots = 0;
    // 0x30 is 48. The fault sits on the item command, so the receipt is already open when it
    // strikes and there is something to cancel.
    s.fn.faults[0xFF46] = {0, 1, 0x30, 0};
  });
  try {
    Process(two);
    FAIL() << "48 passed";
  } catch (const EDriverError& E) {
    EXPECT_EQ(E.ErrorCode, 48);
  }
  EXPECT_EQ(Emu.Device().State().fn.reboots, 0);
  EXPECT_FALSE(Emu.Device().State().cash.receiptOpen);
}

TEST_F(FNReceiptTest, ElectronicReceiptLeavesThePrintSettingAsItFoundIt) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  OpenFN(22);
  auto setting = [&] { return Emu.Device().State().tableValues.at({17, 1, 7}); };
  // Counts the table writes, command 1E, that set table 17, field 7 to 1. The size is tested first
  // because byte 9 is read. The write that puts the old value 2 back is not counted.
  auto writesOfOne = [](const std::vector<std::string>& All) {
    int n = 0;
    for (const auto& c : OfCode(All, 0x1E))
      n += c.size() >= 10 && static_cast<uint8_t>(c[5]) == 17 && static_cast<uint8_t>(c[8]) == 7 &&
           c[9] == 1;
    return n;
  };
  State([](DeviceState& s) { s.tableValues[{17, 1, 7}] = std::string(1, '\x02'); });
  Process(Package22("Имя"), true);
  EXPECT_EQ(writesOfOne(Commands()), 1) << "the receipt went unprinted";
  EXPECT_EQ(setting(), std::string(1, '\x02'));
  // Department 17 throws with the receipt open and the setting already changed, so the restoring
  // has to happen on the error path too.
  EXPECT_THROW(Process(Package22("Имя", "17"), true), std::runtime_error);
  EXPECT_EQ(writesOfOne(Commands()), 1);
  EXPECT_EQ(setting(), std::string(1, '\x02')) << "also after a failing item";
  // The second model family has no such setting.
  OpenFN(22, 16);
  Process(Package22("Имя"), true);
  EXPECT_EQ(writesOfOne(Commands()), 0);
}

}  // namespace
