// The add-ins of interfaces 1.7 and 2.2 as the 1C platform drives them:
// made by ProgID from the registered library, every call through
// ILanguageExtender by name, against the emulator on a pty.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "automation/VelkorInterfaces.h"
#include "automation/oleMain.h"
#include "emulator/EmulatorBytes.h"
#include "onec/tests/AddinHost.h"
#include "onec/tests/DeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"
#include "platform/com/ComObj.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using onectest::Count;
using onectest::OfCode;
using onectest::TAddinHost;

// Adds the two steps with which the tests that need an open device begin: Configure first, then
// OpenDevice, since the settings have to be in place when the connection is made.
class AddinFNHostTest : public onectest::AddinDeviceTest {
 protected:
  // The settings 1C sends for the emulator.
  void Configure(TAddinHost& Host, const std::string& AdminPassword = "30") {
    // The answers of SetParameter are not checked, so a refused setting shows up only later, when
    // the device is opened or used.
    Host("SetParameter", "Port", kCom);
    Host("SetParameter", "ProtocolType", 1);
    Host("SetParameter", "Baudrate", 115200);
    Host("SetParameter", "Timeout", 300);
    Host("SetParameter", "AdminPassword", AdminPassword);
  }

  // Returns the DeviceID, which the add-in writes into the argument array. The check is an EXPECT,
  // so after a failure the test goes on with whatever is in the slot. LastError() is streamed and
  // therefore called only when the check fails.
  std::string OpenDevice(TAddinHost& Host) {
    std::vector<OleVariant> open(1);
    EXPECT_TRUE(Host.Call("Подключить", open).AsBool()) << Host.LastError();
    return open[0].AsString();
  }
};

TEST_F(AddinFNHostTest, TheDescriptionAndTheLanguageMakeNoDriverObject) {
  const struct {
    const char* progID;
    const char* name;
    int32_t revision;
    const char* title;
  } addins[] = {{"Addin.Velkor1C17", "Velkor1C17", 2001, "Ostvel с передачей данных в ОФД"},
                {"Addin.Velkor1C22", "Velkor1C22", 2002, "Ostvel с передачей данных в ОФД v2.2"}};
  for (const auto& a : addins) {
    SCOPED_TRACE(a.progID);
    // Counted anew for each add-in, because the log goes on growing through the loop. The line
    // serves as the trace of a driver object being made.
    const int engines = Count(Log(), "TVelkor Initialize");
    TAddinHost host(a.progID);
    ASSERT_TRUE(host);
    EXPECT_EQ(host.Name, a.name);
    // Seven slots for the seven out arguments of GetDescription. Res is not among them: it comes
    // back as the result of Call.
    std::vector<OleVariant> description(7);
    ASSERT_TRUE(host.Call("ПолучитьОписание", description).AsBool());
    EXPECT_EQ(description[0].AsString(), a.title);
    EXPECT_EQ(description[2].AsString(), "ККТ");
    // Slot 3 is InterfaceRevision, in the order of the member's arguments; slots 4 and 5 are its
    // two flags and slot 6 is the download URL.
    EXPECT_EQ(description[3].AsInteger(), a.revision);
    EXPECT_TRUE(description[4].AsBool());
    EXPECT_TRUE(description[5].AsBool());
    EXPECT_FALSE(description[6].AsString().empty());
    host("SetLang", 0);
    EXPECT_EQ(Count(Log(), "TVelkor Initialize"), engines) << "no automation object yet";
    std::vector<OleVariant> version(0);
    // GetVersion does need the driver object, so the count must rise by exactly one. This also
    // proves that the unchanged count above was not due to a missing log line.
    EXPECT_FALSE(host.Call("GetVersion", version).AsString().empty());
    EXPECT_EQ(Count(Log(), "TVelkor Initialize"), engines + 1);
  }
}

