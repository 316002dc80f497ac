// Receipts of interfaces 3.x and 4.x on the emulator: what the FN gets and
// in which order for both model families, the tax sums and closings, the
// document answered, the time zone, the taxation mode and print setting
// put back on every way out, marking codes, and a device that lost its FN.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/EmulatorDeviceSetup.h"
#include "foundation/DriverError.h"
#include "onec/Devices1C3.h"
#include "onec/Driver1Cst30.h"
#include "onec/tests/FNDeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using onectest::CountOf;
using onectest::OfCode;
using velkor::emu::DeviceState;
using velkor::emu::Le;

// A device whose special-accounting codes a test may give.
class TProbeDevice1C3 : public TDevice1C3 {
 public:
  using TDevice1C3::TDevice1C3;
  // The list of special-accounting codes does not exist until someone fills it, so the first call
  // creates it and later calls append. IsOSUCode then answers by this list, which the marking test
  // relies on.
  void AddOSUCode(const std::string& Code) {
    if (!FOSUCodes) FOSUCodes = std::make_unique<std::vector<std::string>>();
    FOSUCodes->push_back(Code);
  }
};

// A sale: a 0 % item of 100.00 with an industry attribute and
// item agent data, a 20 % item of 120.00 with its VAT of 20.00, receipt
// agent data, two electronic payments (one with only its amount) and the
// internet sign.
std::string SalePackage(const std::string& Extra = "", const std::string& Lines = "") {
  // Extra lands among the attributes of Parameters, Lines after the second item. The sums agree:
  // the items make 100 + 120 = 220, the electronic payment is 220, and its two parts are 69.75 +
  // 150.25 = 220. A test that adds Lines with a price upsets this balance.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<CheckPackage>
  <Parameters CashierName="Кассир" CashierINN="500100732259" OperationType="1"
    TaxationSystem="1" OperationOnline="true" )" +
         Extra + R"(>
    <AgentData AgentOperation="Оплата" AgentPhone="+70001"/>
  </Parameters>
  <Positions>
    <FiscalString Name="Хлеб" Quantity="1" PriceWithDiscount="100" AmountWithDiscount="100"
      DiscountAmount="3" VATRate="0" VATAmount="0" Department="1" CountryOfOrigin="643"
      CalculationAgent="6">
      <IndustryAttribute IdentifierFOIV="030" DocumentDate="26.03.2022" DocumentNumber="477"
        AttributeValue="line"/>
      <AgentData AgentOperation="Комиссия" AgentPhone="+70002"/>
      <VendorData VendorINN="7711111111"/>
    </FiscalString>
    <FiscalString Name="Сыр" Quantity="1" PriceWithDiscount="120" AmountWithDiscount="120"
      DiscountAmount="-12.5" VATRate="20" VATAmount="20" Department="1"/>)" +
         Lines + R"(
  </Positions>
  <Payments Cash="0" ElectronicPayment="220" PrePayment="0" PostPayment="0" Barter="0"/>
  <ElectronicPaymentInfo>
    <ElectronicPayment Amount="69.75" PaymentMethod="1" Identifiers="sbp-1"/>
    <ElectronicPayment Amount="150.25"/>
  </ElectronicPaymentInfo>
</CheckPackage>)";
}

// One item with its lines' VAT as given, paid in cash.
std::string ItemPackage(const std::string& Item, const std::string& Extra = "") {
  // The cash of 1000 is more than the one or two items of 100.00 the tests put in, so such a
  // receipt is paid in full and gives change. Extra goes in as further attributes of Parameters.
  return R"(<CheckPackage><Parameters CashierName="К" OperationType="1" TaxationSystem="0" )" +
         Extra + R"(/><Positions>)" + Item +
         R"(</Positions><Payments Cash="1000" ElectronicPayment="0" PrePayment="0"
         PostPayment="0" Barter="0"/></CheckPackage>)";
}

// An empty Vat leaves the VATAmount attribute out altogether, while "0" writes it with a zero; the
// tests use both forms. The VAT given must fit the fixed amount of 100.00: at 20 % that is 100 *
// 20 / 120 = 16.67.
std::string Item(const std::string& Rate, const std::string& Vat, const std::string& More = "",
                 const std::string& Children = "") {
  return R"(<FiscalString Name="Товар" Quantity="1" PriceWithDiscount="100"
    AmountWithDiscount="100" DiscountAmount="0" VATRate=")" +
         Rate + "\" " + (Vat.empty() ? "" : "VATAmount=\"" + Vat + "\" ") + More + ">" + Children +
         "</FiscalString>";
}

