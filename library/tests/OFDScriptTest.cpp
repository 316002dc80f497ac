// The OFD exchange as a client sees it: the registered driver run by
// velkor-script against the emulator, whose OFD table points at the server
// stand-in; the receipt reaches the OFD while the script sleeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "emulator/OFDServer.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::Capture;
using librarytest::Lines;
using librarytest::Outcome;

// A bare property name prints its value as "Name = value", and the test looks for those lines. The
// receipt is one item at 46.50 paid with 50. The sleep stands between closing it and asking for
// its ticket because the exchange runs in the background; without that pause the ticket queries
// could run before the OFD has answered.
constexpr const char* kOFDScript =
    "ConnectionType = 0\n"
    "ProtocolType = 1\n"
    "ComNumber = 1\n"
    "BaudRate = 6\n"
    "Timeout = 500\n"
    "Password = 30\n"
    "OFDPollPeriod = 1\n"
    "Connect\n"
    "OpenSession\n"
    "CheckType = 1\n"
    "Quantity = 1\n"
    "Price = 46.50\n"
    "Department = 1\n"
    "Tax1 = 1\n"
    "StringForPrinting = \"Хлеб ржаной\"\n"
    "FNOperation\n"
    "StringForPrinting = \"\"\n"
    "Summ1 = 50\n"
    "FNCloseCheckEx\n"
    "DocumentNumber\n"
    "sleep 2500\n"
    "FNFindDocument\n"
    "OFDTicketReceived\n"
    "FNGetOFDTicketByDocNumber\n"
    "FiscalSignOFD\n"
    "FNPrintOperatorConfirm\n"
    "FNGetInfoExchangeStatus\n"
    "MessageCount\n"
    "Disconnect\n";

// Compares whole lines, so "MessageCount = 0" is not satisfied by a longer line that merely
// contains it.
bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

TEST(OFDScript, TheReceiptReachesTheOFDWhileTheScriptSleeps) {
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  velkor::emu::OFDServer server;
  // The server starts first because its port has to be written into the device's OFD table before
  // the script connects.
  const uint16_t port = server.Start();
  velkor::emu::Emulator emulator(2);
  linktest::MapCom(1, emulator.StartPty());
  emulator.Device().WithState(
      [&](velkor::emu::DeviceState& s) { velkor::emu::PointOFDAt(s, port); });
  const std::string path = velkor::testing::MakeTempDir("script") + "/ofd.vks";
  // The temporary stream closes at the end of this statement, so the script is flushed to disk
  // before the host opens it.
  std::ofstream(path) << kOFDScript;
  Outcome run = Capture({VELKOR_SCRIPT, "--progid", "Addin.Velkor", path}, 120000);
  // Both ends stop before the first assertion on the run, since a failed ASSERT returns from the
  // test at once and would skip these calls.
  emulator.Stop();
  server.Stop();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // Zero here means that no document is still waiting to be sent.
  EXPECT_TRUE(Has(lines, "MessageCount = 0")) << run.out;
  EXPECT_TRUE(Has(lines, "DocumentNumber = 3")) << run.out;
  EXPECT_TRUE(Has(lines, "OFDTicketReceived = true")) << run.out;
  // The receipt is document 3 but the second message the server gets, hence the 2 that ends the
  // signature.
  EXPECT_TRUE(Has(lines, "FiscalSignOFD = OFD-SIGN-000000002")) << run.out;
  // The session's opening and the receipt, oldest first, one line each.
  ASSERT_EQ(server.Lines().size(), 2u);
  // rfind from position 0 tests the prefix only; the rest of the line is left unchecked.
  EXPECT_EQ(server.Lines()[0].rfind("OFD: message 1 from FN 9999078900012345, ", 0), 0u);
  // The local copy keeps the reference to the paper lines valid.
  const velkor::emu::DeviceState state = emulator.Device().State();
  const auto& paper = state.cash.paper;
  EXPECT_NE(std::find(paper.begin(), paper.end(), "ПОДТВЕРЖДЕНИЕ"), paper.end());
}

TEST(OFDScript, SleepTakesMillisecondsOnly) {
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  struct Case {
    const char* line;
    int status;
    const char* err;
  };
  for (const Case& c : {Case{"sleep 200", 0, ""},
                        Case{"sleep", 2, "line 1: sleep needs a number of milliseconds\n"},
                        Case{"sleep -5", 2, "line 1: sleep needs a number of milliseconds\n"},
                        Case{"sleep 2s", 2, "line 1: sleep needs a number of milliseconds\n"}}) {
    SCOPED_TRACE(c.line);
    const std::string path = velkor::testing::MakeTempDir("script") + "/sleep.vks";
    std::ofstream(path) << c.line << "\n";
    // The clock starts before the host process does, so start-up time counts too and only a lower
    // bound can be checked.
    auto start = std::chrono::steady_clock::now();
    Outcome run = Capture({VELKOR_SCRIPT, "--progid", "Addin.Velkor", path}, 60000);
    EXPECT_EQ(run.status, c.status) << run.err;
    // An exact match, so the valid sleep must also leave the error stream empty.
    EXPECT_EQ(run.err, c.err);
    if (c.status == 0) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    }
  }
}

}  // namespace
