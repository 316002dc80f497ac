// The shifts, the current status, the text document and the marking-code
// session of interfaces 1.7 and 2.2 against the emulator: what the device
// receives, what the outputs say, and the back-end switches that touch no
// device.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/EmulatorFN.h"
#include "onec/Documents1C.h"
#include "onec/tests/Documents1CTestSupport.h"
#include "onec/tests/FNDeviceTestSupport.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

using onectest::ErrorOf;
using onectest::ParametersOf;

using velkor::emu::DeviceState;

// Drives the device object through opening and closing shifts, reporting and text printing, and
// checks it from three sides: the emulator's state, the commands sent, and the XML or numbers
// returned. The emulator's counters are set through State first, then one call is made, then the
// outputs are compared with that state. Commands() gives what was sent since its last call, so it
// is also called just to drop earlier traffic. Shift numbers and document numbers carry over
// between steps of a test, so the steps can't be reordered freely.
const char* const kCashierPetrovInput =
    R"(<?xml version="1.0" encoding="UTF-8"?><InputParameters>)"
    R"(<Parameters CashierName="Кассир Петров" CashierVATIN="770123456789"/></InputParameters>)";

// A parameter's value as python reads it, "<none>" when it is missing.
std::string ParameterOrNone(const std::string& Text, const std::string& Name) {
  for (const auto& [name, value] : ParametersOf(Text))
    if (name == Name) return value;
  // The marker differs from an empty value, so a missing attribute and an empty one can't be
  // confused in a comparison.
  return "<none>";
}

// Index of the first command of the code (FN sub-codes as FFxxh), or -1.
int IndexOf(const std::vector<std::string>& All, uint16_t Code) {
  for (size_t i = 0; i < All.size(); ++i) {
    const std::string& c = All[i];
    // An empty command would read as code 0. It is skipped but keeps its place in the numbering.
    if (c.empty()) continue;
    // The casts to uint8_t matter because char may be signed, and FFh would then compare as -1.
    // Bytes FF 41 give 0xFF41, a first byte E0 gives 0xE0, and a lone FF stays 0x00FF.
    const uint16_t code = static_cast<uint8_t>(c[0]) == 0xFF && c.size() > 1
                              ? static_cast<uint16_t>(0xFF00 | static_cast<uint8_t>(c[1]))
                              : static_cast<uint8_t>(c[0]);
    if (code == Code) return static_cast<int>(i);
  }
  return -1;
}

class Devices1CShiftsTest : public onectest::FNDeviceTest {
 protected:
  // A 2.2 device whose shift is closed.
  void SetUp() override {
    FNDeviceTest::SetUp();
    OpenFN(22);
    // Tests open the shift themselves, so that they can compare the numbers before and after.
    State([](DeviceState& s) { s.fn.sessionOpen = false; });
  }

  // Reads the whole file again on each call, earlier steps included. A test that wants just its
  // own lines has to remember the size beforehand.
  std::string EngineLog() { return onectest::ReadText(EngineLogFile); }
};

