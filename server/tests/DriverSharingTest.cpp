// Two drivers in two processes share one emulated device through velhost,
// by connection type 1 (TCP on loopback) and type 2 (the local endpoint), in
// both frame protocols; the port lock between drivers; two drivers running
// the OFD exchange of one device; a server that asks for the shared secret
// outside TLS.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "emulator/Emulator.h"
#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorFNExchange.h"
#include "emulator/OFDServer.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/DriverTypes.h"
#include "foundation/ResultCodes.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/RemoteClient.h"
#include "platform/com/RemoteProtocol.h"
#include "platform/com/RemoteTransport.h"
#include "platform/paths/Paths.h"
#include "platform/testing/TestPeers.h"
#include "platform/testing/TestRelay.h"
#include "platform/testing/TestSupport.h"
#include "server/tests/VelhostProcess.h"
#include "server/tests/VelhostTestSupport.h"

namespace {

using velhosttest::TVelhostProcess;

// The engine set to reach COM 3 through velhost: type 1 on the TCP port,
// type 2 on this computer's local endpoint.
void Aim(TFiscalPrinter& P, int Type, int Protocol, int Port) {
  P.ConnectionType = Type;
  P.Set_ComNumber(3);
  P.Set_ProtocolType(Protocol == 2 ? 1 : 0);
  P.Set_BaudRate(6);
  P.Set_Timeout(1000);
  P.Set_UseIPAddress(Type == 1);
  P.Set_IPAddress("127.0.0.1");
  P.Set_ComputerName("");
  P.Set_TCPPort(Port);
}

// A driver of its own process sending one command again and again.
VELKOR_CHILD(DriverClient) {
  // args: type, protocol, port, what ("beep" or "status"), count
  TFiscalPrinter p;
  Aim(p, std::stoi(args[0]), std::stoi(args[1]), std::stoi(args[2]));
  if (p.Connect() != 0) return 2;
  for (int i = 0; i < std::stoi(args[4]); ++i) {
    const int32_t r = args[3] == "beep" ? p.Beep() : p.GetShortECRStatus();
    if (r != 0) return 3;
  }
  return 0;
}

// A driver that locks COM 3, says so in a file and waits to be killed.
VELKOR_CHILD(DriverLockHolder) {
  TFiscalPrinter p;
  Aim(p, std::stoi(args[0]), 2, std::stoi(args[1]));
  if (p.LockPort() != 0) return 2;
  std::ofstream(args[2]) << getpid();
  for (;;) pause();
}

class DriverSharingTest : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  void SetUp() override {
    if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy: the normal build only";
    ASSERT_NO_FATAL_FAILURE(velhosttest::ServeComByVelhost(3, emu));
    port = linktest::FreeTcpPort();
    serverArgs = {"-t" + std::to_string(port)};
    for (const std::string& a : Switches()) serverArgs.push_back(a);
    StartServer();
  }
  // Velhost with the fixture's switches; its TCP listener opens after the
  // local endpoint, and type 1 connects to that.
  void StartServer() {
    server.Start(serverArgs);
    ASSERT_TRUE(TVelhostProcess::WaitEndpoint(velkor::com::LocalEndpointPath("velhost")));
    ASSERT_TRUE(TVelhostProcess::WaitTcp(port));
  }
  void TearDown() override {
    if (server.Pid() > 0) {
      EXPECT_EQ(server.Stop(), 0);
    }
  }
  int Type() const { return std::get<0>(GetParam()); }
  int Protocol() const { return std::get<1>(GetParam()); }
  // Velhost's switches after its TCP port.
  virtual std::vector<std::string> Switches() const { return {}; }
  // A sale item of one at Price, and the close of the receipt paid in cash
  // (whole roubles).
  static int32_t Item(TFiscalPrinter& Till, const char* Name, double Price) {
    Till.CheckType = 1;
    Till.Department = 1;
    Till.Tax1 = 1;
    Till.PaymentTypeSign = 4;
    Till.PaymentItemSign = 1;
    Till.Quantity = 1;
    Till.Price = Price;
    Till.StringForPrinting = Name;
    return Till.FNOperation();
  }
  static int32_t Close(TFiscalPrinter& Till, int Paid) {
    Till.Summ1 = Paid * 10000;
    Till.StringForPrinting = "";
    return Till.FNCloseCheckEx();
  }

  velkor::emu::Emulator emu{std::get<1>(GetParam())};
  TVelhostProcess server;
  std::vector<std::string> serverArgs;
  int port = 0;
};

INSTANTIATE_TEST_SUITE_P(Roads, DriverSharingTest,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return "Type" + std::to_string(std::get<0>(info.param)) + "_Protocol" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST_P(DriverSharingTest, TwoDriversInTwoProcessesNeverInterleave) {
  const std::string count = "25";
  const std::vector<std::string> common = {std::to_string(Type()), std::to_string(Protocol()),
                                           std::to_string(port)};
  auto with = [&](const char* what) {
    auto a = common;
    a.push_back(what);
    a.push_back(count);
    return a;
  };
  pid_t a = velkor::testing::StartChild("DriverClient", with("beep"));
  pid_t b = velkor::testing::StartChild("DriverClient", with("status"));
  EXPECT_EQ(velkor::testing::WaitChild(a), 0);
  EXPECT_EQ(velkor::testing::WaitChild(b), 0);
  std::map<uint8_t, std::set<std::string>> forms;
  std::map<uint8_t, int> counts;
  for (const auto& c : emu.Device().Received()) {
    ASSERT_FALSE(c.empty());
    const auto code = static_cast<uint8_t>(c[0]);
    forms[code].insert(c);
    ++counts[code];
  }
  // Each command arrived whole: one form per code, the count of the sends.
  EXPECT_EQ(counts[0x13], 25);
  EXPECT_EQ(counts[0x10], 25);
  EXPECT_EQ(forms[0x13].size(), 1u);
  EXPECT_EQ(forms[0x10].size(), 1u);
  for (uint8_t code : {0x10, 0x13}) EXPECT_EQ(forms[code].begin()->size(), 5u) << int(code);
}

// The lock does not depend on the frame protocol: protocol 2 only.
class DriverLockTest : public DriverSharingTest {};

// The name of a test of both connection types over frame protocol 2.
std::string TypeName(const ::testing::TestParamInfo<std::tuple<int, int>>& Info) {
  return "Type" + std::to_string(std::get<0>(Info.param));
}

INSTANTIATE_TEST_SUITE_P(Roads, DriverLockTest,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(2)),
                         TypeName);