TEST_F(AddinFNHostTest, TheLanguageBeforeTheDriverObjectGivesTheTableItsCaptions) {
  TAddinHost host("Addin.Velkor1C22");
  ASSERT_TRUE(host);
  // Must come before GetParameters, the first call here that makes the driver object, since the
  // captions are taken at that moment.
  host("SetLang", 1);
  std::vector<OleVariant> table(1);
  ASSERT_TRUE(host.Call("GetParameters", table).AsBool());
  EXPECT_NE(table[0].AsString().find("Caption=\"Connection parameters\""), std::string::npos);
  // Read once, when the driver object was made.
  host("SetLang", 0);
  // The language is Russian again, yet the same host still answers in English.
  ASSERT_TRUE(host.Call("GetParameters", table).AsBool());
  EXPECT_NE(table[0].AsString().find("Caption=\"Connection parameters\""), std::string::npos);
  // This host never calls SetLang. Its Russian captions show that a new driver object takes the
  // language in force when it is made, which the first host had just set back.
  TAddinHost other("Addin.Velkor1C17");
  ASSERT_TRUE(other.Call("GetParameters", table).AsBool());
  EXPECT_NE(table[0].AsString().find("Caption=\"Параметры связи\""), std::string::npos);
}

// After SetLang(1) the settings table is in English: every caption and
// description of the table of each add-in that takes SetLang.
TEST_F(AddinFNHostTest, TheEnglishTableHoldsNoRussianText) {
  for (const char* progID : {"Addin.Velkor1C11", "Addin.Velkor1C17", "Addin.Velkor1C22"}) {
    SCOPED_TRACE(progID);
    TAddinHost host(progID);
    ASSERT_TRUE(host);
    host("SetLang", 1);
    std::vector<OleVariant> table(1);
    ASSERT_TRUE(host.Call("GetParameters", table).AsBool()) << host.LastError();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(table[0].AsString().c_str()));
    int texts = 0;
    // Selects the attributes at any depth, so a new group or parameter in the table is covered
    // without a change here.
    for (const pugi::xpath_node& n : doc.select_nodes("//@Caption | //@Description")) {
      const std::string text = n.attribute().value();
      ++texts;
      // Cyrillic letters are U+0400 to U+04FF, lead bytes D0h to D3h.
      const bool russian = std::any_of(text.begin(), text.end(), [](char c) {
        // The casts matter where char is signed: the byte D0h would be -48 there and would never
        // reach the lower bound. A capital П, U+041F, is stored as D0h 9Fh and is caught by its
        // first byte.
        return static_cast<unsigned char>(c) >= 0xD0 && static_cast<unsigned char>(c) <= 0xD3;
      });
      EXPECT_FALSE(russian) << n.parent().attribute("Name").value() << ": " << text;
    }
    // Keeps the test from passing on an empty table, where the loop would have nothing to check.
    EXPECT_GT(texts, 20);
    // The language belongs to the library and not to the host, so it is put back for the next
    // add-in and for later tests.
    host("SetLang", 0);
  }
}

// The members' own errors follow SetLang(1) as the table does.
TEST_F(AddinFNHostTest, TheEnglishAddinsAnswerTheirErrorsInEnglish) {
  for (const char* progID : {"Addin.Velkor1C11", "Addin.Velkor1C17", "Addin.Velkor1C22"}) {
    SCOPED_TRACE(progID);
    TAddinHost host(progID);
    ASSERT_TRUE(host);
    host("SetLang", 1);
    int32_t code = 0;
    // Two different refusals with one code: "abc" cannot be a DeviceID at all, while "7" below is
    // well formed but names no connected device.
    EXPECT_FALSE(host("Close", "abc").AsBool());
    EXPECT_EQ(host.LastError(&code), "FFFFFFF7h, Invalid value of the parameter \"DeviceID\"");
    // The hexadecimal prefix of the text is the same number: FFFFFFF7h read as a signed 32-bit
    // value is -9.
    EXPECT_EQ(code, -9);
    EXPECT_FALSE(host("Close", "7").AsBool());
    EXPECT_EQ(host.LastError(&code), "FFFFFFF7h, No device with this DeviceID is connected");
    std::vector<OleVariant> version(0);
    host.Call("GetVersion", version);
    // A successful call replaces the earlier error, so GetLastError describes the last call and
    // not the last failure.
    EXPECT_EQ(host.LastError(&code), "00h, No errors");
    host("SetLang", 0);
  }
}