TEST_F(Devices1CShiftsTest, Shift22OutputsAndTheBacklogBeforeTheZReport) {
  // OFDtimeout follows the flag of value 8: 8 gives "true" at the opening here, while 7, the three
  // lower bits together, gives "false" at the closing below.
  State([](DeviceState& s) { s.fn.warningFlags = 8; });
  std::string output;
  int32_t session = 0, document = 0;
  Device->OpenShiftFN22(kCashierPetrovInput, output, session, document);
  EXPECT_EQ(onectest::CheckLayout(output), "");
  EXPECT_EQ(ParametersOf(output), (onectest::TAttributes{{"OFDtimeout", "true"}}));
  const DeviceState opened = Emu.Device().State();
  EXPECT_TRUE(opened.fn.sessionOpen);
  // While the shift is open the state still holds the previous number, so the reported one is one
  // higher.
  EXPECT_EQ(session, opened.sessionNumber + 1);
  EXPECT_EQ(static_cast<uint32_t>(document), opened.fn.documents.back().number);
  const auto openCommands = Commands();
  EXPECT_LT(IndexOf(openCommands, 0xFF41), IndexOf(openCommands, 0xE0)) << "begun, then opened";

  // A second opening fails before anything is read.
  output = "kept";
  // The input is no XML, so an error about the open shift shows that the shift is checked before
  // the text is parsed.
  EXPECT_EQ(ErrorOf([&] { Device->OpenShiftFN22("not even XML", output, session, document); }),
            "Смена уже открыта");
  EXPECT_EQ(output, "kept");
  EXPECT_EQ(IndexOf(Commands(), 0xE0), -1);

  uint32_t firstWaiting = 0;
  State([&](DeviceState& s) {
    s.cash.receiptCount = 3;
    s.fn.warningFlags = 7;
    velkor::emu::SetFNBacklog(s, 2);
    // With two documents waiting, the first of them is the second from the end, hence size - 2.
    // The list must hold at least two documents.
    firstWaiting = s.fn.documents[s.fn.documents.size() - 2].number;
  });
  Device->CloseShiftFN22(kCashierPetrovInput, output, session, document);
  EXPECT_EQ(onectest::CheckLayout(output), "");
  const auto p = ParametersOf(output);
  // Must be an ASSERT, as the lines below index up to p[5].
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0], (std::pair<std::string, std::string>{"NumberOfChecks", "3"}));
  // One more than the receipt count: 3 gives 4 here, and 260 gives 261 in the next test.
  EXPECT_EQ(p[1], (std::pair<std::string, std::string>{"NumberOfDocuments", "4"}));
  EXPECT_EQ(p[2], (std::pair<std::string, std::string>{"BacklogDocumentsCounter", "2"}))
      << "the closing document is not counted yet";
  EXPECT_EQ(p[3].second, std::to_string(firstWaiting));
  // The name alone is checked; the time itself is not compared.
  EXPECT_EQ(p[4].first, "BacklogDocumentFirstDateTime");
  EXPECT_EQ(p[5], (std::pair<std::string, std::string>{"OFDtimeout", "false"}));
  const DeviceState closed = Emu.Device().State();
  EXPECT_FALSE(closed.fn.sessionOpen);
  EXPECT_EQ(static_cast<uint32_t>(document), closed.fn.documents.back().number);
  // Compared with the state saved while the shift was open, so closing has to report the same
  // shift as opening did.
  EXPECT_EQ(session, opened.sessionNumber + 1);
  const auto closeCommands = Commands();
  EXPECT_LT(IndexOf(closeCommands, 0xFF39), IndexOf(closeCommands, 0x41));
  // Both FF commands must go out ahead of 41h, which agrees with a backlog of 2 that leaves out
  // the closing document.
  EXPECT_LT(IndexOf(closeCommands, 0xFF42), IndexOf(closeCommands, 0x41));
}

// A shift and a receipt count past 255, as the FN counts them.
TEST_F(Devices1CShiftsTest, Shift22NumbersPastOneByte) {
  // The next shift is 300, which would come out as 44 if cut to one byte. Likewise 260 receipts
  // would become 4.
  State([](DeviceState& s) { s.sessionNumber = 299; });
  std::string output;
  int32_t session = 0, document = 0;
  Device->OpenShiftFN22(kCashierPetrovInput, output, session, document);
  EXPECT_EQ(session, 300);
  State([](DeviceState& s) { s.cash.receiptCount = 260; });
  Device->CloseShiftFN22(kCashierPetrovInput, output, session, document);
  EXPECT_EQ(session, 300);
  EXPECT_EQ(ParameterOrNone(output, "NumberOfChecks"), "260");
  EXPECT_EQ(ParameterOrNone(output, "NumberOfDocuments"), "261");
}

