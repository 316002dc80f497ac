// Clients in other processes share one emulated device through velhost,
// started as a child of the test, over TCP on loopback and over the local
// endpoint, in both frame protocols.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "platform/com/ErrorInfo.h"
#include "platform/com/RemoteClient.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "server/TCPServer.h"
#include "server/tests/VelhostProcess.h"
#include "server/tests/VelhostTestSupport.h"

namespace {

using namespace velhosttest;
using velkor::com::TLateBound;
using velkor::com::TRemoteConnectOptions;

// Runs velhost as a real child process and judges it from outside: by the exit statuses of client
// processes, by the frames the emulator logged and by the settings left in the registry. The
// fixture maps COM 3 to an emulator pty, starts velhost and waits for its local endpoint. A road
// string then travels through Where() to the child clients, which turn it into connect options in
// Road() and an object in Reach(). The VelhostStart tests need no emulator and cover a start that
// fails and a start made by COM activation.
std::string LastErrorText() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return {};
  std::string text;
  info->GetDescription(&text);
  return text;
}

// How a client reaches the server: "tcp:<port>" or "local".
TRemoteConnectOptions Road(const std::string& Where) {
  TRemoteConnectOptions o;
  if (Where == "local") {
    o.LocalEndpoint = VelhostEndpointPath();
  } else {
    o.Host = "127.0.0.1";
    // "tcp:" is four characters, so "tcp:40123" gives port 40123.
    o.Port = std::stoi(Where.substr(4));
  }
  o.ConnectTimeoutMs = 5000;
  return o;
}

// A failed connection comes back as an empty pointer, so callers test the object; the HRESULT is
// passed on when asked for.
ComPtr<IDispatch> Reach(const std::string& Where, HRESULT* Result = nullptr) {
  ComPtr<IDispatch> object;
  HRESULT hr = velkor::com::RemoteCreateInstance(Road(Where), CLSID_Velhost,
                                                 object.ReleaseAndGetAddressOf());
  if (Result) *Result = hr;
  return object;
}

int Int(TLateBound& O, const std::string& Name, std::vector<OleVariant> Args = {}) {
  return O.Call(Name, std::move(Args)).AsInteger();
}

// A client of its own process: connects with its names, opens COM 3 and sends
// one command Count times, each answer checked.
VELKOR_CHILD(SharingClient) {
  // args: road, protocol type, command hex, count, pid reported
  ComPtr<IDispatch> object = Reach(args[0]);
  // Each step that fails has its own exit status, from 2 to 5, so the number WaitChild returns in
  // the test tells which step it was.
  if (!object) return 2;
  TLateBound o(object);
  if (Int(o, "Connect", {OleVariant(std::stoi(args[4])), OleVariant("app"), OleVariant("PC")}))
    return 3;
  o.Set("ProtocolType", OleVariant(std::stoi(args[1])));
  if (Int(o, "OpenPort", {OleVariant(3), OleVariant(6), OleVariant(1000)})) return 4;
  // An answer has to begin with the command's own first byte and a zero byte: for "111E000000" the
  // prefix is "1100".
  const std::string code = args[2].substr(0, 2) + "00";
  for (int i = 0; i < std::stoi(args[3]); ++i) {
    // Starts at -1, so a call that never fills the out argument counts as a failure.
    int32_t result = -1;
    const std::string answer = o.Call("SendData", {OleVariant(3000), OleVariant(args[2]),
                                                   OleVariant::ByRef(VT_I4, &result)})
                                   .AsString();
    // rfind from position 0 is a prefix test; the rest of the answer is not compared.
    if (result != 0 || answer.rfind(code, 0) != 0) return 5;
  }
  return 0;
}