TEST_F(AddinFNHostTest, Interface17DeviceMembersAndWhatTheLogKeeps) {
  State([](velkor::emu::DeviceState& s) {
    // Gives the emulator an administrator password unusual enough to search for: the default 30
    // could turn up in unrelated log text. As four little-endian bytes 73914 is BA 20 01 00. It is
    // also added to the accepted passwords, because Configure sends it below.
    s.tableValues[{2, 30, 1}] = velkor::emu::LeBytes(73914, 4);
    s.passwords.insert(73914);
  });
  TAddinHost host("Addin.Velkor1C17");
  ASSERT_TRUE(host);
  Configure(host, "73914");
  const std::string id = OpenDevice(host);
  EXPECT_EQ(id, "1");

  // Reading the commands also clears the record. The result is dropped here so that the next
  // reading holds only what the drawer call sends.
  Commands();
  ASSERT_TRUE(host("ОткрытьДенежныйЯщик", id).AsBool()) << host.LastError();
  const auto drawers = OfCode(Commands(), 0x28);
  ASSERT_EQ(drawers.size(), 1u);
  // Byte 0 is the command code; the drawer number is at offset 5.
  EXPECT_EQ(static_cast<uint8_t>(drawers[0][5]), 0) << "always drawer 0";
  ASSERT_TRUE(host("НапечататьОтчетБезГашения", id).AsBool()) << host.LastError();
  EXPECT_EQ(onectest::CountOf(Commands(), 0x40), 1);

  // A failing member answers false, leaves the line length as the caller
  // passed it, and GetLastError tells why.
  std::vector<OleVariant> length{OleVariant("9"), OleVariant(int32_t(17))};
  // No device has the ID 9, so the call fails before a length is known.
  EXPECT_FALSE(host.Call("ПолучитьШиринуСтроки", length).AsBool());
  EXPECT_EQ(length[1].AsInteger(), 17);
  int32_t code = 0;
  // No SetLang was called in this test, and the text is in Russian.
  EXPECT_EQ(host.LastError(&code), "FFFFFFF7h, Устройство с таким ИДУстройства не подключено");
  EXPECT_EQ(code, -9);
  length[0] = OleVariant(id);
  ASSERT_TRUE(host.Call("GetLineLength", length).AsBool()) << host.LastError();
  // The expected 48 is the same number that the log check below looks for.
  EXPECT_EQ(length[1].AsInteger(), 576 / 12);

  ASSERT_TRUE(host("Отключить", id).AsBool()) << host.LastError();
  // The ID is no longer valid after the first closing. The Russian and the English name lead to
  // the same member, so the second call finds nothing to close.
  EXPECT_FALSE(host("Close", id).AsBool());
  host.Finish();
  const std::string log = Log();
  EXPECT_NE(log.find("TVelkor1C17 Open()"), std::string::npos) << log;
  EXPECT_NE(log.find("TVelkor1C17 SetParameter(AdminPassword)"), std::string::npos);
  // The failed call logs 17, the caller's untouched value; the successful one logs 48.
  EXPECT_NE(log.find("TVelkor1C17 GetLineLength(LineLength: 17): False"), std::string::npos);
  EXPECT_NE(log.find("TVelkor1C17 GetLineLength(LineLength: 48): True"), std::string::npos);
  EXPECT_NE(log.find("TVelkor1C17 Close(DeviceID: 1)"), std::string::npos);
  // The add-in's log and the engine's log are both searched. SetParameter is expected to record
  // the parameter's name, as checked above, but the value must appear in neither.
  for (const std::string& l : {log, onectest::ReadText(EngineLogFile)})
    EXPECT_EQ(l.find("73914"), std::string::npos) << "the password's value";
}