TEST_P(DriverLockTest, ALockBetweenDriversAndItsEndWithTheHolder) {
  TFiscalPrinter me;
  Aim(me, Type(), Protocol(), port);
  EXPECT_EQ(me.GetServerVersion(), "недоступна") << "nothing connected yet";
  const std::string marker = velkor::testing::MakeTempDir("lock") + "/pid";
  pid_t holder = velkor::testing::StartChild(
      "DriverLockHolder", {std::to_string(Type()), std::to_string(port), marker});
  for (int i = 0; i < 500 && !std::ifstream(marker).good(); ++i) usleep(20000);
  ASSERT_TRUE(std::ifstream(marker).good());
  EXPECT_EQ(me.LockPort(), -18);
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  EXPECT_EQ(me.ResultCodeDescription.rfind("Порт заблокирован " + std::string(host).substr(0, 15) +
                                               "." + std::to_string(holder) + ".'",
                                           0),
            0u)
      << me.ResultCodeDescription;
  EXPECT_EQ(me.UnlockPort(), -18);
  me.LockTimeout = 0;
  EXPECT_EQ(me.LockPortTimeout(), -18);
  EXPECT_FALSE(me.GetServerVersion().empty());
  EXPECT_NE(me.GetServerVersion(), "недоступна");
  kill(holder, SIGKILL);
  velkor::testing::WaitChild(holder);
  bool free = false;
  for (int i = 0; i < 250 && !free; ++i) {
    free = me.LockPort() == 0;
    if (!free) usleep(20000);
  }
  EXPECT_TRUE(free) << "the killed holder's lock went with its connection";
  EXPECT_EQ(me.AdminUnlockPort(), 0);
  // The log tells the killed client from one that said its Disconnect.
  me.Disconnect();
  EXPECT_EQ(server.Stop(), 0);
  const std::string log =
      velkor::testing::ReadWholeFile(GetCommonBrenvikPath() + "Logs/velhost.log");
  auto logged = [&log](const std::string& What, pid_t Pid) {
    const std::string line = ": " + What + " (pid " + std::to_string(Pid);
    return log.find(line + ",") != std::string::npos || log.find(line + ")") != std::string::npos;
  };
  EXPECT_TRUE(logged("gone without a Disconnect", holder)) << log;
  EXPECT_TRUE(logged("disconnected", getpid())) << log;
  EXPECT_EQ(log.find("the connection failed"), std::string::npos) << log;
}

// Two tills selling at once without the lock: the register has one receipt
// open at a time, and the commands of both go into it in the order they come.
TEST_P(DriverLockTest, TwoTillsWithoutTheLockSellIntoOneReceipt) {
  TFiscalPrinter a, b;
  for (TFiscalPrinter* till : {&a, &b}) {
    Aim(*till, Type(), Protocol(), port);
    ASSERT_EQ(till->Connect(), 0) << till->ResultCodeDescription;
  }
  EXPECT_EQ(Item(a, "TILL-A 1", 10), 0) << a.ResultCodeDescription;
  EXPECT_EQ(Item(b, "TILL-B 1", 20), 0) << b.ResultCodeDescription;
  EXPECT_EQ(Item(a, "TILL-A 2", 10), 0) << a.ResultCodeDescription;
  EXPECT_EQ(Item(b, "TILL-B 2", 20), 0) << b.ResultCodeDescription;
  // Till B's 40.00 does not cover the 60.00 of both; till A's 100.00 closes
  // the receipt with B's items in it, and B's close finds none open.
  EXPECT_EQ(Close(b, 40), 69) << b.ResultCodeDescription;
  EXPECT_EQ(Close(a, 100), 0) << a.ResultCodeDescription;
  EXPECT_EQ(a.Change, 40 * 10000);
  EXPECT_EQ(Close(b, 40), 85) << b.ResultCodeDescription;
}

// While till A holds the lock, till B, which takes none, reads the register
// but changes nothing: its item and close are refused with A named and go
// nowhere, and A's receipt holds A's items alone. Another port's
// administrative unlock leaves A's lock.
TEST_P(DriverLockTest, ATillWithoutTheLockOnlyReadsWhileAnotherHoldsIt) {
  TFiscalPrinter a, b;
  for (TFiscalPrinter* till : {&a, &b}) {
    Aim(*till, Type(), Protocol(), port);
    ASSERT_EQ(till->Connect(), 0) << till->ResultCodeDescription;
  }
  ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
  a.Set_ComNumber(5);
  EXPECT_EQ(a.AdminUnlockPort(), 0) << a.ResultCodeDescription;
  a.Set_ComNumber(3);
  EXPECT_TRUE(a.GetPortLocked()) << "another port's unlock";
  ASSERT_EQ(Item(a, "TILL-A 1", 10), 0) << a.ResultCodeDescription;
  EXPECT_EQ(Item(b, "TILL-B 1", 20), E_PORTLOCKED) << b.ResultCodeDescription;
  EXPECT_EQ(b.ResultCodeDescription.rfind("Порт заблокирован ", 0), 0u) << b.ResultCodeDescription;
  EXPECT_EQ(b.GetShortECRStatus(), 0) << b.ResultCodeDescription;
  EXPECT_EQ(b.FECRMode & 0x0F, 8) << "A's receipt open";
  EXPECT_EQ(Close(b, 100), E_PORTLOCKED) << b.ResultCodeDescription;
  ASSERT_EQ(Item(a, "TILL-A 2", 10), 0) << a.ResultCodeDescription;
  EXPECT_EQ(Close(a, 20), 0) << a.ResultCodeDescription;
  EXPECT_EQ(a.Change, 0) << "B's item in A's receipt";
  EXPECT_EQ(a.UnlockPort(), 0);
  // A free port serves B as before.
  EXPECT_EQ(Item(b, "TILL-B 1", 20), 0) << b.ResultCodeDescription;
  EXPECT_EQ(Close(b, 20), 0) << b.ResultCodeDescription;
}

