// The service operations of the interface-3.x device on the emulator:
// registration from ParametersFiscal, cash, receipt copies, the equipment
// test, the shift closing and status, and the back-ends that answer
// without the device.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/EmulatorDeviceSetup.h"
#include "emulator/EmulatorFN.h"
#include "foundation/DriverError.h"
#include "onec/Devices1C3.h"
#include "onec/Driver1Cst30.h"
#include "onec/XmlUtils.h"
#include "onec/tests/Device1C3TestSupport.h"
#include "onec/tests/FNDeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using velkor::emu::DeviceState;
using velkor::emu::Le;

// Runs the service operations of TDevice1C3 on an emulated device and checks three things: the
// commands sent, the state the emulator ends in, and the XML handed back. State() prepares the
// emulator, Connect() gives the device, and Commands() returns what was sent since its last call,
// so tests also call it to start a fresh count. Engine log entries stand in for what no command
// shows, such as taking the port or answering from a back-end. The parser of ParametersFiscal is
// tested on its own, without a device.
constexpr const char* kInput =
    R"(<InputParameters><Parameters CashierName="Кассир" CashierINN="500100732259"/></InputParameters>)";

// Wraps the attributes in a complete document; the parser tests use it for short inputs, the
// registration tests for the full one.
std::string Fiscal(const std::string& Attributes) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ParametersFiscal " + Attributes + "/>";
}

// A registration of an automatic device with two reason codes.
const std::string kRegistration = Fiscal(
    R"(CashierName="Кассир" CashierINN="500100732259" KKTNumber="0000000002002082"
    INN="7701234560" CompanyName="ООО Ромашка" SaleAddress="Москва" SaleLocation="Магазин"
    TaxationSystems="0,5" AgentTypes="1,3" OFDCompany="ОФД" OFDCompanyINN="7709876543"
    FNSURL="www.nalog.gov.ru" SenderEmail="kkt@example.org" IsAutomatic="true"
    AutomaticNumber="12345" IsOnline="true" IsOnlineOnly="false" IsMarking="1"
    RegistrationLabelCodes="1,3")");

// The device's shift and the FN's, open.
void OpenShift(DeviceState& s) {
  s.mode = 2;
  velkor::emu::FNOpenSession(s);
}

// An attribute of the document's Parameters element (or of its root).
std::string Attr(const std::string& Text, const char* Name) {
  // A missing attribute gives an empty text, the same as an empty one, while XML that does not
  // parse gives a marker no expected value equals.
  pugi::xml_document doc;
  if (!doc.load_string(Text.c_str())) return "<unreadable>";
  pugi::xml_node n = doc.document_element();
  if (n.child("Parameters")) n = n.child("Parameters");
  return n.attribute(Name).value();
}

using FN = onectest::FNDeviceTest;

class Devices1C3OperationsTest : public onectest::Device3Test {
 protected:
  // Returns the driver error's code, or 0 when Fn ends normally. Other exception types pass
  // through and fail the test.
  static int32_t CodeOf(const std::function<void()>& Fn) {
    try {
      Fn();
    } catch (const EDriverError& e) {
      return e.ErrorCode;
    }
    return 0;
  }

  // Counts over the whole log, so callers that want to see one operation's entries compare the
  // count before and after it.
  int LogCount(const std::string& Text) {
    const std::string log = onectest::ReadText(EngineLogFile);
    int n = 0;
    for (size_t at = log.find(Text); at != std::string::npos; at = log.find(Text, at + 1)) ++n;
    return n;
  }
};