// The input document shared by the 2.2 tests. It carries the cashier's data as attributes of
// Parameters, where interface 1.7 passes a plain name.
constexpr const char* kCashierPetrovaInput =
    R"(<?xml version="1.0" encoding="UTF-8"?><InputParameters>)"
    R"(<Parameters CashierName="Кассир Петрова" CashierVATIN="500100732259"/></InputParameters>)";

TEST_F(AddinFNHostTest, Interface22ShiftWithItsDocuments) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "end to end in the release build";
  TAddinHost host("Addin.Velkor1C22");
  ASSERT_TRUE(host);
  Configure(host);
  const std::string id = OpenDevice(host);

  // Slots in the order of OpenShift: the DeviceID, the input document, then the output document,
  // the session number and the document number, which the add-in fills.
  std::vector<OleVariant> shift{OleVariant(id), OleVariant(kCashierPetrovaInput), OleVariant(),
                                OleVariant(), OleVariant()};
  ASSERT_TRUE(host.Call("ОткрытьСмену", shift).AsBool()) << host.LastError();
  // An empty string from CheckLayout means that it found nothing to object to; otherwise its text
  // shows up in the failure.
  EXPECT_EQ(onectest::CheckLayout(shift[2].AsString()), "") << shift[2].AsString();
  // Opening an open shift must be refused. The same array is passed again, so the slots still hold
  // the first call's results.
  EXPECT_FALSE(host.Call("OpenShift", shift).AsBool());
  EXPECT_EQ(host.LastError(), "FFFFFFF8h, Смена уже открыта");

  std::vector<OleVariant> status{OleVariant(id), OleVariant(), OleVariant(), OleVariant(),
                                 OleVariant()};
  ASSERT_TRUE(host.Call("ПолучитьТекущееСостояние", status).AsBool()) << host.LastError();
  // Slot 3 is the shift state, slot 4 the output document.
  EXPECT_EQ(status[3].AsInteger(), 2) << "the shift is open";
  EXPECT_EQ(onectest::CheckLayout(status[4].AsString()), "");

  // Cash in for the cashier of the document, then out.
  Commands();
  ASSERT_TRUE(host("НапечататьЧекВнесенияВыемки", id, kCashierPetrovaInput, 150.25).AsBool())
      << host.LastError();
  ASSERT_TRUE(host("CashInOutcome", id, kCashierPetrovaInput, -50.0).AsBool()) << host.LastError();
  // Read once into a variable, because reading clears the record and both filters below need the
  // same list.
  const auto sent = Commands();
  ASSERT_EQ(OfCode(sent, 0x50).size(), 1u);
  // 150.25 travels in hundredths, as 15025, in five little-endian bytes from offset 5.
  EXPECT_EQ(velkor::emu::Le(OfCode(sent, 0x50)[0], 5, 5), 15025u);
  ASSERT_EQ(OfCode(sent, 0x51).size(), 1u);
  // The sign of the amount picks the command and is not sent: -50.0 becomes command 51h with a
  // positive 5000.
  EXPECT_EQ(velkor::emu::Le(OfCode(sent, 0x51)[0], 5, 5), 5000u);
  // X report: whatever InputParameters holds.
  ASSERT_TRUE(host("НапечататьОтчетБезГашения", id, "не документ").AsBool()) << host.LastError();

  shift[0] = OleVariant(id);
  ASSERT_TRUE(host.Call("ЗакрытьСмену", shift).AsBool()) << host.LastError();
  EXPECT_EQ(onectest::CheckLayout(shift[2].AsString()), "") << shift[2].AsString();
  ASSERT_TRUE(host("Отключить", id).AsBool());
  host.Finish();
  const std::string log = Log();
  EXPECT_NE(log.find("TVelkor1C22 OpenShift(DeviceID: 1)"), std::string::npos);
  EXPECT_NE(log.find("TVelkor1C22 InputParameters: "), std::string::npos);
  EXPECT_NE(log.find("TDriver1Cst22 OpenShift Error"), std::string::npos);
  EXPECT_NE(log.find("TDriver1Cst22 CloseShiftFN.end"), std::string::npos);
  // The refused second OpenShift and the X report must not set a cashier, or the count would
  // exceed four.
  EXPECT_EQ(Count(log, "SetCashierName "), 4)
      << "the shift's opening and closing, the cash in and out";
  EXPECT_EQ(Count(log, "empty cashier name"), 0);
}