// Locks COM 3, says so in a file, and waits to be killed.
VELKOR_CHILD(LockHolder) {
  ComPtr<IDispatch> object = Reach(args[0]);
  if (!object) return 2;
  TLateBound o(object);
  // These three values come back in the refusal text that the waiting client reads: PC.4242.'app'.
  Int(o, "Connect", {OleVariant(4242), OleVariant("app"), OleVariant("PC")});
  if (Int(o, "LockPort", {OleVariant(3)}) != 0) return 3;
  // Written after LockPort succeeded, so once the test sees the file the lock is already held.
  std::ofstream(args[1]) << "locked";
  // The object must stay alive to keep the lock. Only a signal ends this process, so no destructor
  // releases anything.
  for (;;) pause();
}

// The parameter is the emulator's protocol, 1 or 2, and the road. The emulator is declared before
// the server, so it is destroyed after it and the pty outlives the process using it.
class SharingTest : public ::testing::TestWithParam<std::tuple<int, std::string>> {
 protected:
  void SetUp() override {
    linktest::ClearComMap();
    MapCom(3, emu.StartPty());
    tcpPort = linktest::FreeTcpPort();
    server.Start({"-t" + std::to_string(tcpPort)});
    ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
  }
  void TearDown() override {
    if (server.Pid() > 0) {
      // Stop() returns 128 plus the signal number for a process the signal killed, 143 for
      // SIGTERM, and -1 for one still running, so 0 means velhost handled the signal and exited by
      // itself.
      EXPECT_EQ(server.Stop(), 0) << "SIGTERM ends it with status 0";
    }
  }
  int Protocol() const { return std::get<0>(GetParam()); }
  std::string Where() const {
    return std::get<1>(GetParam()) == "tcp" ? "tcp:" + std::to_string(tcpPort) : "local";
  }
  // The server's ProtocolType is one less than the emulator's number: 2 becomes "1" and 1 becomes
  // "0".
  std::string ProtocolType() const { return Protocol() == 2 ? "1" : "0"; }

  velkor::emu::Emulator emu{std::get<0>(GetParam())};
  TVelhostProcess server;
  int tcpPort = 0;
};

// Two protocols by two roads make four runs, named like Protocol1_tcp.
INSTANTIATE_TEST_SUITE_P(Roads, SharingTest,
                         ::testing::Combine(::testing::Values(1, 2),
                                            ::testing::Values("tcp", "local")),
                         [](const auto& info) {
                           return "Protocol" + std::to_string(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param);
                         });

TEST_P(SharingTest, TwoClientsInTwoProcessesNeverInterleave) {
  const int count = 40;
  // The commands differ in their first byte, so the device's log shows which client sent which
  // frame.
  const std::string status = "111E000000", shortStatus = "101E000000";
  // Both children are started before either is waited for, so that their commands compete for the
  // port.
  pid_t a = velkor::testing::StartChild(
      "SharingClient", {Where(), ProtocolType(), status, std::to_string(count), "101"});
  pid_t b = velkor::testing::StartChild(
      "SharingClient", {Where(), ProtocolType(), shortStatus, std::to_string(count), "102"});
  EXPECT_EQ(velkor::testing::WaitChild(a), 0);
  EXPECT_EQ(velkor::testing::WaitChild(b), 0);
  std::map<std::string, int> seen;
  for (const auto& c : emu.Device().Received()) ++seen[DataToHex(c)];
  // Comparing the whole map also catches extras: a torn or merged frame would add a key, and a
  // repeated command would push a count above 40.
  EXPECT_EQ(seen, (std::map<std::string, int>{{status, count}, {shortStatus, count}}))
      << "every command whole, none interleaved";
}