// The register answers a close after more than the link's margin
// (TCPConnectionTimeout, here 1.5 s) and within the close's own time-out:
// the close answers 0, for the call waits both.
TEST_P(DriverLockTest, ACloseTheRegisterAnswersAfterTheLinksMarginAnswersZero) {
  using namespace std::chrono_literals;
  TFiscalPrinter a;
  Aim(a, Type(), Protocol(), port);
  ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
  ASSERT_EQ(Item(a, "TILL-A 1", 10), 0) << a.ResultCodeDescription;
  // Connected at the default margin: a loaded machine may take longer.
  a.Set_TCPConnectionTimeout(1500);
  auto& device = emu.Device();
  const auto own = device.OwnHandler(0xFF45);
  std::atomic<bool> slow{false};
  device.SetHandler(0xFF45, [&, own](const std::string& command, velkor::emu::DeviceState& s) {
    std::this_thread::sleep_for(3000ms);
    slow = true;
    return own(command, s);
  });
  EXPECT_EQ(Close(a, 10), 0) << a.ResultCodeDescription;
  EXPECT_TRUE(slow);
  EXPECT_EQ(a.UnlockPort(), 0);
}

// While till A holds the lock, till B's Disconnect and Connect (ClosePort,
// then OpenPort with its own speed and time-out) leave A's line as it is:
// open, in the middle of A's exchange too, at A's speed.
TEST_P(DriverLockTest, AnotherTillsOpenAndCloseLeaveTheHoldersLine) {
  using namespace std::chrono_literals;
  emu.SetSpeed(115200);  // the device answers at A's speed only
  TFiscalPrinter a, b;
  Aim(a, Type(), Protocol(), port);
  Aim(b, Type(), Protocol(), port);
  b.Set_BaudRate(1);
  b.Set_Timeout(1);
  ASSERT_EQ(a.Connect(), 0) << a.ResultCodeDescription;
  ASSERT_EQ(b.Connect(), 0) << b.ResultCodeDescription;
  ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
  // A's item waits in the device until B has closed.
  auto& device = emu.Device();
  const auto own = device.OwnHandler(0xFF46);
  std::promise<void> inside, go;
  std::shared_future<void> goes = go.get_future().share();
  std::atomic<bool> first{true};
  device.SetHandler(0xFF46,
                    [&, own, goes](const std::string& command, velkor::emu::DeviceState& st) {
                      if (first.exchange(false)) {
                        inside.set_value();
                        goes.wait_for(20s);
                      }
                      return own(command, st);
                    });
  auto item = std::async(std::launch::async, [&] { return Item(a, "TILL-A 1", 10); });
  ASSERT_EQ(inside.get_future().wait_for(20s), std::future_status::ready);
  b.Disconnect();
  go.set_value();
  EXPECT_EQ(item.get(), 0) << a.ResultCodeDescription;
  EXPECT_EQ(b.Connect(), 0) << b.ResultCodeDescription;
  b.Disconnect();
  ASSERT_EQ(Item(a, "TILL-A 2", 10), 0) << a.ResultCodeDescription;
  EXPECT_EQ(Close(a, 20), 0) << a.ResultCodeDescription;
  EXPECT_EQ(a.UnlockPort(), 0);
  EXPECT_EQ(emu.SpeedsSeen(), std::vector<uint32_t>{115200});
}