// Each test opens its device with Open30, sends packages through Process, then compares the
// commands the emulator received with the state it ended in. Commands() hands over what came since
// its last call, so a test calls it once per receipt and keeps the result if it needs it twice.
class Receipts3Test : public onectest::FNDeviceTest {
 protected:
  // A 3.x device on the emulator, its shift open; Model 16 is of the second
  // family, whose FFD version is in table 10.
  TProbeDevice1C3& Open30(uint8_t Model = 0) {
    Driver30 = Make<TDriver1Cst30>();
    // Model 0 leaves the emulator's identity as it is. For another model the identity, the
    // description of field 29 in table 10 and its value are all set before Open3, so that the
    // device sees them from its first command.
    if (Model != 0)
      State([Model](DeviceState& s) {
        velkor::emu::SetModelIdentity(s, {Model, true, true, true});
        s.fields[{10, 29}] = {"Версия ФФД", false, 1, 0, 4};
        s.tableValues[{10, 1, 29}] = std::string(1, '\x04');
      });
    // Both taxation-mode fields, 14 for the first family and 6 for the second, and the print
    // setting start at 0. Tests that check what is put back compare with these values unless they
    // set their own.
    State([](DeviceState& s) {
      velkor::emu::SetTaxModeField(s, 14, 0);
      velkor::emu::SetTaxModeField(s, 6, 0);
      velkor::emu::SetPrintSetting(s, 0);
    });
    Device3 = new TProbeDevice1C3(&Driver30->Devices());
    AimAtEmulator(Device3->Params());
    Device3->Open3();
    // Starting from -1 makes the check below fail if OpenSession leaves the result untouched. A
    // shift that is already open counts as success, since a receipt needs just an open shift.
    int32_t r = -1;
    if (Device3->IsSessionOpened())
      r = 0;
    else
      Driver30->Driver().OpenSession(&r);
    EXPECT_EQ(r, 0) << "the shift open";
    // Drops the commands of the opening, so that the next Commands() in a test begins with its own
    // receipt. The paper is emptied for the same reason.
    Commands();
    State([](DeviceState& s) { s.cash.paper.clear(); });
    return *Device3;
  }

  std::string Process(const std::string& Package, bool Electronically = false) {
    // A failure comes out of ProcessCheck32 as an exception, so the text is returned only for a
    // receipt that went through; tests of failures catch EDriverError or use ErrorOf.
    std::string out;
    Device3->ProcessCheck32(Electronically, Package, out, false);
    return out;
  }

  // The values written into a field of a table, in order.
  static std::vector<int> Writes(const std::vector<std::string>& All, int Table, int Field) {
    // In the 0x1E command byte 5 is the table, byte 8 the field and byte 9 the first byte of the
    // value; the row between them is not compared. A change and its undoing show as two values:
    // {1, 2} means 1 was written, then 2 put back. Only one byte is read, so this suits small
    // numbers.
    std::vector<int> out;
    for (const auto& c : OfCode(All, 0x1E))
      if (c.size() >= 10 && static_cast<uint8_t>(c[5]) == Table &&
          static_cast<uint8_t>(c[8]) == Field)
        out.push_back(static_cast<uint8_t>(c[9]));
    return out;
  }

  int Field(int Table, int Field) {
    // Reads the first byte of the value in row 1 of the table. A field without a stored value
    // makes at() throw, which fails the test instead of passing for a zero.
    return static_cast<uint8_t>(Emu.Device().State().tableValues.at({Table, 1, Field})[0]);
  }

  // The tag command of a number, empty when none was sent.
  static std::string TagCommand(const std::vector<std::string>& All, int Tag) {
    // Tags travel in two FN commands, 0x0C and 0x4D, and both are searched. The first match wins,
    // so for a tag sent several times in a receipt this gives the earliest one.
    for (const auto& c : All)
      if ((FNCode(c) == 0x0C || FNCode(c) == 0x4D) && TagOf(c) == Tag) return c;
    return {};
  }

  std::unique_ptr<TDriver1Cst30> Driver30;
  // Null until Open30 runs, and set anew by each call: a test that opens a second device must not
  // keep a reference to the first.
  TProbeDevice1C3* Device3 = nullptr;
};

// The attributes of the document's Parameters element, in document order.
std::vector<std::pair<std::string, std::string>> OutputAttributes(const std::string& Text) {
  // The attributes arrive as an array of name and value pairs and are copied in that order. A JSON
  // object would sort them by name, and the check of their order would then prove nothing.
  const nlohmann::json node = nlohmann::json::parse(onectest::PythonTree(Text))["children"][0];
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& a : node["attrib"]) out.emplace_back(a[0], a[1]);
  return out;
}