TEST_P(SharingTest, ALockDiesWithItsHolderProcess) {
  const std::string marker = velkor::testing::MakeTempDir("lock") + "/locked";
  pid_t holder = velkor::testing::StartChild("LockHolder", {Where(), marker});
  ASSERT_TRUE(PumpUntil([&] { return std::ifstream(marker).good(); }, 10000));
  ComPtr<IDispatch> object = Reach(Where());
  ASSERT_TRUE(object) << LastErrorText();
  TLateBound me(object);
  Int(me, "Connect", {OleVariant(7), OleVariant("me"), OleVariant("PC2")});
  EXPECT_EQ(Int(me, "LockPort", {OleVariant(3)}), -18);
  EXPECT_EQ(me.Get("ResultDescription").AsString(), "Порт заблокирован PC.4242.'app'");
  // A client that does not hold the lock cannot release it and gets the same code as for locking.
  EXPECT_EQ(Int(me, "UnlockPort"), -18);
  // SIGKILL leaves the holder no chance to unlock or disconnect, so the lock can be freed only by
  // the server noticing the lost connection.
  kill(holder, SIGKILL);
  velkor::testing::WaitChild(holder);
  // The server learns of the death a little later, so the lock is retried for up to 10 s; the call
  // that succeeds leaves COM 3 locked by this client.
  EXPECT_TRUE(PumpUntil([&] { return Int(me, "LockPort", {OleVariant(3)}) == 0; }, 10000))
      << "the holder's object went with its connection";
  // The administrator's unlock from this computer.
  EXPECT_EQ(Int(me, "AdminUnlockPort", {OleVariant(3)}), 0);
  EXPECT_EQ(Int(me, "AdminUnlockPorts"), 0);
}

TEST(VelhostStart, APortInUseEndsTheHeadlessStartWithStatus1) {
  // Cleared first, so that a key found at the end could only come from this start.
  TRegistry(HKEY_CURRENT_USER).DeleteKey(kServerSettingsKey);
  const int port = linktest::FreeTcpPort();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  const std::string err = velkor::testing::MakeTempDir("err") + "/stderr";
  TVelhostProcess p;
  p.Start({"-t" + std::to_string(port)}, err);
  // A velhost that kept running would give -1 here, not 1.
  EXPECT_EQ(p.Wait(10000), 1);
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(std::to_string(port)), std::string::npos) << text.str();
  close(fd);
  // Nothing was stored by the failed start.
  TRegistry reg(HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.KeyExists(kServerSettingsKey));
}

// Any velhost processes of this test's root: a detached one is not our child.
std::vector<pid_t> VelhostsOfThisRoot() {
  std::vector<pid_t> out;
  // The whole variable is compared, so velhost processes under another root, even one with a
  // longer name, are left alone.
  const std::string mark = "VELKOR_ROOT=" + velkor::testing::Root();
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmd(e.path() / "cmdline");
    std::string exe;
    // Arguments in cmdline are separated by NUL, so this reads the program's path alone. A process
    // that has gone meanwhile leaves it empty and is skipped.
    std::getline(cmd, exe, '\0');
    if (exe.find("velhost") == std::string::npos) continue;
    std::ifstream env(e.path() / "environ");
    for (std::string v; std::getline(env, v, '\0');)
      if (v == mark) out.push_back(std::stoi(name));
  }
  return out;
}

TEST(VelhostStart, StartedByCoCreateInstanceKeepsTheStoredSettingsAndEndsAfterItsLastClient) {
  ASSERT_EQ(TVelhostProcess::Run({"-RegServerPerUser"}), 0);
  TServerSettings stored;
  stored.AutoPortClose = true;
  stored.CloseTimeout = 3000;
  stored.TCPPort = 2300;
  WriteServerSettings(stored);
  // Its destructor also runs when an ASSERT leaves the test early. The velhost started by COM has
  // no TVelhostProcess to kill it.
  struct TKillLeft {
    ~TKillLeft() {
      for (pid_t p : VelhostsOfThisRoot()) kill(p, SIGKILL);
    }
  } killLeft;
  {
    // The inner block releases this object, the last client, before the wait for the process to
    // end.
    ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(CLSID_Velhost, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               object.PutVoid()),
              S_OK)
        << LastErrorText();
    TLateBound o(object);
    EXPECT_FALSE(o.Get("FileVersion").AsString().empty());
    EXPECT_EQ(VelhostsOfThisRoot().size(), 1u);
    TServerSettings now;
    ReadServerSettings(now);
    EXPECT_EQ(now, stored) << "the COM start wrote no defaults over the stored values";
  }
  EXPECT_TRUE(PumpUntil([] { return VelhostsOfThisRoot().empty(); }, 10000))
      << "it ends after its last client";
}

}  // namespace