// Follows a full registration on a fresh FN, from the parameter tables to the finished report.
TEST_F(Devices1C3OperationsTest, RegistrationOfAnAutomaticDevice) {
  State([](DeviceState& s) { velkor::emu::MakeFreshFN(s); });
  TDevice1C3& d = Connect();
  EXPECT_TRUE(d.OperationFN32(1, kRegistration));
  // The exact order of the steps. Entries with a slash are writes to a table and field, FF05 opens
  // the registration report and FF06 completes it, and plain numbers are tags sent in between. The
  // cashier in 2/2 comes first, and the reason codes in 18/22 go in only after FF05.
  const std::vector<std::string> expected = {"2/2",   "18/9",  "18/10", "18/12", "18/7",
                                             "18/13", "18/14", "18/15", "18/16", "24/1",
                                             "FF05",  "18/22", "1203",  "1117",  "FF06"};
  EXPECT_EQ(FN::RegistrationRecord(Commands()), expected);
  const DeviceState s = Emu.Device().State();
  ASSERT_EQ(s.fn.registrations.size(), 1u);
  // Taxation systems 0 and 5 become bits 0 and 5: 1 + 32 = 0x21.
  EXPECT_EQ(s.fn.registrations.back().taxType, 0x21);
  // Automatic, and online although IsOnlineOnly is false.
  EXPECT_EQ(s.fn.registrations.back().workMode, 0x24);
  // Codes are bit numbers here as well: 1 and 3 give 2 + 8 = 10. The key is table, row and field.
  EXPECT_EQ(Le(s.tableValues.at({18, 1, 22}), 0, 4), 10u) << "the reason codes 1 and 3";
  EXPECT_EQ(Le(s.tableValues.at({18, 1, 16}), 0, 1), 0x0Au) << "the agent types 1 and 3";
}

// This model gets its agent types as tag 1057 inside the report, so the table write to 18/16 has
// to disappear with it.
TEST_F(Devices1C3OperationsTest, ModelSixteenTakesItsAgentTypesAsATag) {
  State([](DeviceState& s) {
    velkor::emu::MakeFreshFN(s);
    velkor::emu::SetModelIdentity(s, {16, true, true, false});
  });
  TDevice1C3& d = Connect();
  EXPECT_TRUE(d.OperationFN32(1, kRegistration));
  const std::vector<std::string> record = FN::RegistrationRecord(Commands());
  EXPECT_EQ(std::count(record.begin(), record.end(), "18/16"), 0);
  // The second model family keeps no reason codes in field 22.
  EXPECT_EQ(std::count(record.begin(), record.end(), "18/22"), 0);
  const auto agent = std::find(record.begin(), record.end(), "1057");
  ASSERT_NE(agent, record.end());
  // The tag must follow the opening command directly, ahead of the other tags.
  EXPECT_EQ(*(agent - 1), "FF05") << "the first of the report's tags";
  EXPECT_EQ(record.back(), "FF06");
}

TEST_F(Devices1C3OperationsTest, RefusedRegistrationCancelsTheFNDocument) {
  State([](DeviceState& s) { velkor::emu::MakeFreshFN(s); });
  TDevice1C3& d = Connect();
  // Refuses the last step once, when the tables are written and the report is already open, so
  // that there is a document to cancel.
  State([](DeviceState& s) { s.fn.faults[0xFF06] = {0, 1, velkor::emu::kErrFNBadValue, 0}; });
  EXPECT_EQ(CodeOf([&] { d.OperationFN32(1, kRegistration); }), velkor::emu::kErrFNBadValue);
  std::vector<std::string> record = FN::RegistrationRecord(Commands());
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back(), "FF08") << "the FN document cancelled";
  EXPECT_TRUE(Emu.Device().State().fn.registrations.empty());

  // A document that cannot be read sends nothing.
  EXPECT_THROW(d.OperationFN32(1, "<Parameters/>"), EXmlError);
  // The commands of the refused registration were taken above, so an empty list means that parsing
  // failed before the first command.
  EXPECT_TRUE(Commands().empty());

  // Another operation type only registers the cashier, and answers true.
  EXPECT_TRUE(d.OperationFN32(5, kRegistration));
  EXPECT_EQ(FN::RegistrationRecord(Commands()), std::vector<std::string>{"2/2"});
}