TEST_F(Receipts3Test, SaleGoesToTheFNWithItsTagsAndTaxSums) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  Open30();
  // A receipt first: the sale's document then has a sign with its top bit set.
  Process(ItemPackage(Item("20", "16.67")));
  // Throws away the commands of the first receipt; otherwise the search for the first FF46 below
  // would stop at its item.
  Commands();
  const std::string answer = Process(SalePackage());
  const std::vector<std::string> all = Commands();
  const std::vector<std::string> record = Record(all);

  // The receipt's own tags come before the first item, each item's after it.
  const auto first = std::find(record.begin(), record.end(), "FF46");
  ASSERT_NE(first, record.end());
  // Everything before the first item is the head. Its tags are checked for presence only, while
  // the part from the first item on must match in full and in order.
  const std::vector<std::string> head(record.begin(), first);
  for (const char* tag : {"1044", "1073", "1125", "1234", "1203"})
    EXPECT_NE(std::find(head.begin(), head.end(), tag), head.end()) << tag;
  const std::vector<std::string> items(first, record.end());
  // The industry attribute goes as four separate tags here, 1262 to 1265, right after its item.
  // The second FF46 is followed at once by the close FF45, because the second item has no
  // attributes that need a tag.
  const std::vector<std::string> expected = {"FF46", "1262", "1263", "1264", "1265", "1230",
                                             "1223", "1224", "1226", "1222", "FF46", "FF45"};
  EXPECT_EQ(items, expected);
  EXPECT_EQ(Text866(TagValue(TagCommand(all, 1264))), "477");
  // CalculationAgent is the number of a bit, not the value itself: 6 becomes 1 << 6 = 0x40.
  EXPECT_EQ(TagValue(TagCommand(all, 1222)), std::string(1, '\x40'));
  EXPECT_EQ(TagValue(TagCommand(all, 1125)), std::string(1, '\x01'));
  // Tag 1234 is a container with one 1235 for each payment. The second payment gave just an
  // amount, so its container must hold 1082 alone, without empty tags for the missing method and
  // identifiers; 150.25 is sent as 15025 kopecks.
  const auto payments = Children(TagValue(TagCommand(all, 1234)));
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(payments[0].first, 1235);
  EXPECT_EQ(payments[1].first, 1235);
  const auto second = Children(payments[1].second);
  ASSERT_EQ(second.size(), 1u) << "only the amount";
  EXPECT_EQ(second[0].first, 1082);
  EXPECT_EQ(Le(second[0].second, 0, static_cast<int>(second[0].second.size())), 15025u);

  // The items carry their own tax sums, the close the accumulated ones.
  const std::vector<std::string> lines = OfFN(all, 0x46);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Le(lines[1], 23, 5), 2000u) << "the 20 % item's VAT";
  const auto& close = Emu.Device().State().fn.receipt;
  // Neither item has a rate that needs the longer closing, so six tax sums are sent. The array
  // counts from 0 and the driver's TaxValue from 1: taxes[2] is TaxValue3, the 100.00 turnover of
  // the 0 % item, and taxes[0] is the 20.00 of VAT.
  EXPECT_EQ(close.taxCount, 6);
  EXPECT_EQ(close.taxes[2], 10000u) << "TaxValue3: the 0 % turnover";
  EXPECT_EQ(close.taxes[0], 2000u) << "TaxValue1: the VAT";
  EXPECT_EQ(close.payments[1], 22000u);
  // The taxation system is sent as a bit as well: TaxationSystem 1 becomes 1 << 1 = 2.
  EXPECT_EQ(close.taxType, 2) << "the simplified system";
  EXPECT_EQ(Device3->TaxValue(3), 100 * kCurrencyScale);
  EXPECT_TRUE(Device3->PrintedOK());
  EXPECT_FALSE(Device3->IsOpenedCheck());

  // The discount and the charge go to the paper as pairs.
  const auto paper = Emu.Device().State().cash.paper;
  // Looks for a line that begins with the word and ends with the sum, whatever the padding between
  // them, so the test does not depend on the paper width. The space before the sum keeps " 3.00"
  // from matching 13.00.
  auto printed = [&](const std::string& Left, const std::string& Right) {
    for (const auto& line : paper)
      if (line.rfind(Left, 0) == 0 && line.size() > Right.size() &&
          line.substr(line.size() - Right.size()) == Right)
        return true;
    return false;
  };
  // The sign of DiscountAmount picks the word: 3 is printed as a discount, -12.5 as a charge,
  // whose sum is shown without the minus.
  EXPECT_TRUE(printed("СКИДКА", " 3.00"));
  EXPECT_TRUE(printed("НАДБАВКА", " 12.50"));

  // The document answered: seven attributes in order, as the FN has them.
  EXPECT_EQ(onectest::CheckLayout(answer), "");
  const auto attributes = OutputAttributes(answer);
  std::vector<std::string> names;
  for (const auto& [name, value] : attributes) names.push_back(name);
  const std::vector<std::string> order = {"ShiftNumber",
                                          "CheckNumber",
                                          "ShiftClosingCheckNumber",
                                          "AddressSiteInspections",
                                          "FiscalSign",
                                          "DateTime",
                                          "PrintError"};
  EXPECT_EQ(names, order);
  const auto& doc = Emu.Device().State().fn.documents.back();
  ASSERT_EQ(doc.type, 3);
  // A precondition of the next check: only a sign above 0x7FFFFFFF tells signed from unsigned
  // output. 0x80000000, for one, would come out as -2147483648 if it passed through a signed
  // 32-bit number.
  ASSERT_GT(doc.fiscalSign, 0x7FFFFFFFu) << "the sign has its top bit set";
  EXPECT_EQ(attributes[4].second, std::to_string(doc.fiscalSign)) << "and is written unsigned";
  EXPECT_EQ(attributes[1].second, std::to_string(doc.number));
  EXPECT_EQ(attributes[6].second, "false");
}