TEST_F(AddinFNHostTest, WithTheCloudServiceTheDeviceHearsNothing) {
  TAddinHost host("Addin.Velkor1C22");
  ASSERT_TRUE(host);
  Configure(host);
  host("SetParameter", "ODEnabled", "true");
  // Cleared before the device is opened, so the check at the end covers the opening too.
  Commands();
  const std::string id = OpenDevice(host);
  // Slot 1 starts with 7, an arbitrary value; the test does not look at it after the call.
  std::vector<OleVariant> status{OleVariant(id), OleVariant(int32_t(7)), OleVariant(), OleVariant(),
                                 OleVariant()};
  ASSERT_TRUE(host.Call("GetCurrentStatus", status).AsBool()) << host.LastError();
  EXPECT_EQ(status[2].AsInteger(), 1);
  // State 2, an open shift, is expected even though OpenShift is called only further down.
  EXPECT_EQ(status[3].AsInteger(), 2);
  EXPECT_EQ(onectest::CheckLayout(status[4].AsString()), "");
  std::vector<OleVariant> shift{OleVariant(id), OleVariant(kCashierPetrovaInput), OleVariant(),
                                OleVariant(), OleVariant()};
  ASSERT_TRUE(host.Call("OpenShift", shift).AsBool()) << host.LastError();
  EXPECT_EQ(shift[3].AsInteger(), 1);
  EXPECT_EQ(onectest::CheckLayout(shift[2].AsString()), "");
  ASSERT_TRUE(host("CashInOutcome", id, kCashierPetrovaInput, 10.0).AsBool()) << host.LastError();
  ASSERT_TRUE(host("Close", id).AsBool());
  // Nothing was sent in the whole sequence from Open to Close, although every call succeeded.
  EXPECT_TRUE(Commands().empty());
  host.Finish();
  const std::string log = Log();
  EXPECT_NE(log.find("Orange data Get current status"), std::string::npos);
  EXPECT_NE(log.find("Orange data CashInOutcome"), std::string::npos);
}

// The commands of a two-byte FN code among those received.
int CountFN(const std::vector<std::string>& All, uint8_t Code) {
  int n = 0;
  // The length test keeps c[1] within the string and passes over one-byte commands. The casts are
  // needed where char is signed: FFh would be -1 there and never equal to 0xFF.
  for (const auto& c : All)
    if (c.size() > 1 && static_cast<uint8_t>(c[0]) == 0xFF && static_cast<uint8_t>(c[1]) == Code)
      ++n;
  return n;
}

// The path is taken from two levels above the tests directory, so the tests do not depend on the
// working directory.
std::string RepoFile(const std::string& Path) {
  return onectest::ReadText(std::string(VELKOR_ONEC_TESTS_DIR) + "/../../" + Path);
}