// The text lists and flags of the document are folded into the numbers the device takes.
TEST(Devices1C3ParametersFiscal, DerivedFieldsAndErrors) {
  const TTableParametersRec r = TDevice1C3::XMLToTableParameters(kRegistration);
  EXPECT_EQ(r.RegistrationReasonCodeEx, 10);
  EXPECT_EQ(r.Tax, 0x21);
  EXPECT_EQ(r.Agent, 0x0A);
  EXPECT_EQ(r.WorkMode, 0x24);
  // Comes from IsMarking alone; the six other flags tested below fill 0x6F and leave exactly this
  // bit free.
  EXPECT_EQ(r.WorkModeEx, 0x10);
  EXPECT_EQ(r.CompanyName, "ООО Ромашка");
  EXPECT_EQ(r.DateTime, 0);

  // A flag is set by any text other than an empty one, 0 or false in any case, as the rows try it:
  // TRUE, x, 1 and yes set four bits, 1 + 2 + 8 + 16 = 0x1B, while False, 0 and an empty text set
  // none.
  struct {
    const char* Attributes;
    int WorkMode;
    int WorkModeEx;
  } flags[] = {
      {R"(IsEncrypted="TRUE" IsOffline="x" IsService="1" BSOSing="yes")", 0x1B, 0},
      {R"(IsOnlineOnly="true")", 0x20, 0},
      {R"(IsOffline="False" IsOnline="0" IsOnlineOnly="")", 0, 0},
      {R"(IsExcisable="1" IsGambling="1" IsLottery="1" IsAutomaticPrinter="1" IsPawnshop="1"
          IsAssurance="1")",
       0, 0x6F},
  };
  for (const auto& f : flags) {
    SCOPED_TRACE(f.Attributes);
    const TTableParametersRec p = TDevice1C3::XMLToTableParameters(Fiscal(f.Attributes));
    EXPECT_EQ(p.WorkMode, f.WorkMode);
    EXPECT_EQ(p.WorkModeEx, f.WorkModeEx);
  }

  EXPECT_EQ(TDevice1C3::XMLToTableParameters(Fiscal(R"(DateTime="2025-03-01T10:20:30")")).DateTime,
            DT1CToDateTime("2025-03-01T10:20:30"));
  // This attribute is a plain number and stays 4, unlike the codes of RegistrationLabelCodes,
  // which turn into bits.
  EXPECT_EQ(TDevice1C3::XMLToTableParameters(Fiscal(R"(RegistrationReasonCode="4")"))
                .RegistrationReasonCode,
            4);
  const struct {
    std::string Text;
    std::string Error;
  } bad[] = {{"<Parameters KKTNumber=\"1\"/>", "Wrong XML parameters Table"},
             {Fiscal(R"(RegistrationReasonCode="x")"), "Wrong Integer XML Value"},
             {Fiscal(R"(DateTime="01.03.2025")"), "Wrong format of DateTime 01.03.2025"},
             {"<ParametersFiscal", ""}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.Text);
    const std::string error = onectest::ErrorOf([&] { TDevice1C3::XMLToTableParameters(b.Text); });
    EXPECT_FALSE(error.empty());
    // The message has to contain the expected text, not equal it, so the parser may add details
    // around it.
    EXPECT_NE(error.find(b.Error), std::string::npos) << error;
  }
}