TEST_F(Devices1CShiftsTest, Shift17NumbersAndTheSettlementsReports) {
  int32_t session = 0, document = 0;
  // Taken before the opening, so both calls below are measured against the same base.
  const uint16_t last = Emu.Device().State().sessionNumber;
  Device->OpenShiftFN("Кассир", session, document);
  EXPECT_EQ(session, last + 1) << "the device reports the last closed shift";
  EXPECT_EQ(static_cast<uint32_t>(document), Emu.Device().State().fn.documents.back().number);
  Device->CloseShiftFN("ignored", session, document);
  EXPECT_EQ(session, last + 1);
  EXPECT_EQ(static_cast<uint32_t>(document), Emu.Device().State().fn.documents.back().number);

  // Drops the commands of the opening and the closing, so that FF38h below can come from the
  // report alone.
  Commands();
  Device->ReportCurrentStatusOfSettelements();
  EXPECT_EQ(IndexOf(Commands(), 0xFF38) >= 0, true);
  EXPECT_NE(EngineLog().find("ReportCurrentStatusOfSettelements"), std::string::npos);

  State([](DeviceState& s) {
    s.cash.receiptCount = 5;
    velkor::emu::SetFNBacklog(s, 0);
  });
  std::string output;
  // The shift was closed above, so this report is made without an open one.
  Device->ReportCurrentStatusOfSettelements22(kCashierPetrovInput, output);
  EXPECT_EQ(onectest::CheckLayout(output), "");
  EXPECT_EQ(ParameterOrNone(output, "NumberOfChecks"), "5");
  EXPECT_EQ(ParameterOrNone(output, "NumberOfDocuments"), "6");
  EXPECT_EQ(ParameterOrNone(output, "BacklogDocumentsCounter"), "0");
  EXPECT_EQ(ParameterOrNone(output, "BacklogDocumentFirstNumber"), "0");
}

TEST_F(Devices1CShiftsTest, CurrentStatusMapsTheModesAndReportsTheBacklog) {
  struct Case {
    uint8_t Mode;
    // Four modes give state 2, mode 3 alone gives 3, and modes 4, 0 and 6 give 1.
    int32_t State;
  } cases[] = {{2, 2}, {8, 2}, {13, 2}, {14, 2}, {3, 3}, {4, 1}, {0, 1}, {6, 1}};
  for (const Case& c : cases) {
    State([&](DeviceState& s) { velkor::emu::HoldMode(s.cash, c.Mode, 0, 1); });
    // No expected state is -1, so an output left unset fails the comparison.
    int32_t check = -1, session = -1, state = -1;
    std::string status;
    Device->GetCurrentStatus(check, session, state, status);
    EXPECT_EQ(state, c.State) << int(c.Mode);
  }

  std::string output;
  int32_t session = 0, document = 0;
  Device->OpenShiftFN22(kCashierPetrovInput, output, session, document);
  // An FN past 65535 documents: the numbers whole.
  uint32_t first = 0, last = 0;
  State([&](DeviceState& s) {
    // 0x01020304 is 16909060; its low sixteen bits alone would read 772.
    velkor::emu::SetFNLastDocumentNumber(s, 0x01020304);
    velkor::emu::SetFNBacklog(s, 1);
    // With a backlog of one, the first waiting document is also the last one, so both numbers come
    // from the same entry.
    first = last = s.fn.documents.back().number;
  });
  int32_t check = -1, number = -1, state = -1;
  std::string status;
  Device->GetCurrentStatus(check, number, state, status);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(number, session);
  // The check output carries the number of the last FN document, not a count of receipts.
  EXPECT_EQ(static_cast<uint32_t>(check), last);
  EXPECT_EQ(onectest::CheckLayout(status), "");
  EXPECT_EQ(ParameterOrNone(status, "BacklogDocumentsCounter"), "1");
  EXPECT_EQ(ParameterOrNone(status, "BacklogDocumentFirstNumber"), std::to_string(first));
}

