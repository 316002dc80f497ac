// Two 1C driver objects in two processes share one emulated device through
// the sharing server (connection type 1, loopback): an open receipt keeps
// the port locked until it is closed.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "onec/tests/DeviceTestSupport.h"
#include "platform/com/RemoteClient.h"
#include "server/tests/VelhostProcess.h"

namespace {

using velhosttest::TVelhostProcess;

constexpr int32_t kSharedCom = 3;

// The values array of the shared device, reached through the server.
void FillSharedArray(onectest::TTestValuesArray& A, int32_t Port) {
  // The directly connected device's array is the base. Entry 16 then goes from 0 to 1, the
  // connection through the server, and entries 18 and 19 give the server's host and TCP port.
  onectest::FillDeviceArray(A, kSharedCom);
  A.Values[4] = OleVariant(int32_t(1000));
  A.Values[16] = OleVariant(int32_t(1));
  A.Values[18] = OleVariant("127.0.0.1");
  A.Values[19] = OleVariant(Port);
}

bool WaitFile(const std::string& Path, int TimeoutMs = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  // Only the file's existence counts. It can be seen before its text is written, so a marker must
  // not carry data the waiter needs.
  while (!std::ifstream(Path).good()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A driver object of its own process: opens a receipt, says so, closes it
// when told to, says so again.
VELKOR_CHILD(ReceiptHolder) {
  // args: TCP port, marker folder
  if (!onectest::RegisterDriverLibrary()) return 2;
  const std::string dir = args[1];
  TDriver1Cst d;
  onectest::TTestValuesArray values;
  FillSharedArray(values, std::stoi(args[0]));
  std::string id;
  // Each step has its own exit code, 2 to 7, so the parent's check of the child's result names the
  // step that failed.
  if (!d.Open(&values, id)) return 3;
  int32_t check = 0, session = 0;
  if (!d.OpenCheck(id, VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE, check, session)) return 4;
  if (!d.PrintFiscalString(id, "Товар", 1, 10, 10, 1, 0.0f)) return 5;
  // Written only after the receipt is open and holds a line, so the parent's report is sure to
  // meet an open receipt.
  std::ofstream(dir + "/opened") << "1";
  if (!WaitFile(dir + "/close", 30000)) return 6;
  // The cash of 10 covers the single line, 1 at 10.
  if (!d.CloseCheck(id, 10, 0, 0, 0)) return 7;
  std::ofstream(dir + "/closed") << "1";
  return 0;
}

class DevicePortLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy: the normal build only";
    ASSERT_TRUE(onectest::RegisterDriverLibrary());
    linktest::ClearComMap();
    linktest::MapCom(kSharedCom, Emu.StartPty());
    ASSERT_EQ(TVelhostProcess::Run({"-RegServerPerUser"}), 0);
    Port = linktest::FreeTcpPort();
    Server.Start({"-t" + std::to_string(Port)});
    // Start returns before the server is known to be listening, so the test waits for its endpoint
    // before any driver object connects.
    ASSERT_TRUE(TVelhostProcess::WaitEndpoint(velkor::com::LocalEndpointPath("velhost")));
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when the server may never have started.
    if (Server.Pid() > 0) {
      EXPECT_EQ(Server.Stop(), 0);
    }
  }

  // Declared before Server and therefore destroyed after it, so the emulated device outlives the
  // server object that uses it.
  velkor::emu::Emulator Emu{2};
  TVelhostProcess Server;
  int32_t Port = 0;
};

TEST_F(DevicePortLockTest, AnOpenReceiptKeepsTheOtherProcessWaitingUntilItCloses) {
  TDriver1Cst me;
  onectest::TTestValuesArray values;
  FillSharedArray(values, Port);
  std::string id;
  ASSERT_TRUE(me.Open(&values, id)) << me.GetAdditionalDescription();
  constexpr int32_t kLockTimeout = 400;
  // Set after Open, so it bounds the report below; the same 400 ms is the least time that report
  // must wait.
  me.Driver().Set_LockTimeout(kLockTimeout);

  const std::string dir = velkor::testing::MakeTempDir("lock");
  const pid_t holder = velkor::testing::StartChild("ReceiptHolder", {std::to_string(Port), dir});
  ASSERT_TRUE(WaitFile(dir + "/opened"));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(me.PrintXReport(id));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  // Only the lower bound is checked, since a loaded machine can stretch the wait. An immediate
  // refusal would fail here.
  EXPECT_GE(waited, kLockTimeout);
  // The code and the text together tell a locked port from other failures that merely took as
  // long.
  EXPECT_EQ(me.ResultCode(), -18);
  EXPECT_NE(me.ResultDescription().find("Порт заблокирован"), std::string::npos)
      << me.ResultDescription();

  std::ofstream(dir + "/close") << "1";
  // Without this wait the second report could run while the receipt is still closing and meet the
  // lock again.
  ASSERT_TRUE(WaitFile(dir + "/closed"));
  // The same object and DeviceID are used without reconnecting, which shows that a refusal for the
  // lock leaves the connection usable.
  EXPECT_TRUE(me.PrintXReport(id)) << me.GetAdditionalDescription();
  EXPECT_EQ(velkor::testing::WaitChild(holder), 0);
  EXPECT_TRUE(me.Close(id));
}

}  // namespace