TEST_F(AddinFNHostTest, Interface22ReceiptAndCorrectionInAShift) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "end to end in the release build";
  TAddinHost host("Addin.Velkor1C22");
  ASSERT_TRUE(host);
  Configure(host);
  const std::string id = OpenDevice(host);
  std::vector<OleVariant> shift{OleVariant(id), OleVariant(kCashierPetrovaInput), OleVariant(),
                                OleVariant(), OleVariant()};
  ASSERT_TRUE(host.Call("OpenShift", shift).AsBool()) << host.LastError();
  // Kept to check that the receipt, the correction and the closing all report the same shift.
  const int32_t session = shift[3].AsInteger();

  Commands();
  // Slots in the order of ProcessCheck: the DeviceID, the electronic flag, the package, then the
  // receipt number, the session, the fiscal sign and the address, which the add-in fills.
  std::vector<OleVariant> check{OleVariant(id),
                                OleVariant(false),
                                OleVariant(RepoFile("scripts/1c/receipt.xml")),
                                OleVariant(int32_t(0)),
                                OleVariant(int32_t(0)),
                                OleVariant(),
                                OleVariant()};
  ASSERT_TRUE(host.Call("СформироватьЧек", check).AsBool()) << host.LastError();
  auto sent = Commands();
  EXPECT_EQ(CountFN(sent, 0x45), 1) << "one receipt closed in the FN";
  EXPECT_GT(check[3].AsInteger(), 0);
  EXPECT_EQ(check[4].AsInteger(), session);
  const std::string sign = check[5].AsString();
  // Checked first, because the digit search below would also succeed on an empty text.
  ASSERT_FALSE(sign.empty());
  EXPECT_EQ(sign.find_first_not_of("0123456789"), std::string::npos) << sign;

  // There is no electronic flag here, so each result sits one slot earlier than for a receipt:
  // number 2, session 3, sign 4.
  std::vector<OleVariant> correction{
      OleVariant(id),         OleVariant(RepoFile("scripts/1c/correction.xml")),
      OleVariant(int32_t(0)), OleVariant(int32_t(0)),
      OleVariant(),           OleVariant()};
  ASSERT_TRUE(host.Call("СформироватьЧекКоррекции", correction).AsBool()) << host.LastError();
  EXPECT_FALSE(correction[4].AsString().empty());
  EXPECT_GT(correction[2].AsInteger(), 0);
  EXPECT_EQ(correction[3].AsInteger(), session) << "the shift the receipt went into";
  // A package the reader refuses fails before anything is sent.
  Commands();
  correction[1] =
      OleVariant(R"(<CheckCorrectionPackage><Parameters CashierName="Иванов" CorrectionType="0" )"
                 R"(TaxVariant="0" PaymentType="1" Sum="1" SumTAX18="1" SumTAX20="1"/>)"
                 R"(<Payments Cash="1"/></CheckCorrectionPackage>)");
  EXPECT_FALSE(host.Call("ProcessCorrectionCheck", correction).AsBool());
  // Searches for a part of the text, since the error begins with its code.
  EXPECT_NE(host.LastError().find("Error in tax sums"), std::string::npos) << host.LastError();
  EXPECT_EQ(CountFN(Commands(), 0x45), 0);
  // Amounts that are no number, or none the device can hold, fail the
  // receipt: read as 0 the item would be sold for nothing.
  const struct {
    // Three cases are not accepted as numbers: a decimal comma, NaN and INF. The last, 1e300, is a
    // valid double but too large, so it fails at a later check with a different message that names
    // the property.
    const char* attributes;
    const char* error;
  } badItems[] = {
      {R"(Quantity="1" PriceWithDiscount="100,50" SumWithDiscount="100.5" DiscountSum="0")",
       "Wrong Double XML Value PriceWithDiscount: 100,50"},
      {R"(Quantity="NaN" PriceWithDiscount="10" SumWithDiscount="10" DiscountSum="0")",
       "Wrong Double XML Value Quantity: NaN"},
      {R"(Quantity="1" PriceWithDiscount="10" SumWithDiscount="INF" DiscountSum="0")",
       "Wrong Double XML Value SumWithDiscount: INF"},
      {R"(Quantity="1" PriceWithDiscount="10" SumWithDiscount="10" DiscountSum="1e300")",
       "Неверное значение свойства DiscountSum."},
  };
  for (const auto& c : badItems) {
    SCOPED_TRACE(c.attributes);
    // Only the attributes of the single item vary; the rest of the package stays the same, so each
    // failure can be put down to the value under test.
    check[2] =
        OleVariant(std::string(R"(<CheckPackage><Parameters CashierName="Петрова" )") +
                   R"(PaymentType="1" TaxVariant="0"/><Positions><FiscalString Name="Хлеб" )" +
                   c.attributes + R"( Tax="20" Department="1"/></Positions>)" +
                   R"(<Payments Cash="100" ElectronicPayment="0" AdvancePayment="0" )"
                   R"(Credit="0" CashProvision="0"/></CheckPackage>)");
    Commands();
    EXPECT_FALSE(host.Call("СформироватьЧек", check).AsBool());
    EXPECT_NE(host.LastError().find(c.error), std::string::npos) << host.LastError();
    sent = Commands();
    // Both codes are counted: no item registered and no receipt closed, so the failure left
    // nothing half done in the FN.
    EXPECT_EQ(CountFN(sent, 0x46), 0) << "no item reached the FN";
    EXPECT_EQ(CountFN(sent, 0x45), 0);
  }

  // The shift must still close under the same number after the refused packages.
  ASSERT_TRUE(host.Call("CloseShift", shift).AsBool()) << host.LastError();
  EXPECT_EQ(shift[3].AsInteger(), session);
  ASSERT_TRUE(host("Close", id).AsBool());
}