// A till whose link to velhost breaks or stalls while it sells. Velhost
// cancels the receipt of a client that went (-a -r), and the lock goes with
// the client's connection: the till must not go on as if it still had them.
class DriverLinkTest : public DriverSharingTest {
 protected:
  std::vector<std::string> Switches() const override { return {"-a", "-r"}; }
  void SetUp() override {
    DriverSharingTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    relay = std::make_unique<velkor::testing::TTestRelay>(port);
  }
  void TearDown() override {
    relay.reset();
    DriverSharingTest::TearDown();
  }
  // Till A's road: type 1 through the relay, type 2 on the local endpoint.
  void AimTill(TFiscalPrinter& P) {
    Aim(P, Type(), Protocol(), Type() == 1 ? relay->Port() : port);
  }
  // Velhost ends at once (its clients' connections with it) and starts again.
  void RestartServer() {
    server.Kill();
    StartServer();
  }
  // The receipts made on the paper from line From on: their lines from the
  // one after the previous receipt's change or cancel to their own change.
  std::vector<std::vector<std::string>> MadeReceipts(size_t From) {
    std::vector<std::vector<std::string>> made;
    std::vector<std::string> open;
    const std::vector<std::string> paper = emu.Device().State().cash.paper;
    for (size_t i = From; i < paper.size(); ++i) {
      open.push_back(paper[i]);
      if (paper[i].rfind("СДАЧА", 0) == 0) made.push_back(std::exchange(open, {}));
      if (paper[i] == "ЧЕК АННУЛИРОВАН") open.clear();
    }
    return made;
  }
  static bool Holds(const std::vector<std::string>& Receipt, const std::string& Text) {
    for (const std::string& l : Receipt)
      if (l.find(Text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<velkor::testing::TTestRelay> relay;
};

INSTANTIATE_TEST_SUITE_P(Roads, DriverLinkTest,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(2)),
                         TypeName);

// Till A's connection breaks with its lock held or its receipt open; till B
// takes the lock and sells; A goes on with its receipt. None of A's calls
// reaches the register (it would sell into B's receipt) and none answers 0,
// until A takes the lock again.
TEST_P(DriverLinkTest, ATillWhoseLinkBrokeWithItsLockOrReceiptSellsNothingUntilItLocksAgain) {
  using enginetest::WaitFor;
  using namespace std::chrono_literals;
  struct TBreak {
    const char* Name;
    bool Restart;  // velhost restarted, else the relay resets A's connection
    bool Locked;   // A held the lock, else only its receipt was open
  };
  std::vector<TBreak> breaks = {{"velhost restarted, A held the lock", true, true},
                                {"velhost restarted, A's receipt open", true, false}};
  if (Type() == 1) {
    breaks.push_back({"the connection reset, A held the lock", false, true});
    breaks.push_back({"the connection reset, A's receipt open", false, false});
  }
  for (const TBreak& c : breaks) {
    SCOPED_TRACE(c.Name);
    const size_t from = emu.Device().State().cash.paper.size();
    TFiscalPrinter a, b;
    AimTill(a);
    Aim(b, Type(), Protocol(), port);
    if (c.Locked) {
      ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
    }
    ASSERT_EQ(Item(a, "TILL-A 1", 10), 0) << a.ResultCodeDescription;
    if (c.Restart) {
      ASSERT_NO_FATAL_FAILURE(RestartServer());
    } else {
      relay->ResetAll();
    }
    ASSERT_TRUE(WaitFor([&] { return b.LockPort() == 0; }, 20s)) << b.ResultCodeDescription;
    ASSERT_EQ(b.GetShortECRStatus(), 0) << b.ResultCodeDescription;
    // A receipt velhost did not cancel is nobody's now.
    if ((b.FECRMode & 0x0F) == 8) {
      ASSERT_EQ(b.CancelCheck(), 0) << b.ResultCodeDescription;
    }
    ASSERT_EQ(Item(b, "TILL-B 1", 20), 0) << b.ResultCodeDescription;
    ASSERT_EQ(Item(b, "TILL-B 2", 20), 0) << b.ResultCodeDescription;

    EXPECT_EQ(Item(a, "TILL-A 2", 10), E_PORTLOCKED) << a.ResultCodeDescription;
    EXPECT_FALSE(a.GetPortLocked());
    EXPECT_EQ(Close(a, 20), E_PORTLOCKED) << a.ResultCodeDescription;
    EXPECT_EQ(Close(b, 40), 0) << b.ResultCodeDescription;
    EXPECT_EQ(b.Change, 0);
    EXPECT_EQ(b.UnlockPort(), 0);
    const auto made = MadeReceipts(from);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(Holds(made[0], "TILL-B 2"));
    EXPECT_FALSE(Holds(made[0], "TILL-A")) << "A's items in B's receipt";

    EXPECT_EQ(a.GetShortECRStatus(), E_PORTLOCKED);
    // Nor do its own Disconnect and Connect end it, on the free port too:
    // reads go, its items do not.
    a.Disconnect();
    EXPECT_EQ(a.Connect(), 0) << a.ResultCodeDescription;
    EXPECT_EQ(Item(a, "TILL-A 3", 10), E_PORTLOCKED) << a.ResultCodeDescription;
    EXPECT_NE(a.ResultCodeDescription.find("соединение с сервером прервалось"), std::string::npos)
        << a.ResultCodeDescription;
    // A's own lock again: its calls reach the register.
    EXPECT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
    EXPECT_TRUE(a.GetPortLocked());
    EXPECT_EQ(a.GetShortECRStatus(), 0) << a.ResultCodeDescription;
    EXPECT_EQ(a.UnlockPort(), 0);
  }
}

// Till A ends its own connection mid-receipt: its idle disconnect, its
// Disconnect and Connect, WaitConnection. Velhost cancels the receipt with
// the connection (-a -r): A's next item and close answer -18 until it locks
// again, and no close answers 0 for a receipt without A's first item.
TEST_P(DriverLinkTest, ATillThatEndsItsConnectionMidReceiptSellsNothingUntilItLocksAgain) {
  using enginetest::WaitFor;
  using namespace std::chrono_literals;
  for (const char* road : {"its idle disconnect", "its Disconnect and Connect", "WaitConnection"}) {
    SCOPED_TRACE(road);
    const std::string how = road;
    const size_t from = emu.Device().State().cash.paper.size();
    TFiscalPrinter a;
    AimTill(a);
    ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
    if (how == "its idle disconnect") {
      a.DisconnectOnIdle = true;
      a.DisconnectOnIdleTimeout = 1000;
    }
    ASSERT_EQ(Item(a, "TILL-A 1", 10), 0) << a.ResultCodeDescription;
    if (how == "its idle disconnect") {
      EXPECT_TRUE(WaitFor([&] { return !a.HasDriver(); }, 20s)) << "no idle disconnect";
      a.DisconnectOnIdle = false;
    } else if (how == "WaitConnection") {
      ASSERT_EQ(a.WaitConnection(), 0) << a.ResultCodeDescription;
    } else {
      a.Disconnect();
      ASSERT_EQ(a.Connect(), 0) << a.ResultCodeDescription;
    }
    // Velhost cancels it at the end of A's old connection.
    ASSERT_TRUE(WaitFor([&] { return (emu.Device().State().mode & 0x0F) != 8; }, 20s));
    EXPECT_EQ(Item(a, "TILL-A 2", 10), E_PORTLOCKED) << a.ResultCodeDescription;
    EXPECT_NE(a.ResultCodeDescription.find("заблокируйте порт снова"), std::string::npos)
        << a.ResultCodeDescription;
    EXPECT_EQ(Close(a, 10), E_PORTLOCKED) << a.ResultCodeDescription;
    EXPECT_FALSE(a.GetPortLocked());
    ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
    ASSERT_EQ(a.GetShortECRStatus(), 0) << a.ResultCodeDescription;
    EXPECT_NE(a.FECRMode & 0x0F, 8);
    ASSERT_EQ(Item(a, "TILL-A 3", 10), 0) << a.ResultCodeDescription;
    EXPECT_EQ(Close(a, 10), 0) << a.ResultCodeDescription;
    EXPECT_EQ(a.UnlockPort(), 0);
    const auto made = MadeReceipts(from);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(Holds(made[0], "TILL-A 3"));
    EXPECT_FALSE(Holds(made[0], "TILL-A 2")) << "a receipt without A's first item";
  }
}

// An OFD pass takes the port's lock for itself on type 2 (on type 1 the
// server's side runs the exchange, so that type has no case here).
class DriverLinkPassTest : public DriverLinkTest {};

INSTANTIATE_TEST_SUITE_P(Roads, DriverLinkPassTest, ::testing::Values(std::make_tuple(2, 2)),
                         TypeName);

// After the link broke with the caller's lock, a pass must not give the
// caller's commands their way back.
TEST_P(DriverLinkPassTest, AnOFDPassDoesNotTakeBackTheLockABrokenLinkLost) {
  TFiscalPrinter a;
  AimTill(a);
  a.Set_OFDEnabled(true);
  // Passes by hand only: the thread starts and ends at once.
  a.SetOFDThreadProc([](TNotifyThread&) {});
  ASSERT_EQ(a.Connect(), 0) << a.ResultCodeDescription;
  ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
  ASSERT_EQ(Item(a, "TILL-A 1", 10), 0) << a.ResultCodeDescription;
  ASSERT_NO_FATAL_FAILURE(RestartServer());
  a.OFDExchange();
  EXPECT_FALSE(a.GetPortLocked());
  EXPECT_EQ(Item(a, "TILL-A 2", 10), E_PORTLOCKED) << a.ResultCodeDescription;
  a.Disconnect();
}

// A connection that breaks while a till neither held the lock nor had a
// receipt open is made again on the next call, as before.
TEST_P(DriverLinkTest, ATillWithoutLockOrReceiptReconnectsByItself) {
  TFiscalPrinter a;
  AimTill(a);
  ASSERT_EQ(a.GetShortECRStatus(), 0) << a.ResultCodeDescription;
  if (Type() == 1) {
    relay->ResetAll();
  } else {
    ASSERT_NO_FATAL_FAILURE(RestartServer());
  }
  EXPECT_EQ(a.GetShortECRStatus(), 0) << a.ResultCodeDescription;
}

// The register takes the close and its answer never comes back (the
// connection closes after the request): the close answers -1, the doubt the
// recovery after a failed close knows, and not a refusal.
TEST_P(DriverLinkTest, ACloseWhoseAnswerNeverCameAnswersNoConnection) {
  TFiscalPrinter a;
  AimTill(a);
  ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
  ASSERT_EQ(Item(a, "TILL-A 1", 10), 0) << a.ResultCodeDescription;
  auto& device = emu.Device();
  const auto own = device.OwnHandler(0xFF45);
  const pid_t velhost = server.Pid();
  std::atomic<int> closes{0};
  device.SetHandler(0xFF45, [&, own](const std::string& command, velkor::emu::DeviceState& s) {
    std::string answer = own(command, s);
    if (++closes == 1) {
      if (Type() == 1)
        relay->Cut();
      else
        kill(velhost, SIGKILL);
    }
    return answer;
  });
  const size_t documents = device.State().fn.documents.size();
  EXPECT_EQ(Close(a, 10), E_NOHARDWARE) << a.ResultCodeDescription;
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(device.State().fn.documents.size(), documents + 1) << "the receipt is made";
  // The lock went with the connection.
  EXPECT_EQ(a.GetShortECRStatus(), E_PORTLOCKED) << a.ResultCodeDescription;
  if (Type() == 2) {
    server.Kill();
    ASSERT_NO_FATAL_FAILURE(StartServer());
  }
  relay->Heal();
  EXPECT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
  EXPECT_EQ(a.GetShortECRStatus(), 0) << a.ResultCodeDescription;
  EXPECT_EQ(a.UnlockPort(), 0);
}

// A line that stalls (no reset, nothing relayed: a pulled cable) while the
// till holds the lock. Stalled before a call, the call ends after the link's
// margin, nothing sent, the lock gone with the connection; stalled once the
// register has the close, the close ends after its own time-out and the
// margin with -1, the doubt. A connect over a stalled line ends too.
TEST_P(DriverLinkTest, OnAStalledLineEveryCallEnds) {
  using namespace std::chrono_literals;
  TFiscalPrinter a;
  AimTill(a);
  a.UseCommandTimeout = true;
  a.FCommandTimeout = 500;
  a.Set_TCPConnectionTimeout(1000);
  // The status read once: a second try would find the lock gone already.
  a.Set_CommandRetryCount(1);
  const pid_t velhost = server.Pid();
  auto stall = [&](bool On) {
    if (Type() == 1)
      relay->Stall(On);
    else
      kill(velhost, On ? SIGSTOP : SIGCONT);
  };
  // Each call on its own thread; one that has not ended after a minute is
  // let go by ending the stall, and fails the test.
  auto ended = [&](const std::function<int32_t()>& Call, int32_t& Result) {
    auto call = std::async(std::launch::async, Call);
    const bool done = call.wait_for(60s) == std::future_status::ready;
    if (!done) stall(false);
    Result = call.get();
    return done;
  };

  ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
  ASSERT_EQ(a.GetShortECRStatus(), 0) << a.ResultCodeDescription;
  stall(true);
  int32_t r = 0;
  EXPECT_TRUE(ended([&] { return a.GetShortECRStatus(); }, r));
  EXPECT_EQ(r, E_PORTLOCKED) << a.ResultCodeDescription;
  stall(false);
  EXPECT_FALSE(a.GetPortLocked());

  ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
  ASSERT_EQ(Item(a, "TILL-A 1", 10), 0) << a.ResultCodeDescription;
  auto& device = emu.Device();
  const auto own = device.OwnHandler(0xFF45);
  std::atomic<int> closes{0};
  device.SetHandler(0xFF45, [&, own](const std::string& command, velkor::emu::DeviceState& s) {
    std::string answer = own(command, s);
    if (++closes == 1) stall(true);
    return answer;
  });
  const size_t documents = device.State().fn.documents.size();
  EXPECT_TRUE(ended([&] { return Close(a, 10); }, r));
  EXPECT_EQ(r, E_NOHARDWARE) << a.ResultCodeDescription;
  stall(false);
  EXPECT_EQ(device.State().fn.documents.size(), documents + 1) << "the receipt is made";
  EXPECT_FALSE(a.GetPortLocked());
  EXPECT_EQ(a.GetShortECRStatus(), E_PORTLOCKED) << a.ResultCodeDescription;

  TFiscalPrinter c;
  AimTill(c);
  c.Set_TCPConnectionTimeout(1000);
  c.Set_CommandRetryCount(1);
  stall(true);
  EXPECT_TRUE(ended([&] { return c.Connect(); }, r));
  EXPECT_NE(r, 0);
  stall(false);
}

// The same with velhost's idle release (-p2 -a -r): the till that paused
// past the idle time is told its lock was taken back.
class DriverIdleTest : public DriverLinkTest {
 protected:
  std::vector<std::string> Switches() const override { return {"-p2", "-a", "-r"}; }
};

INSTANTIATE_TEST_SUITE_P(Roads, DriverIdleTest,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(2)),
                         TypeName);

// Till A pauses mid-receipt past the idle time; its receipt is cancelled and
// till B sells. A's next commands are refused, saying so, until it locks
// again or gives the lock up; its items, after its own UnlockPort,
// Disconnect and Connect too, until it locks again; B's receipt holds B's
// items alone.
TEST_P(DriverIdleTest, ATillWhoseLockTheIdleReleaseTookIsToldAtItsNextCommand) {
  using enginetest::WaitFor;
  using namespace std::chrono_literals;
  const size_t from = emu.Device().State().cash.paper.size();
  TFiscalPrinter a, b;
  AimTill(a);
  Aim(b, Type(), Protocol(), port);
  ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
  ASSERT_EQ(Item(a, "TILL-A 1", 10), 0) << a.ResultCodeDescription;
  ASSERT_TRUE(WaitFor([&] { return b.LockPort() == 0; }, 20s)) << b.ResultCodeDescription;
  ASSERT_EQ(b.GetShortECRStatus(), 0) << b.ResultCodeDescription;
  EXPECT_NE(b.FECRMode & 0x0F, 8) << "A's receipt left open";
  ASSERT_EQ(Item(b, "TILL-B 1", 20), 0) << b.ResultCodeDescription;
  const std::string told = "сервер снял блокировку";
  EXPECT_EQ(Item(a, "TILL-A 2", 10), E_PORTLOCKED) << a.ResultCodeDescription;
  EXPECT_NE(a.ResultCodeDescription.find(told), std::string::npos) << a.ResultCodeDescription;
  EXPECT_FALSE(a.GetPortLocked());
  EXPECT_EQ(a.GetShortECRStatus(), E_PORTLOCKED) << a.ResultCodeDescription;
  // Its own UnlockPort (refused: B holds the lock) gives the lock up: its
  // reads go again, its items of the receipt that went still do not.
  EXPECT_EQ(a.UnlockPort(), E_PORTLOCKED) << a.ResultCodeDescription;
  EXPECT_EQ(a.GetShortECRStatus(), 0) << a.ResultCodeDescription;
  EXPECT_EQ(Item(a, "TILL-A 3", 10), E_PORTLOCKED) << a.ResultCodeDescription;
  EXPECT_NE(a.ResultCodeDescription.find(told), std::string::npos) << a.ResultCodeDescription;
  a.Disconnect();
  EXPECT_EQ(a.Connect(), 0) << a.ResultCodeDescription;
  EXPECT_EQ(Item(a, "TILL-A 3", 10), E_PORTLOCKED) << a.ResultCodeDescription;
  EXPECT_NE(a.ResultCodeDescription.find(told), std::string::npos) << a.ResultCodeDescription;
  EXPECT_EQ(Close(b, 20), 0) << b.ResultCodeDescription;
  EXPECT_EQ(b.Change, 0);
  EXPECT_EQ(b.UnlockPort(), 0);
  const auto made = MadeReceipts(from);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(Holds(made[0], "TILL-B 1"));
  EXPECT_FALSE(Holds(made[0], "TILL-A")) << "A's items in B's receipt";
  // Its own lock again: it sells.
  EXPECT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
  EXPECT_EQ(a.GetShortECRStatus(), 0) << a.ResultCodeDescription;
  EXPECT_EQ(a.UnlockPort(), 0);
}

// A device slow to reply, for a till whose byte time-out is 1 ms: replies
// that come after their wait, answers that stop mid-frame. No command goes
// to the device twice: each receipt holds its one item once, and a close
// that answered 0 made its receipt.
class DriverSlowDeviceTest : public DriverLinkTest {};

INSTANTIATE_TEST_SUITE_P(Roads, DriverSlowDeviceTest,
                         ::testing::Values(std::make_tuple(1, 1), std::make_tuple(1, 2)),
                         [](const auto& info) {
                           return "Protocol" + std::to_string(std::get<1>(info.param));
                         });

TEST_P(DriverSlowDeviceTest, ATillWithAOneMillisecondTimeoutSellsEachItemOnce) {
  const size_t from = emu.Device().State().cash.paper.size();
  TFiscalPrinter a;
  AimTill(a);
  a.Set_Timeout(1);
  ASSERT_EQ(a.LockPort(), 0) << a.ResultCodeDescription;
  const std::vector<std::function<void()>> faults = {
      [] {},  // the time-out alone: the line's own delays
      [&] { emu.DelayNextHandshakes(2, 3); },
      [] {},
      [&] { emu.StallNextAnswer(4, 30); },
      [&] { Protocol() == 2 ? emu.WrongFrameNumberNext(1) : emu.DelayNextHandshakes(1, 30); },
  };
  constexpr int kReceipts = 10;
  std::set<std::string> closed;
  for (int i = 0; i < kReceipts; ++i) {
    const std::string name = "SLOW-" + std::to_string(i) + ";";
    faults[i % faults.size()]();
    const int32_t sold = Item(a, name.c_str(), 10);
    EXPECT_LE(sold, 0) << a.ResultCodeDescription;
    faults[(i + 1) % faults.size()]();
    // After an item that failed the receipt holds it or not: no close.
    const int32_t r = sold == 0 ? Close(a, 10) : sold;
    EXPECT_LE(r, 0) << a.ResultCodeDescription;
    if (r == 0) closed.insert(name);
    // A call that failed may have left its receipt open: cancelled for the
    // next, once the link answers again.
    for (int tries = 0; (sold != 0 || r != 0) && tries < 20 && a.CancelCheck() < 0; ++tries) {
    }
  }
  EXPECT_EQ(a.UnlockPort(), 0);
  std::set<std::string> made;
  for (const auto& receipt : MadeReceipts(from)) {
    int items = 0;
    std::string which;
    for (const std::string& line : receipt)
      if (line.rfind("SLOW-", 0) == 0) {
        ++items;
        which = line;
      }
    EXPECT_EQ(items, 1) << ::testing::PrintToString(receipt);
    made.insert(which);
  }
  for (const std::string& name : closed) EXPECT_TRUE(made.count(name)) << name;
  EXPECT_GE(closed.size(), 1u) << "a till that sells nothing proves nothing";
}

// Two objects of one process on one device through velhost, both with the
// OFD exchange on: a pass has the device from the read of a message to the
// writing of its ticket, so the other's pass reads nothing meanwhile and
// each document reaches the OFD once. The stand-in holds its answer to keep
// the first pass's window open; its callers' port locks stay their own.
class SharedOFDExchangeTest : public DriverSharingTest {
 protected:
  static constexpr int kDocuments = 5;
  void SetUp() override {
    DriverSharingTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ofdPort = ofd.Start();
    emu.Device().WithState([&](velkor::emu::DeviceState& s) {
      velkor::emu::PointOFDAt(s, ofdPort);
      for (int i = 0; i < kDocuments; ++i)
        velkor::emu::FormFNDocument(s, velkor::emu::kDocReceipt, std::string(6, '\1'),
                                    velkor::emu::FNTlv(1020, "\x10"));
    });
    for (TFiscalPrinter* p : {&a, &b}) {
      Aim(*p, Type(), Protocol(), port);
      p->OFDReadTimeout = 5000;
      p->Set_OFDEnabled(true);
      // Passes by hand first: the thread starts and ends at once.
      p->SetOFDThreadProc([](TNotifyThread&) {});
      ASSERT_EQ(p->Connect(), 0) << p->ResultCodeDescription;
    }
  }
  void TearDown() override {
    a.Disconnect();
    b.Disconnect();
    ofd.Stop();
    DriverSharingTest::TearDown();
  }
  // The FN's messages not yet confirmed, as the driver reads them.
  int Unsent() {
    EXPECT_EQ(a.FNGetInfoExchangeStatus(), 0) << a.ResultCodeDescription;
    return a.MessageCount;
  }
  bool DeviceGot(uint16_t Code) {
    for (const auto& c : emu.Device().Received())
      if (velkor::emu::EmulatorDevice::CodeOf(c) == Code) return true;
    return false;
  }