// The sign of the amount picks the command, and the amount itself is sent without a sign in
// kopecks: 1000.25 goes as 100025 with 0x50, -500 as 50000 with 0x51. Zero counts as a deposit.
TEST_F(Devices1C3OperationsTest, CashWithdrawalAndDeposit) {
  State(OpenShift);
  TDevice1C3& d = Connect();
  struct {
    double Amount;
    uint8_t Code;
    uint64_t Kopecks;
  } moves[] = {{1000.25, 0x50, 100025}, {-500, 0x51, 50000}, {0, 0x50, 0}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.Amount);
    d.CashInOutcome32(m.Amount, kInput);
    const std::vector<std::string> sent = Commands();
    // The opposite command must not be sent along with the right one.
    EXPECT_EQ(onectest::CountOf(sent, m.Code == 0x50 ? 0x51 : 0x50), 0);
    const std::vector<std::string> move = onectest::OfCode(sent, m.Code);
    ASSERT_EQ(move.size(), 1u);
    // The amount is five bytes, lowest first, from offset 5 of the command.
    EXPECT_EQ(Le(move[0], 5, 5), m.Kopecks);
  }
  // 100025 - 50000 + 0.
  EXPECT_EQ(Emu.Device().State().cash.cash, 50025);

  // Printing not wanted: the print setting is 1 for the document and back
  // to 0 after it, also when the device refuses the withdrawal.
  State([](DeviceState& s) {
    velkor::emu::SetPrintSetting(s, 0);
    s.fn.faults[0x51] = {0, 1, 0x45, 0};
  });
  EXPECT_EQ(CodeOf([&] { d.CashInOutcome32(-1, Input("false")); }), 0x45);
  int writes = 0;
  // Byte 5 of a table write is the table and byte 8 the field, so this picks out the writes of the
  // print setting, 17/7: one to change it and one to put it back.
  for (const auto& c : onectest::OfCode(Commands(), 0x1E))
    if (static_cast<uint8_t>(c[5]) == 17 && static_cast<uint8_t>(c[8]) == 7) ++writes;
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(Le(Emu.Device().State().tableValues.at({17, 1, 7}), 0, 1), 0u);
}

TEST_F(Devices1C3OperationsTest, TextDocumentWithItsHeaderAndFooterAsSet) {
  TDevice1C3& d = Connect();
  const std::string package =
      R"(<?xml version="1.0" encoding="UTF-8"?><Document><Positions>)"
      R"(<TextString Text="Первая строка"/><Barcode Type="EAN13" Value="4600000000008"/>)"
      R"(</Positions></Document>)";
  // Both settings run on the same device, so what the first pass leaves behind would disturb the
  // second.
  for (bool set : {false, true}) {
    SCOPED_TRACE(set);
    d.Params().EnableNonFiscalHeader = set;
    d.Params().EnableNonFiscalFooter = set;
    // Cleared in each pass, since the line is expected on the paper exactly once.
    State([](DeviceState& s) { s.cash.paper.clear(); });
    d.PrintTextDocument32(package);
    const std::vector<std::string> sent = Commands();
    EXPECT_EQ(onectest::CountOf(sent, 0xC2), 1) << "the EAN-13 barcode";
    EXPECT_EQ(onectest::CountOf(sent, 0x18), set ? 1 : 0) << "the title";
    EXPECT_EQ(onectest::CountOf(sent, 0x53), set ? 1 : 0) << "the document's end";
    const auto paper = Emu.Device().State().cash.paper;
    EXPECT_EQ(std::count(paper.begin(), paper.end(), "Первая строка"), 1);
    // A text document must not leave the device believing that a receipt is open.
    EXPECT_FALSE(d.IsOpenedCheck());
  }
  // A package that cannot be read sends nothing.
  EXPECT_THROW(d.PrintTextDocument32("<Document><Positions><Barcode/>"), EXmlError);
  EXPECT_TRUE(Commands().empty());
  EXPECT_FALSE(d.IsOpenedCheck());
}