// A 1.7 package: Price and Amount, the cashless payments by type.
constexpr const char* kCheck17 =
    R"(<?xml version="1.0" encoding="UTF-8"?><CheckPackage>)"
    R"(<Parameters PaymentType="1" TaxVariant="0" CustomerEmail="buyer@example.org"/><Positions>)"
    R"(<FiscalString Name="Молоко 3,2%" Quantity="2" Price="55.50" Amount="111.00" Tax="20" )"
    R"(Department="3"/><TextString Text="Спасибо за покупку"/>)"
    R"(<FiscalString Name="Хлеб" Quantity="1" Price="40" Amount="40" Tax="10"/></Positions>)"
    R"(<Payments Cash="100" CashLessType1="51"/></CheckPackage>)";

TEST_F(AddinFNHostTest, Interface17ReceiptInAShift) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "end to end in the release build";
  TAddinHost host("Addin.Velkor1C17");
  ASSERT_TRUE(host);
  Configure(host);
  const std::string id = OpenDevice(host);
  // Interface 1.7 takes the cashier as a plain text in slot 1 and has no output document, so the
  // array has four slots instead of five.
  std::vector<OleVariant> shift{OleVariant(id), OleVariant("Кассир Петрова"), OleVariant(),
                                OleVariant()};
  ASSERT_TRUE(host.Call("ОткрытьСмену", shift).AsBool()) << host.LastError();

  Commands();
  // The cashier is an argument of its own here, which moves the fiscal sign to slot 6. The package
  // balances: 2 at 55.50 plus 40 is 151, paid with 100 in cash and 51 cashless.
  std::vector<OleVariant> check{
      OleVariant(id),         OleVariant("Кассир Петрова"), OleVariant(false), OleVariant(kCheck17),
      OleVariant(int32_t(0)), OleVariant(int32_t(0)),       OleVariant(),      OleVariant()};
  ASSERT_TRUE(host.Call("ProcessCheck", check).AsBool()) << host.LastError();
  // Exactly one closing command: the text line between the two items must not split the receipt.
  EXPECT_EQ(CountFN(Commands(), 0x45), 1);
  EXPECT_FALSE(check[6].AsString().empty());

  // The array from the opening is reused; slots 2 and 3 are overwritten by the closing.
  ASSERT_TRUE(host.Call("ЗакрытьСмену", shift).AsBool()) << host.LastError();
  EXPECT_GT(shift[3].AsInteger(), 0);
  ASSERT_TRUE(host("Close", id).AsBool());
  host.Finish();
  const std::string log = Log();
  EXPECT_NE(log.find("TDriver1Cst17 ProcessCheck.end"), std::string::npos);
}

}  // namespace