  velkor::emu::OFDServer ofd;
  uint16_t ofdPort = 0;
  TFiscalPrinter a;
  TFiscalPrinter b;
};

INSTANTIATE_TEST_SUITE_P(Roads, SharedOFDExchangeTest, ::testing::Values(std::make_tuple(2, 2)),
                         [](const auto&) { return std::string("Type2"); });

TEST_P(SharedOFDExchangeTest, OnePassAtATimeAndEachDocumentReachesTheOFDOnce) {
  using enginetest::WaitFor;
  using namespace std::chrono_literals;
  // A's own lock outlives a pass of its own: B is kept off the port after it.
  ASSERT_EQ(a.LockPort(), 0);
  EXPECT_EQ(a.OFDExchange(), 0);
  ASSERT_TRUE(ofd.WaitMessages(1, 10000));
  EXPECT_EQ(b.LockPort(), -18);
  ASSERT_EQ(a.UnlockPort(), 0);

  // A's pass waits for the OFD's answer to the next message.
  ofd.HoldAnswers(true);
  std::thread pass([&] { a.OFDExchange(); });
  ASSERT_TRUE(WaitFor([&] { return ofd.Holding(); }, 20s));
  emu.Device().ClearReceived();
  EXPECT_EQ(b.OFDExchange(), 0);
  EXPECT_FALSE(DeviceGot(0xFF30)) << "B's pass read the message A's pass has out";
  // B's commands still go through, its lock waits; A's own lock and unlock
  // leave the port to the pass until its ticket.
  EXPECT_EQ(b.GetShortECRStatus(), 0) << b.ResultCodeDescription;
  EXPECT_EQ(b.LockPort(), -18);
  EXPECT_EQ(a.LockPort(), 0);
  EXPECT_EQ(a.UnlockPort(), 0);
  EXPECT_EQ(b.LockPort(), -18);
  ofd.HoldAnswers(false);
  ofd.ReleaseAnswer();
  pass.join();
  EXPECT_EQ(b.LockPort(), 0) << "the port given back with the ticket";
  EXPECT_EQ(b.UnlockPort(), 0);
  EXPECT_EQ(Unsent(), kDocuments - 2);

  // The rest with both threads running against a slow OFD.
  velkor::emu::OFDServer::Behaviour slow;
  slow.delayMs = 200;
  ofd.SetBehaviour(slow);
  for (TFiscalPrinter* p : {&a, &b}) {
    // The thread by hand ended at once: a new connection starts the real one.
    p->Disconnect();
    p->SetOFDThreadProc([p](TNotifyThread& Thread) { p->OFDThreadProc(Thread); });
    p->OFDPollPeriod = 1;
    ASSERT_EQ(p->Connect(), 0) << p->ResultCodeDescription;
    ASSERT_TRUE(p->GetOFDStarted());
  }
  EXPECT_TRUE(WaitFor([&] { return Unsent() == 0; }, 60s));
  a.Disconnect();
  b.Disconnect();
  const std::vector<std::string> sent = ofd.Messages();
  EXPECT_EQ(sent.size(), static_cast<size_t>(kDocuments));
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size());
}

