// Tills in processes of their own waiting for a register's lock through
// velhost's local endpoint: a holder that went silent loses the lock to the
// idle release although another till reads the status meanwhile, and a till
// that sells from a queue, taking the lock again right after each receipt,
// lets in the till that waits.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/Emulator.h"
#include "engine/FiscalPrinter.h"
#include "platform/com/RemoteClient.h"
#include "platform/testing/TestSupport.h"
#include "server/tests/VelhostProcess.h"
#include "server/tests/VelhostTestSupport.h"

namespace {

using velhosttest::TVelhostProcess;

// COM 3 through velhost's local endpoint (connection type 2), frame protocol 2.
void AimAtEndpoint(TFiscalPrinter& P) {
  P.ConnectionType = 2;
  P.Set_ComNumber(3);
  P.Set_ProtocolType(1);
  P.Set_BaudRate(6);
  P.Set_Timeout(1000);
  P.Set_ComputerName("");
}

// The marker file of a child once it has what it waits for.
bool WaitMarker(const std::string& Path) {
  for (int i = 0; i < 1000; ++i) {
    if (std::ifstream(Path).good()) return true;
    usleep(20000);
  }
  return false;
}

// Takes the lock, says so in a file and goes silent until it is killed.
VELKOR_CHILD(SilentLockHolder) {
  TFiscalPrinter p;
  AimAtEndpoint(p);
  if (p.LockPort() != 0) return 2;
  std::ofstream(args[0]) << getpid();
  for (;;) pause();
}

// A till selling from a queue: a receipt's worth of commands under the lock
// (a second), UnlockPort, and LockPortTimeout again at once, round after round.
VELKOR_CHILD(QueueTill) {
  TFiscalPrinter p;
  AimAtEndpoint(p);
  p.LockTimeout = 60000;
  for (int round = 0;; ++round) {
    if (p.LockPortTimeout() != 0) return 2;
    if (round == 0) std::ofstream(args[0]) << getpid();
    for (int i = 0; i < 10; ++i) {
      if (p.GetShortECRStatus() != 0) return 3;
      usleep(100000);
    }
    if (p.UnlockPort() != 0) return 4;
  }
}

class LockQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy: the normal build only";
    ASSERT_NO_FATAL_FAILURE(velhosttest::ServeComByVelhost(3, emu));
  }
  void Start(const std::vector<std::string>& Switches) {
    server.Start(Switches);
    ASSERT_TRUE(TVelhostProcess::WaitEndpoint(velkor::com::LocalEndpointPath("velhost")));
  }
  void TearDown() override {
    for (pid_t child : children) {
      kill(child, SIGKILL);
      velkor::testing::WaitChild(child);
    }
    if (server.Pid() > 0) {
      EXPECT_EQ(server.Stop(), 0);
    }
  }
  pid_t Child(const std::string& Name, const std::string& Marker) {
    const pid_t pid = velkor::testing::StartChild(Name, {Marker});
    children.push_back(pid);
    return pid;
  }

  velkor::emu::Emulator emu{2};
  TVelhostProcess server;
  std::vector<pid_t> children;
};

TEST_F(LockQueueTest, AHungHoldersLockGoesWhileAnotherTillReadsTheStatus) {
  Start({"-p1", "-a"});
  const std::string marker = velkor::testing::MakeTempDir("hung") + "/pid";
  const pid_t holder = Child("SilentLockHolder", marker);
  ASSERT_TRUE(WaitMarker(marker));
  kill(holder, SIGSTOP);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread poller([&] {
    TFiscalPrinter p;
    AimAtEndpoint(p);
    while (!done) {
      if (p.GetShortECRStatus() == 0) ++reads;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  TFiscalPrinter b;
  AimAtEndpoint(b);
  b.LockTimeout = 20000;
  EXPECT_EQ(b.LockPortTimeout(), 0) << b.ResultCodeDescription;
  done = true;
  poller.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(b.UnlockPort(), 0);
}

TEST_F(LockQueueTest, ATillSellingFromAQueueLetsInTheTillThatWaits) {
  Start({});
  const std::string marker = velkor::testing::MakeTempDir("queue") + "/pid";
  Child("QueueTill", marker);
  ASSERT_TRUE(WaitMarker(marker));
  TFiscalPrinter b;
  AimAtEndpoint(b);
  // Above the time a receipt of the other till takes, as the manual says.
  b.LockTimeout = 2500;
  for (int receipt = 0; receipt < 2; ++receipt) {
    SCOPED_TRACE(receipt);
    EXPECT_EQ(b.LockPortTimeout(), 0) << b.ResultCodeDescription;
    EXPECT_EQ(b.GetShortECRStatus(), 0) << b.ResultCodeDescription;
    EXPECT_EQ(b.UnlockPort(), 0);
  }
}

}  // namespace