TEST_F(Devices1C3OperationsTest, ReceiptCopy) {
  TDevice1C3& d = Connect();
  // The repeat command can only reprint the last document, so its number is the one for which a
  // copy succeeds.
  const uint32_t last = Emu.Device().State().fn.documents.back().number;

  // Letters, an empty text and a trailing space fail the format check before anything is sent. A
  // minus sign passes it: -1 is tried further down and ends as a document not found.
  for (const char* number : {"abc", "", "12x", "1 "}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(onectest::ErrorOf([&] { d.PrintCheckCopy(number); }),
              "Некорректный формат номера документа");
  }
  EXPECT_TRUE(Commands().empty());

  d.Params().UseRepeatDocument = true;
  d.PrintCheckCopy(std::to_string(last));
  EXPECT_EQ(onectest::CountOf(Commands(), 0x8C), 1) << "the last document repeated";
  // Any other number is reported: nothing was printed.
  for (const std::string& number : {std::to_string(last - 1), std::string("-1"),
                                    std::to_string(uint64_t{last} + 0x100000000ull)}) {
    // The last of these numbers is 2^32 above the real one. Cut to 32 bits it would match, and the
    // wrong document would be copied.
    SCOPED_TRACE(number);
    try {
      d.PrintCheckCopy(number);
      FAIL() << "no copy, yet no failure";
    } catch (const EDriverError& e) {
      EXPECT_EQ(e.ErrorCode, -41);
      EXPECT_STREQ(e.what(), "Документ не найден");
    }
  }
  // None of the three may fall back on repeating the last document.
  EXPECT_EQ(onectest::CountOf(Commands(), 0x8C), 0);

  // Without the repeat the copy comes from the receipt database, which
  // holds nothing here: its own error.
  d.Params().UseRepeatDocument = false;
  const int32_t code = CodeOf([&] { d.PrintCheckCopy(std::to_string(last)); });
  // Either code will do; what matters is that a failure is reported when the copy cannot be had.
  EXPECT_TRUE(code == -40 || code == -41) << code;
  // With the repeat switched off it is not used as a substitute, even though the number is that of
  // the last document.
  EXPECT_EQ(onectest::CountOf(Commands(), 0x8C), 0);
}

TEST_F(Devices1C3OperationsTest, EquipmentTestReportsTheDeviceOrItsFailure) {
  // Its silent part waits out the time-outs: the normal build only.
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  // This number must turn up at the end of the description.
  State([](DeviceState& s) { s.SetTableText(18, 1, 1, "0012345678"); });
  TDevice1C3& d = Connect();
  // Not empty at the start, so the test notices whether the call clears it.
  std::string description, demo = "x";
  d.EquipmentTest("ККТ", description, demo);
  EXPECT_TRUE(demo.empty());
  const std::string tail = " № 0012345678";
  // Strictly longer, so some text stands before the number. It also guards the subtraction below,
  // which would wrap around for a shorter description.
  ASSERT_GT(description.size(), tail.size()) << description;
  EXPECT_EQ(description.substr(description.size() - tail.size()), tail);
  EXPECT_NE(description[0], ' ');

  // A device that falls silent half-way: the failure in the description,
  // and raised for the driver object to report.
  // Each command waits 300 ms for its answer, not its own time-out.
  Driver->Driver().Set_CommandTimeout(300);
  Driver->Driver().Set_UseCommandTimeout(VARIANT_TRUE);
  // The device answers at first and then stops, so the failure comes in the middle of the test and
  // not at its start.
  State([](DeviceState& s) { velkor::emu::FallSilentAfter(s, 2); });
  EXPECT_THROW(d.EquipmentTest("ККТ", description, demo), EDriverError);
  // Searching backwards from position 0 is a test for the prefix.
  EXPECT_EQ(description.rfind("Error: ", 0), 0u) << description;
  // The prefix is 7 characters long, so a message must follow it.
  EXPECT_GT(description.size(), 7u);
}