TEST_F(Receipts3Test, SecondModelFamilyTakesTheItemTagsBeforeTheItem) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  Open30(16);
  Process(SalePackage());
  const std::vector<std::string> all = Commands();
  const std::vector<std::string> record = Record(all);
  // The search starts from 1260 and not from FF46, because in this family the item's tags stand
  // ahead of the item. The four industry tags become children of this one container, and both
  // items then follow each other without tags between them.
  const auto first = std::find(record.begin(), record.end(), "1260");
  ASSERT_NE(first, record.end()) << "the industry attribute as one container";
  const std::vector<std::string> items(first, record.end());
  const std::vector<std::string> expected = {"1260", "1230", "1223", "1224", "1226",
                                             "1222", "FF46", "FF46", "FF45"};
  EXPECT_EQ(items, expected);
  const auto industry = Children(TagValue(TagCommand(all, 1260)));
  std::vector<int> tags;
  for (const auto& [tag, value] : industry) tags.push_back(tag);
  EXPECT_EQ(tags, (std::vector<int>{1262, 1263, 1264, 1265}));
  // The package has TaxationSystem 1, so field 6 gets 1 for the receipt and then its earlier 0
  // again. Field 14, which the first family uses, must stay untouched.
  EXPECT_EQ(Writes(all, 1, 6), (std::vector<int>{1, 0})) << "the family's taxation-mode field";
  EXPECT_TRUE(Writes(all, 1, 14).empty());
}