// The same with Velhost's idle release on (AutoPortClose, 1 s) and an OFD
// slower than that: the idle tick leaves the lock of a pass waiting for the
// OFD's answer, or the other object's pass sends the same message again.
class SharedOFDIdleTest : public SharedOFDExchangeTest {
 protected:
  std::vector<std::string> Switches() const override { return {"-p1", "-a"}; }
};

INSTANTIATE_TEST_SUITE_P(Roads, SharedOFDIdleTest, ::testing::Values(std::make_tuple(2, 2)),
                         [](const auto&) { return std::string("Type2"); });

TEST_P(SharedOFDIdleTest, TheIdleReleaseLeavesAPassWaitingForTheOFDItsLock) {
  using enginetest::WaitFor;
  using namespace std::chrono_literals;
  const std::string log = GetCommonBrenvikPath() + "Logs/velhost.log";
  ofd.HoldAnswers(true);
  std::thread pass([&] { a.OFDExchange(); });
  ASSERT_TRUE(WaitFor([&] { return ofd.Holding(); }, 20s));
  const bool ticked = WaitFor(
      [&] {
        return velkor::testing::ReadWholeFile(log).find(": idle, the lock of client") !=
               std::string::npos;
      },
      20s);
  emu.Device().ClearReceived();
  EXPECT_EQ(b.OFDExchange(), 0);
  EXPECT_FALSE(DeviceGot(0xFF30)) << "B's pass read the message A's pass has out";
  EXPECT_EQ(b.LockPort(), -18);
  ofd.HoldAnswers(false);
  ofd.ReleaseAnswer();
  pass.join();
  EXPECT_TRUE(ticked) << velkor::testing::ReadWholeFile(log);
  EXPECT_EQ(Unsent(), kDocuments - 1);
  EXPECT_EQ(ofd.Messages().size(), 1u);
}