TEST_F(Devices1C3OperationsTest, ShiftClosingAndStatusTakeThePort) {
  State(OpenShift);
  TDevice1C3& d = Connect();
  std::string output;
  // Taken before the operation: only the growth of the count shows that this call took the port.
  int locks = LogCount("LockPort");
  d.GetCurrentStatus32(kInput, output);
  EXPECT_EQ(Attr(output, "ShiftState"), "2");
  EXPECT_EQ(onectest::CheckLayout(output), "");
  EXPECT_GT(LogCount("LockPort"), locks);

  // The order matters. The settlement report has to come before the closing, because the last two
  // FN documents are checked below, and the output read afterwards is the one the closing wrote.
  const std::vector<std::function<void()>> operations = {
      [&] { d.PrintXReport32(kInput); },
      [&] { d.ReportCurrentStatusOfSettlements32(kInput, output); },
      [&] { d.CloseShiftFN32(kInput, output); }};
  for (const auto& operation : operations) {
    locks = LogCount("LockPort");
    operation();
    EXPECT_GT(LogCount("LockPort"), locks);
  }
  // The state was 2 with the shift open and is 1 once it is closed.
  EXPECT_EQ(Attr(output, "ShiftState"), "1") << output;
  EXPECT_EQ(onectest::CheckLayout(output), "");
  const DeviceState s = Emu.Device().State();
  EXPECT_FALSE(s.fn.sessionOpen);
  // Guards the access to the last document but one.
  ASSERT_GE(s.fn.documents.size(), 2u);
  EXPECT_EQ(s.fn.documents.back().type, velkor::emu::kDocSessionClose);
  EXPECT_EQ(s.fn.documents[s.fn.documents.size() - 2].type, velkor::emu::kDocSettlement);
  EXPECT_EQ(Attr(output, "CheckNumber"), std::to_string(s.fn.documents.back().number));
  // The cashier's INN went into the closing.
  bool inn = false;
  for (const auto& c : FN::OfFN(Commands(), 0x0C)) inn = inn || FN::TagOf(c) == 1203;
  EXPECT_TRUE(inn);

  locks = LogCount("LockPort");
  EXPECT_TRUE(d.OperationFN32(5, kRegistration));
  // An operation that registers only the cashier still takes the port.
  EXPECT_GT(LogCount("LockPort"), locks);
}

// With a back-end switched on, the operations must finish without sending the device a single
// command. Two are tried, first one alone and then both together.
TEST_F(Devices1C3OperationsTest, BackEndsAnswerWithoutTheDevice) {
  TDevice1C3& d = Connect();
  using TStatus = void (TDevice1C3::*)(const std::string&, std::string&);
  // The three operations share a signature, so one loop can call them through member pointers
  // under each back-end.
  const TStatus statuses[] = {&TDevice1C3::GetCurrentStatus32,
                              &TDevice1C3::ReportCurrentStatusOfSettlements32,
                              &TDevice1C3::CloseShiftFN32};
  // The operations without an output document. It is enough that they return without an exception,
  // and that the registration answers true.
  auto others = [&] {
    d.PrintXReport32(kInput);
    d.PrintTextDocument32("<Document/>");
    d.CashInOutcome32(-5, kInput);
    EXPECT_TRUE(d.OperationFN32(1, kRegistration));
  };

  d.Params().ODEnabled = true;
  for (TStatus status : statuses) {
    std::string output;
    (d.*status)("not read", output);
    // Fixed values, not the device's: shift 1, receipt 1 and an open shift. The input is no XML at
    // all, so reading it would have failed.
    EXPECT_EQ(Attr(output, "ShiftNumber"), "1");
    EXPECT_EQ(Attr(output, "CheckNumber"), "1");
    EXPECT_EQ(Attr(output, "ShiftState"), "2");
    EXPECT_EQ(Attr(output, "FNError"), "false");
    EXPECT_EQ(onectest::CheckLayout(output), "");
  }
  others();
  EXPECT_TRUE(Commands().empty());
  EXPECT_GT(LogCount("Orange data Get current status"), 0);

  // KgKKT wins over Orange Data and writes no output.
  d.Params().KgKKTEnabled = true;
  for (TStatus status : statuses) {
    // A marker to show that the output is left as it was; Orange Data is still enabled and would
    // have overwritten it.
    std::string output = "kept";
    (d.*status)("not read", output);
    EXPECT_EQ(output, "kept");
  }
  others();
  EXPECT_TRUE(Commands().empty());
  EXPECT_GT(LogCount("KgKKT OperationFN22"), 0);
}

}  // namespace