TEST_F(Devices1CShiftsTest, TheBackEndSwitchesTouchNoDevice) {
  struct Case {
    bool Kg, OD;
    const char* Prefix;
  } cases[] = {{true, false, "KgKKT "}, {false, true, "Orange data "}, {true, true, "KgKKT "}};
  for (const Case& c : cases) {
    Device->Params().KgKKTEnabled = c.Kg;
    Device->Params().ODEnabled = c.OD;
    const std::string prefix = c.Prefix;
    // The log grows over the three cases, so each one searches only the text added after this
    // point.
    const size_t logStart = EngineLog().size();
    // The calls below are not expected to produce -7 or "kept", so a value that survives shows an
    // output that was not written.
    int32_t check = -7, session = -7, state = -7, document = -7;
    std::string status = "kept", open = "kept", close = "kept", report = "kept";
    Device->GetCurrentStatus(check, session, state, status);
    Device->OpenShiftFN22(kCashierPetrovInput, open, session, document);
    Device->CloseShiftFN22(kCashierPetrovInput, close, session, document);
    Device->ReportCurrentStatusOfSettelements22(kCashierPetrovInput, report);
    Device->PrintTextDocument("<Document/>");
    EXPECT_TRUE(Commands().empty()) << prefix;
    const std::string log = EngineLog().substr(logStart);
    for (const char* op : {"Get current status", "OpenShiftFN22", "CloseShiftFN22",
                           "ReportCurrentStatusOfSettelements22", "PrintTextDocument"})
      EXPECT_NE(log.find(prefix + op), std::string::npos) << prefix << op;
    // With OD alone the outputs are filled with fixed answers: state 2, shift 1, document 1 and
    // zero counts. The check number is the exception and keeps its -7.
    if (c.OD && !c.Kg) {
      EXPECT_EQ(log.find("KgKKT "), std::string::npos);
      EXPECT_EQ(state, 2);
      EXPECT_EQ(session, 1);
      EXPECT_EQ(document, 1);
      EXPECT_EQ(check, -7);
      EXPECT_EQ(onectest::CheckLayout(status), "");
      EXPECT_EQ(ParameterOrNone(status, "BacklogDocumentsCounter"), "0");
      EXPECT_EQ(ParametersOf(open), (onectest::TAttributes{{"OFDtimeout", "false"}}));
      EXPECT_EQ(ParameterOrNone(close, "NumberOfDocuments"), "0");
      EXPECT_EQ(onectest::CheckLayout(report), "");
    } else {
      // Holds for both flags together as well: the Kg branch logs the call and leaves the outputs
      // as they were.
      EXPECT_EQ(log.find("Orange data "), std::string::npos) << "KgKKT is tested first";
      EXPECT_EQ(state, -7);
      EXPECT_EQ(status, "kept");
      EXPECT_EQ(open, "kept");
      EXPECT_EQ(close, "kept");
      EXPECT_EQ(report, "kept");
    }
  }
}

TEST_F(Devices1CShiftsTest, TextDocumentPrintsItsLinesAndBarcodesAndStepsTheCounter) {
  // The counter wraps: after 9999 the next document leaves it at 1, not at 10000 or 0.
  Device->SetNonFiscalCheckNumber(9999);
  State([](DeviceState& s) { s.cash.paper.clear(); });
  Device->PrintTextDocument(
      R"(<?xml version="1.0" encoding="UTF-8"?><Document><Positions>)"
      R"(<FiscalString Name="не печатается" Quantity="1" Price="1" Amount="1" Department="1" Tax="20"/>)"
      R"(<TextString Text="Первая строка"/><Barcode BarcodeType="EAN13" Barcode="4600000000008"/>)"
      R"(<TextString Text="Вторая"/></Positions></Document>)");
  const auto commands = Commands();
  EXPECT_EQ(onectest::CountOf(commands, 0xC2), 1) << "the EAN-13 barcode";
  EXPECT_EQ(onectest::CountOf(commands, 0x80), 0) << "no fiscal line";
  const auto paper = Emu.Device().State().cash.paper;
  std::vector<std::string> text;
  // The paper may hold other lines too, so only these three texts are picked out. The fiscal
  // line's name is among them so that it would spoil the comparison if it were printed.
  for (const auto& line : paper)
    if (line == "Первая строка" || line == "Вторая" || line == "не печатается")
      text.push_back(line);
  EXPECT_EQ(text, (std::vector<std::string>{"Первая строка", "Вторая"}));
  EXPECT_FALSE(Device->IsOpenedCheck());
  EXPECT_EQ(Device->NonFiscalCheckNumber(), 1);
  // A document with no positions still counts, so the counter goes from 1 to 2.
  Device->PrintTextDocument("<Document/>");
  EXPECT_EQ(Device->NonFiscalCheckNumber(), 2);

  // A package that cannot be read opens no document and leaves the port free.
  EXPECT_NE(ErrorOf([&] { Device->PrintTextDocument("<Document><Positions><Barcode/>"); }), "");
  EXPECT_FALSE(Device->IsOpenedCheck());
  EXPECT_EQ(Device->NonFiscalCheckNumber(), 2);
}

}  // namespace