// A server of plain TCP that asks every client for the answer to its
// challenge and keeps the types of the messages that follow.
class TAskingServer {
 public:
  TAskingServer() {
    FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(FListener, 8);
    socklen_t len = sizeof(a);
    getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Run(); });
  }
  ~TAskingServer() {
    FStop = true;
    FThread.join();
    close(FListener);
  }
  int Port() const { return FPort; }
  int Hellos() const { return FHellos; }
  std::vector<uint8_t> Types() const {
    std::lock_guard lock(FMutex);
    return FTypes;
  }

 private:
  void Run() {
    namespace remote = velkor::com::remote;
    while (!FStop) {
      pollfd p{FListener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      remote::TSocketStream s(accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC));
      try {
        char magic[4];
        remote::TMessage m;
        if (!remote::ReadExact(s, magic, 4, remote::DeadlineAfter(5000)) ||
            !remote::ReadMessage(s, m, remote::DeadlineAfter(5000)))
          continue;
        ++FHellos;
        remote::TWriter w;
        w.I32(S_OK);
        w.Str("");
        w.U32(remote::kProtocolVersion);
        w.U32(remote::kHelloAuthRequired);
        w.Raw(std::string(remote::kChallengeSize, 'c'));
        remote::WriteMessage(s, remote::kHello | remote::kReplyBit, w.Data());
        while (remote::ReadMessage(s, m, remote::DeadlineAfter(5000))) {
          std::lock_guard lock(FMutex);
          FTypes.push_back(m.Type);
        }
      } catch (const std::exception&) {
        // the client went
      }
    }
  }
  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FHellos{0};
  mutable std::mutex FMutex;
  std::vector<uint8_t> FTypes;
  std::thread FThread;
};

TEST(DriverSecret, NoAnswerToTheChallengeOutsideTls) {
  // The driver has a secret it would answer with.
  velkor::paths::EnsureDir(velkor::paths::UserHiveDir(), 0700);
  const std::string secret = velkor::com::UserSecretFile();
  std::ofstream(secret) << "s3cret\n";
  chmod(secret.c_str(), 0600);
  TAskingServer asking;
  TFiscalPrinter p;
  Aim(p, 1, 2, asking.Port());
  EXPECT_EQ(p.Connect(), -16) << p.ResultCodeDescription;
  p.Disconnect();
  EXPECT_GE(asking.Hellos(), 1);
  for (uint8_t type : asking.Types()) EXPECT_NE(type, velkor::com::remote::kAuth);
}

}  // namespace