TEST_F(Receipts3Test, TaxSumsChooseTheClosing) {
  Open30();
  // The VAT of each row is the tax contained in 100.00: 100 * 5 / 105 = 4.76, 100 * 7 / 107 =
  // 6.54, 100 * 10 / 110 = 9.09. A 5 % or 7/107 sum needs the closing with ten tax sums; the
  // others fit the one with six. For an item without VAT the value is the turnover, 10000 kopecks.
  const struct {
    const char* name;
    std::string item;
    int taxCount;
    int index;         // of the tax value the close carries
    uint64_t kopecks;  // its value
  } cases[] = {
      {"5 % with its VAT", Item("5", "4.76"), 10, 6, 476},
      {"7/107 with its VAT", Item("7/107", "6.54"), 10, 9, 654},
      {"10 % with its VAT", Item("10", "9.09"), 6, 1, 909},
      {"no VAT at all", Item("none", ""), 6, 3, 10000},
      {"no tax sums: the device computes them", Item("20", "0", "", ""), 6, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Process(ItemPackage(c.item));
    const std::vector<std::string> all = Commands();
    const auto& close = Emu.Device().State().fn.receipt;
    EXPECT_EQ(close.taxCount, c.taxCount);
    // The closing with ten sums is FN command 0x76, so it must appear once for those rows and not
    // at all for the rest.
    EXPECT_EQ(OfFN(all, 0x76).size(), c.taxCount == 10 ? 1u : 0u);
    EXPECT_EQ(close.taxes[c.index], c.kopecks);
    // No other tax value may be filled, or a sum would be counted under two rates. In the last row
    // the expected value is 0 too, so there all ten must be zero.
    for (int i = 0; i < 10; ++i) {
      if (i != c.index) {
        EXPECT_EQ(close.taxes[i], 0u) << i;
      }
    }
  }
}

TEST_F(Receipts3Test, EachPaymentKindReachesItsOwnSum) {
  Open30();
  // The five payments add up to 110.00 for an item of 100.00, and the surplus of 10.00 is covered
  // by the cash. The cash sum in the close stays at the 40.00 handed over, before change.
  Process(R"(<CheckPackage><Parameters CashierName="К" OperationType="1" TaxationSystem="0"/>)"
          R"(<Positions>)" +
          Item("20", "16.67") +
          R"(</Positions><Payments Cash="40" ElectronicPayment="20.25" PrePayment="15.5" )"
          R"(PostPayment="25.75" Barter="8.5"/></CheckPackage>)");
  const auto& close = Emu.Device().State().fn.receipt;
  const std::vector<uint64_t> paid(std::begin(close.payments), std::end(close.payments));
  EXPECT_EQ(paid,
            (std::vector<uint64_t>{4000, 2025, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1550, 2575, 850}))
      << "cash, electronic, then prepayment, credit and countergrant in the last three";
  EXPECT_TRUE(Device3->PrintedOK());
}

// Amounts a double holds only nearly (0.1, 19.99) reach the FN and come back
// in the status to the kopeck.
TEST_F(Receipts3Test, AmountsNotExactInBinaryKeepTheirKopecks) {
  Open30();
  // The cash counters start from zero, so the balance read at the end is the result of this
  // receipt alone.
  State([](DeviceState& s) {
    s.cash.cash = 0;
    s.cashRegisters[241] = 0;
  });
  Process(R"(<CheckPackage><Parameters CashierName="К" OperationType="1" TaxationSystem="0"/>)"
          R"(<Positions><FiscalString Name="Спички" Quantity="3" PriceWithDiscount="0.1" )"
          R"(AmountWithDiscount="0.3" DiscountAmount="0" VATRate="20" VATAmount="0.05"/>)"
          R"(<FiscalString Name="Сок" Quantity="3" PriceWithDiscount="19.99" )"
          R"(AmountWithDiscount="59.97" DiscountAmount="0" VATRate="20" VATAmount="9.99"/>)"
          R"(</Positions><Payments Cash="20" ElectronicPayment="40.28" PrePayment="0" )"
          R"(PostPayment="0" Barter="0"/></CheckPackage>)");
  const std::vector<std::string> lines = OfFN(Commands(), 0x46);
  ASSERT_EQ(lines.size(), 2u);
  // The sums in kopecks: 3 * 10 = 30 and 3 * 1999 = 5997, 6027 together. The payments make 2000 +
  // 4028 = 6028, one kopeck over, which goes back as change from the cash: 2000 - 1 = 1999.
  // Conversion must round: 19.99 * 100 in a double is slightly under 1999, and cutting it off
  // would give 1998.
  const struct { uint64_t price, sum, vat; } items[] = {{10, 30, 5}, {1999, 5997, 999}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // The fields of the item command follow one another: quantity at 7 in 6 bytes, price at 13,
    // sum at 18 and VAT at 23 in 5 bytes each. The quantity has six decimals, so 3 is 3000000.
    EXPECT_EQ(Le(lines[i], 7, 6), 3000000u) << "the quantity";
    EXPECT_EQ(Le(lines[i], 13, 5), items[i].price);
    EXPECT_EQ(Le(lines[i], 18, 5), items[i].sum);
    EXPECT_EQ(Le(lines[i], 23, 5), items[i].vat);
  }
  const auto& close = Emu.Device().State().fn.receipt;
  EXPECT_EQ(close.payments[0], 2000u);
  EXPECT_EQ(close.payments[1], 4028u);
  EXPECT_EQ(close.taxes[0], 1004u) << "0.05 + 9.99";
  EXPECT_EQ(Emu.Device().State().cash.cash, 1999) << "20.00 in cash, 0.01 given back";

  std::string status;
  Device3->GetCurrentStatus32(R"(<InputParameters><Parameters CashierName="К"/></InputParameters>)",
                              status);
  // If the status lacks CashBalance, the text stays empty and the comparison fails with the whole
  // status printed.
  std::string balance;
  for (const auto& [name, value] : OutputAttributes(status))
    if (name == "CashBalance") balance = value;
  EXPECT_EQ(balance, "19.99") << status;
}

TEST_F(Receipts3Test, TimeZoneIsWrittenOnlyWhenValidAndSupported) {
  Open30();
  // A setting of 0 leaves the zone to the package, and if that has none nothing is written. With
  // -2 the package's zone is ignored and the device keeps its own. The zone is field 25 of table
  // 18, so a table of 24 fields cannot take it, and the receipt fails instead of going out with
  // the wrong zone.
  const struct {
    const char* name;
    int32_t setting;
    const char* package;  // the package's own zone
    int fields;           // of the FN table
    int written;          // -1: nothing
    const char* error;
  } cases[] = {
      {"the setting", 3, "", 25, 3, ""},
      {"the package's zone", 0, "TimeZone=\"5\"", 25, 5, ""},
      {"no zone in the package", 0, "", 25, -1, ""},
      {"the device's own", -2, "TimeZone=\"5\"", 25, -1, ""},
      {"out of range", 12, "", 25, -1, "Некорректное значение TimeZone: 12"},
      {"firmware without the field", 3, "", 24, -1,
       "Прошивка ККТ не поддерживает установку часовой зоны. Обновите прошивку"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device3->Params().TimeZone = c.setting;
    State([&](DeviceState& s) { s.fn.tableFields = static_cast<uint8_t>(c.fields); });
    const std::string error =
        onectest::ErrorOf([&] { Process(ItemPackage(Item("20", "16.67"), c.package)); });
    EXPECT_EQ(error, c.error);
    const std::vector<std::string> all = Commands();
    const std::vector<int> zone = Writes(all, 18, 25);
    EXPECT_EQ(zone, c.written < 0 ? std::vector<int>{} : std::vector<int>{c.written});
    // A non-empty error text stands for a row that must fail. The zone is dealt with before 0x8D
    // begins the receipt, so nothing is left open to cancel, but the taxation mode still has to be
    // back at 0.
    EXPECT_EQ(CountOf(all, 0x8D), *c.error ? 0 : 1) << "no receipt begun after a zone error";
    EXPECT_EQ(Field(1, 14), 0) << "the taxation mode back";
  }
}

TEST_F(Receipts3Test, UnreadyFirmwareRefusesTheNewReceiptTags) {
  Open30();
  // The table still has its field 25 here, but under the name of a reserved one. That name alone
  // is enough for the device to count as not ready, as IsReady20250901 shows at the end.
  State([](DeviceState& s) { s.fields[{18, 25}].name = "ЗАРЕЗЕРВИРОВАНО"; });
  EXPECT_EQ(onectest::ErrorOf([&] { Process(SalePackage()); }),
            "Прошивка ККТ не поддерживает передачу тега 1125 (признак расчета в интернет). "
            "Обновите прошивку");
  EXPECT_FALSE(Emu.Device().State().cash.receiptOpen) << "the receipt cancelled";
  // The first package already fails on the internet sign, so this one leaves that sign out to get
  // as far as the electronic payment details.
  EXPECT_EQ(onectest::ErrorOf([&] {
              Process(R"(<CheckPackage><Parameters CashierName="К" OperationType="1"
                TaxationSystem="0"/><Positions>)" +
                      Item("20", "16.67") + R"(</Positions><Payments Cash="0"
                ElectronicPayment="100" PrePayment="0" PostPayment="0" Barter="0"/>
                <ElectronicPaymentInfo><ElectronicPayment Amount="100"/></ElectronicPaymentInfo>
                </CheckPackage>)");
            }),
            "Прошивка ККТ не поддерживает передачу тегов сведений о безналичной оплате (1234). "
            "Обновите прошивку");
  EXPECT_FALSE(Emu.Device().State().cash.receiptOpen);
  EXPECT_FALSE(Device3->IsReady20250901());
}

// The buyer's phone and e-mail both go as tag 1008, the phone first; the FN
// takes one contact a receipt, so a package with both fails on the e-mail
// and nothing is fiscalised.
TEST_F(Receipts3Test, TheBuyersContactGoesOnceAndASecondIsRefused) {
  Open30();
  const struct {
    const char* name;
    const char* contacts;
    const char* sent;  // 1008 as the FN keeps it; nullptr: the receipt fails
  } cases[] = {
      {"both", R"(CustomerPhone="+79990001122" CustomerEmail="buyer@example.org")", nullptr},
      // The cancelled receipt's contact is gone with it.
      {"the phone", R"(CustomerPhone="+79990001122")", "+79990001122"},
      {"the e-mail", R"(CustomerEmail="buyer@example.org")", "buyer@example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted anew for each row: a failed receipt must leave the number of documents as it was, a
    // good one adds exactly one.
    const size_t documents = Emu.Device().State().fn.documents.size();
    std::string error;
    try {
      Process(ItemPackage(Item("20", "16.67"), c.contacts));
    } catch (const EDriverError& E) {
      error = E.what();
      EXPECT_EQ(E.ErrorCode, 12);
    }
    const DeviceState s = Emu.Device().State();
    EXPECT_FALSE(s.cash.receiptOpen);
    int contacts = 0;
    for (const auto& t : OfFN(Commands(), 0x0C)) contacts += TagOf(t) == 1008;
    // With both contacts the phone is accepted and the e-mail refused with code 12, so two
    // commands are counted although no document comes of them.
    if (c.sent == nullptr) {
      EXPECT_EQ(error, "Ошибка передачи CustomerEmail: Дублирование данных");
      EXPECT_EQ(contacts, 2) << "the phone, then the e-mail";
      EXPECT_EQ(s.fn.documents.size(), documents) << "no receipt";
      continue;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(contacts, 1);
    ASSERT_EQ(s.fn.documents.size(), documents + 1);
    const std::string& tags = s.fn.documents.back().tags;
    const std::string sent = c.sent;
    EXPECT_NE(tags.find(sent), std::string::npos) << "the receipt holds its contact";
  }
}

TEST_F(Receipts3Test, TaxationModeHoldsOnlyForTheReceipt) {
  Open30();
  const std::string withoutSum = ItemPackage(Item("20", ""));
  // The device starts with mode 1 while the package asks for system 0, so the change and its
  // undoing show up as the writes 0 and 1. With equal values the test could not tell them apart.
  State([](DeviceState& s) { velkor::emu::SetTaxModeField(s, 14, 1); });
  Process(withoutSum);
  EXPECT_EQ(Writes(Commands(), 1, 14), (std::vector<int>{0, 1}));
  EXPECT_EQ(Field(1, 14), 1);

  // A failing item puts it back as well.
  State([](DeviceState& s) { s.fn.faults[0xFF46] = {0, 1, 0x30, 0}; });
  EXPECT_THROW(Process(withoutSum), EDriverError);
  EXPECT_EQ(Writes(Commands(), 1, 14), (std::vector<int>{0, 1}));
  EXPECT_FALSE(Emu.Device().State().cash.receiptOpen);

  // With this parameter set, the mode of the receipt stays on the device after the receipt: 0 is
  // written once and the earlier 1 is not put back.
  Device3->Params().UseRepeatDocument = true;
  Process(withoutSum);
  EXPECT_EQ(Writes(Commands(), 1, 14), (std::vector<int>{0}));
  EXPECT_EQ(Field(1, 14), 0) << "kept for the repeat of the document";
}

TEST_F(Receipts3Test, ElectronicReceiptIsKeptOffThePaperAndTheSettingPutBack) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  Open30();
  State([](DeviceState& s) { velkor::emu::SetPrintSetting(s, 2); });
  Process(ItemPackage(Item("20", "16.67")), true);
  // An electronic receipt sets field 7 of table 17 to 1 and afterwards restores what it found
  // there, here 2. Starting from 2 shows that the old value is restored, not a fixed default.
  EXPECT_EQ(Writes(Commands(), 17, 7), (std::vector<int>{1, 2}));
  EXPECT_EQ(Field(17, 7), 2);

  // Makes the FN answer the item command with error 0x30, which is the 48 checked below. The
  // receipt is then already open and the print setting changed, so both have to be undone on the
  // way out.
  State([](DeviceState& s) { s.fn.faults[0xFF46] = {0, 1, 0x30, 0}; });
  try {
    Process(ItemPackage(Item("20", "16.67")), true);
    FAIL() << "the failing item passed";
  } catch (const EDriverError& E) {
    EXPECT_EQ(E.ErrorCode, 48);
    EXPECT_EQ(std::string(E.what()).rfind("Ошибка FNOperation: ", 0), 0u) << E.what();
  }
  const std::vector<std::string> all = Commands();
  EXPECT_EQ(Writes(all, 17, 7), (std::vector<int>{1, 2})) << "also after a failing item";
  EXPECT_EQ(CountOf(all, 0x88), 1) << "the receipt cancelled";
  EXPECT_FALSE(Device3->IsOpenedCheck());

  // The second model family has no such setting.
  Open30(16);
  Process(ItemPackage(Item("20", "16.67")), true);
  EXPECT_TRUE(Writes(Commands(), 17, 7).empty());
}

TEST_F(Receipts3Test, MarkingCodesAreBoundByTheirLength) {
  Open30();
  const std::string longCode = "010460123456789321ABC1234";  // 25 bytes
  const std::string osuCode = "0104601234567893215ABCDEF";
  // Both long codes have 25 bytes and the same structure, so this list is what gives the second
  // one its special-accounting sign.
  Device3->AddOSUCode(osuCode);
  // Packages carry marking codes in base64. Three bytes form a 24-bit number that is cut into four
  // digits of 6 bits, and "=" stands for digits without a byte behind them. The 7 bytes of ABC1234
  // leave "4" for the last group: 0x340000 gives the digits 13 and 0, so "NA==".
  auto base64 = [](const std::string& Code) {
    static const char* const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < Code.size(); i += 3) {
      uint32_t v = static_cast<uint8_t>(Code[i]) << 16;
      if (i + 1 < Code.size()) v |= static_cast<uint8_t>(Code[i + 1]) << 8;
      if (i + 2 < Code.size()) v |= static_cast<uint8_t>(Code[i + 2]);
      out += k[v >> 18 & 63];
      out += k[v >> 12 & 63];
      out += i + 1 < Code.size() ? k[v >> 6 & 63] : '=';
      out += i + 2 < Code.size() ? k[v & 63] : '=';
    }
    return out;
  };
  const struct {
    const char* name;
    std::string code;
    const char* expected;  // what the FN got
    bool osu;
  } cases[] = {
      {"a code of 7 bytes as tag 1300", "ABC1234", "1300", false},
      {"a marking code", longCode, "FF67", false},
      {"a special-accounting code with its sign", osuCode, "FF67", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied before each row, so that the short code can be shown not to have reached the marking
    // command, and a code left from the row before cannot pass for this one's.
    State([](DeviceState& s) { s.fn.marking.lastSent.clear(); });
    Process(ItemPackage(Item("20", "16.67", "MarkingCode=\"" + base64(c.code) + "\"")));
    const std::vector<std::string> all = Commands();
    const std::vector<std::string> record = Record(all);
    const auto item = std::find(record.begin(), record.end(), "FF46");
    ASSERT_NE(item, record.end());
    // The code must be the very next record after its item, since the binding applies to the item
    // registered last.
    EXPECT_EQ(*(item + 1), c.expected) << "bound to the item just registered";
    const DeviceState s = Emu.Device().State();
    if (std::string(c.expected) == "1300") {
      EXPECT_EQ(TagValue(TagCommand(all, 1300)), c.code);
      EXPECT_TRUE(s.fn.marking.lastSent.empty());
    } else {
      EXPECT_EQ(s.fn.marking.lastSent, c.code);
      EXPECT_EQ(s.fn.marking.lastSentOSU, c.osu);
    }
  }
  EXPECT_TRUE(Device3->IsOSUCode(osuCode));
  EXPECT_FALSE(Device3->IsOSUCode(longCode));
}

TEST_F(Receipts3Test, DeviceThatLostItsFNIsRebootedAndTheReceiptSettled) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  const std::string two = ItemPackage(Item("20", "16.67") + Item("20", "16.67"));
  Open30();
  for (const auto& c : kFNLossCases) {
    SCOPED_TRACE(c.name);
    const size_t before = Emu.Device().State().fn.documents.size();
    // Each row loses the FN in its own way, and the settings are put at known values first. Print
    // setting 2 differs from the 1 an electronic receipt writes, so a setting left changed by the
    // reboot or the repeat would be noticed.
    State([&](DeviceState& s) {
      LoseFN(s, c);
      velkor::emu::SetPrintSetting(s, 2);
      velkor::emu::SetTaxModeField(s, 14, 0);
    });
    std::string answer;
    ExpectFNLossSettled(c, [&] { answer = Process(two, true); });
    const DeviceState s = Emu.Device().State();
    EXPECT_EQ(Field(17, 7), 2) << "the print setting back";
    EXPECT_EQ(Field(1, 14), 0) << "the taxation mode back";
    // Whatever was repeated, the FN must not hold the receipt twice: one new document if the row
    // succeeds, none if it fails. Each repeat begins the receipt again, hence one more 0x8D for
    // each.
    EXPECT_EQ(s.fn.documents.size(), before + (c.fails ? 0 : 1)) << "one receipt in the FN";
    EXPECT_EQ(CountOf(Commands(), 0x8D), 1 + c.repeats);
    if (!c.fails) {
      const auto attributes = OutputAttributes(answer);
      ASSERT_EQ(attributes.size(), 7u);
      EXPECT_EQ(attributes[1].second, std::to_string(s.fn.documents.back().number));
      EXPECT_EQ(attributes[4].second, std::to_string(s.fn.documents.back().fiscalSign));
      // A row that succeeds without a repeat has its receipt in the FN although the close answered
      // with an error. The number and sign are therefore reported, but PrintError is true; a
      // repeated receipt closed normally and gives false.
      EXPECT_EQ(attributes[6].second, c.repeats ? "false" : "true")
          << "a close that answered 47 is no success";
    }
  }
}

TEST_F(Receipts3Test, ReceiptLeftOpenIsCancelledUnderThePortLock) {
  Open30();
  IVelkor49& d = Driver30->Driver();
  int32_t r = -1;
  // Opens a receipt through the main driver, past the 1C device, to leave it the state of an
  // interrupted sale. Mode 8 in the low four bits confirms it before the test goes on.
  d.Set_CheckType(0);
  d.OpenCheck(&r);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(Emu.Device().State().mode & 0x0F, 8) << "a receipt open on the device";
  // The log is emptied so that the searches below find the calls of this receipt and not those of
  // the set-up.
  std::ofstream(LogFile, std::ios::trunc).close();
  Process(ItemPackage(Item("20", "16.67")));
  EXPECT_EQ(Emu.Device().State().fn.documents.back().type, 3) << "the new receipt closed";
  // The main driver's log: the state is read only once the port is locked.
  const std::string log = onectest::ReadText(LogFile);
  const size_t lock = log.find("TVelkor LockPortTimeout");
  const size_t status = log.find("TVelkor GetECRStatus");
  // find() gives npos, the largest size_t, for a missing text. A missing lock therefore fails the
  // comparison below by itself, while a missing status request needs this check.
  ASSERT_NE(status, std::string::npos);
  EXPECT_LT(lock, status);
  // The old receipt is cancelled before the port is first released, so no other user of the port
  // can step in between reading the state and cancelling.
  EXPECT_LT(log.find("TVelkor SysAdminCancelCheck"), log.find("TVelkor UnlockPort"));
}

TEST_F(Receipts3Test, FailedCloseCancelsTheReceiptAndGivesThePortBack) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  Open30();
  // The item passes and the error 0x30 comes only at the close, so the message has to name the
  // closing and not the operation.
  State([](DeviceState& s) { s.fn.faults[0xFF45] = {0, 1, 0x30, 0}; });
  try {
    Process(ItemPackage(Item("20", "16.67")));
    FAIL() << "the failed close passed";
  } catch (const EDriverError& E) {
    EXPECT_EQ(E.ErrorCode, 48);
    EXPECT_EQ(std::string(E.what()).rfind("Ошибка закрытия чека: ", 0), 0u) << E.what();
  }
  EXPECT_FALSE(Emu.Device().State().cash.receiptOpen);
  EXPECT_FALSE(Device3->PrintedOK());
  // The device must not think a receipt is still open after the failure, or the port would stay
  // taken and the next receipt could not start.
  EXPECT_FALSE(Device3->IsOpenedCheck()) << "nothing open keeps the port";
  EXPECT_EQ(Field(1, 14), 0) << "the taxation mode back";
  // The next receipt goes through.
  const std::string answer = Process(ItemPackage(Item("20", "16.67")));
  EXPECT_EQ(OutputAttributes(answer).at(6).second, "false");
}

}  // namespace
