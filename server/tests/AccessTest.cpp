// Who may reach velhost: the access values of its key handed to its
// listener, a peer from another computer (in a network namespace the test
// makes) with and without TLS and the secret, and the administrative unlock
// refused to it; a user of this computer on loopback TCP, connections that
// never create their object, and calls that come before one.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/FiscalPrinter.h"
#include "foundation/DriverTypes.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/HResult.h"
#include "platform/com/RemoteClient.h"
#include "platform/com/RemoteProtocol.h"
#include "platform/com/RemoteTransport.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/paths/Paths.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "server/TCPServer.h"
#include "server/tests/VelhostProcess.h"
#include "server/tests/VelhostTestSupport.h"

namespace {

using namespace velhosttest;
using velkor::com::TLateBound;
using velkor::com::TRemoteConnectOptions;
namespace remote = velkor::com::remote;

std::string ErrorText() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return {};
  std::string text;
  info->GetDescription(&text);
  return text;
}

ComPtr<IDispatch> Reach(const TRemoteConnectOptions& O, REFCLSID Clsid = CLSID_Velhost) {
  ComPtr<IDispatch> object;
  velkor::com::RemoteCreateInstance(O, Clsid, object.ReleaseAndGetAddressOf());
  return object;
}

void StoreAccess(const std::vector<std::pair<const char*, std::string>>& Values) {
  TRegistry reg(HKEY_CURRENT_USER);
  reg.DeleteKey(kServerSettingsKey);
  ASSERT_TRUE(reg.OpenKey(kServerSettingsKey, true));
  for (const auto& [name, value] : Values) reg.WriteString(name, value);
}

// The shared secret in a file of Dir that only its owner reads.
std::string WriteSecret(const std::string& Dir) {
  const std::string secret = Dir + "/secret";
  std::ofstream(secret) << "s3cret\n";
  chmod(secret.c_str(), 0600);
  return secret;
}

bool MakeCertificate(const std::string& Dir, std::string& Cert, std::string& Key) {
  Cert = Dir + "/cert.pem";
  Key = Dir + "/key.pem";
  velkor::process::TRunOptions o;
  o.TimeoutMs = 20000;
  auto r = velkor::process::Run(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", Key, "-out", Cert, "-days", "2", "-subj", "/CN=velhost-test", "-addext",
       "subjectAltName=IP:127.0.0.1,IP:192.0.2.1"},
      o);
  chmod(Key.c_str(), 0600);
  return r.Succeeded();
}

// Runs Body on a thread in a network namespace of its own where 192.0.2.1 is
// an address of this host; false when the namespace cannot be made.
bool InNetworkNamespace(const std::function<void()>& Body) {
  bool made = false;
  auto run = [](std::vector<std::string> cmd) { return velkor::process::Run(cmd).Succeeded(); };
  std::thread t([&] {
    if (unshare(CLONE_NEWNET) != 0 || !run({"ip", "link", "set", "lo", "up"})) return;
    const bool dummy = run({"ip", "link", "add", "vk0", "type", "dummy"}) &&
                       run({"ip", "addr", "add", "192.0.2.1/24", "dev", "vk0"}) &&
                       run({"ip", "link", "set", "vk0", "up"});
    if (!dummy && !run({"ip", "addr", "add", "192.0.2.1/24", "dev", "lo"})) return;
    made = true;
    Body();
  });
  t.join();
  return made;
}

TEST(VelhostAccess, ARemotePeerNeedsTlsAndTheSecretAndMayNotUnlockForOthers) {
  const std::string dir = velkor::testing::MakeTempDir("access");
  std::string cert, key;
  if (!MakeCertificate(dir, cert, key)) GTEST_SKIP() << "openssl cannot make a certificate";
  const std::string secret = WriteSecret(dir);
  velkor::emu::Emulator emu(2);
  linktest::ClearComMap();
  MapCom(3, emu.StartPty());

  struct TCase {
    const char* Name;
    const char* Allowed;
    bool Tls;
    const char* Secret;
    bool Admitted;
  };
  const std::vector<TCase> cases = {
      {"TLS and the secret", "192.0.2.0/24", true, "s3cret", true},
      {"plain TCP", "192.0.2.0/24", false, "s3cret", false},
      {"TLS without the secret", "192.0.2.0/24", true, "", false},
      {"outside AllowedPeers", "198.51.100.0/24", true, "s3cret", false},
  };
  const bool made = InNetworkNamespace([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Name);
      StoreAccess({{"ListenAddress", "192.0.2.1"},
                   {"AllowedPeers", c.Allowed},
                   {"CertFile", cert},
                   {"KeyFile", key},
                   {"SecretFile", secret}});
      TVelhostProcess server;
      server.Start({"-t2211"});
      ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
      TRemoteConnectOptions o;
      o.Host = "192.0.2.1";
      o.Port = 2211;
      o.Tls = c.Tls;
      o.CAPath = cert;
      o.Secret = c.Secret;
      ComPtr<IDispatch> object;
      for (int i = 0; i < 50 && !object; ++i) {
        object = Reach(o);
        if (!object && !c.Admitted) break;
        if (!object) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(bool(object), c.Admitted) << ErrorText();
      if (object) {
        TLateBound remote(object);
        EXPECT_EQ(remote.Call("Connect", {OleVariant(9), OleVariant("far"), OleVariant("FAR")})
                      .AsInteger(),
                  0);
        EXPECT_EQ(remote.Call("LockPort", {OleVariant(3)}).AsInteger(), 0);
        for (const char* member : {"AdminUnlockPort", "AdminUnlockPorts"}) {
          SCOPED_TRACE(member);
          try {
            if (std::string(member) == "AdminUnlockPort")
              remote.Call(member, {OleVariant(3)});
            else
              remote.Call(member);
            ADD_FAILURE() << "the remote peer unlocked";
          } catch (const EOleSysError& e) {
            EXPECT_EQ(e.ErrorCode, E_ACCESSDENIED);
          }
        }
        // A client of this computer keeps the administrator's unlock.
        TRemoteConnectOptions local;
        local.LocalEndpoint = VelhostEndpointPath();
        ComPtr<IDispatch> near = Reach(local);
        ASSERT_TRUE(near) << ErrorText();
        TLateBound mine(near);
        EXPECT_EQ(mine.Call("LockPort", {OleVariant(3)}).AsInteger(), -18);
        EXPECT_EQ(mine.Call("AdminUnlockPort", {OleVariant(3)}).AsInteger(), 0);
        EXPECT_EQ(mine.Call("LockPort", {OleVariant(3)}).AsInteger(), 0);
      }
      EXPECT_EQ(server.Stop(), 0);
    }
  });
  if (!made) GTEST_SKIP() << "no network namespace can be made here";
}

// A plain TCP connection to Address:Port; -1 when it fails.
int RawConnectTo(const char* Address, int Port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, Address, &a.sin_addr);
  a.sin_port = htons(static_cast<uint16_t>(Port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  close(fd);
  return -1;
}

// A driver that another computer's velhost does not admit hears why: plain
// TCP where TLS is wanted, a secret file others may read where the secret is.
TEST(VelhostAccess, ADriverOnAnotherComputerHearsWhyItIsNotAdmitted) {
  const std::string dir = velkor::testing::MakeTempDir("access");
  std::string cert, key;
  if (!MakeCertificate(dir, cert, key)) GTEST_SKIP() << "openssl cannot make a certificate";
  const std::string secret = WriteSecret(dir);
  velkor::paths::EnsureDir(velkor::paths::UserHiveDir(), 0700);
  const std::string mine = velkor::com::UserSecretFile();
  std::ofstream(mine) << "s3cret\n";
  chmod(mine.c_str(), 0644);
  const struct {
    int TLSMode;
    const char* Said;
  } cases[] = {{0, "с другого компьютера он допускает только TLS (TLSMode 1)"},
               {1, "могут читать группа или другие пользователи (chmod 600)"}};
  const bool made = InNetworkNamespace([&] {
    StoreAccess({{"ListenAddress", "192.0.2.1"},
                 {"AllowedPeers", "192.0.2.0/24"},
                 {"CertFile", cert},
                 {"KeyFile", key},
                 {"SecretFile", secret}});
    TVelhostProcess server;
    server.Start({"-t2211"});
    ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
    // Its TCP listener opens after the endpoint.
    bool listening = false;
    for (int i = 0; i < 500 && !listening; ++i) {
      const int fd = RawConnectTo("192.0.2.1", 2211);
      listening = fd >= 0;
      if (listening)
        close(fd);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(listening);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Said);
      TFiscalPrinter till;
      till.ConnectionType = 1;
      till.Set_UseIPAddress(true);
      till.Set_IPAddress("192.0.2.1");
      till.Set_TCPPort(2211);
      till.Set_TLSMode(c.TLSMode);
      till.GetConnectionParams().TLSCAPath = cert;
      EXPECT_EQ(till.Connect(), -16);
      EXPECT_NE(till.ResultCodeDescription.find(c.Said), std::string::npos)
          << till.ResultCodeDescription;
    }
    EXPECT_EQ(server.Stop(), 0);
  });
  if (!made) GTEST_SKIP() << "no network namespace can be made here";
}

TEST(VelhostAccess, AMalformedAccessValueKeepsItsSafeDefault) {
  StoreAccess({{"ListenAddress", "0.0.0.0.0"}, {"AllowedPeers", "10.0.0.0/99"}});
  TServerSettings s;
  LoadServerSettings(s, {});
  EXPECT_EQ(s.ListenAddress, kDefaultListenAddress);
  EXPECT_EQ(s.AllowedPeers, kDefaultAllowedPeers);
  StoreAccess({{"ListenAddress", " 127.0.0.1 "}, {"AllowedPeers", "10.0.0.0/8, ::1"}});
  LoadServerSettings(s, {"-t2002"});
  EXPECT_EQ(s.ListenAddress, "127.0.0.1");
  EXPECT_EQ(s.AllowedPeers, "10.0.0.0/8, ::1") << "read also with setting switches";
}

int RawConnect(int Port);
bool ClosedWithin(int Fd, int Ms);

// A connection to 127.0.0.1:Port by a road of its own: "dual-stack" (an
// IPv6 socket to ::ffff:127.0.0.1), "lo" (bound to the device lo), or both
// ("dual-stack lo"); -1 when it fails.
int RoadConnect(int Port, const std::string& Road) {
  const bool v6 = Road.find("dual-stack") != std::string::npos;
  const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Road.find("lo") != std::string::npos &&
      setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, "lo", 3) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (v6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(ss);
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr);
    a.sin6_port = htons(static_cast<uint16_t>(Port));
    len = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(ss);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(Port));
    len = sizeof a;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// ------------------------------------------------ a stand-in client by hand

std::string StandInHello() {
  remote::TWriter w;
  w.U32(1);
  w.U32(static_cast<uint32_t>(getpid()));
  return std::string(remote::kMagic) + remote::Frame(remote::kHello, w.Data());
}

// One request and its reply: false when the server closed instead.
bool Request(remote::TStream& S, uint8_t Type, const std::string& Body, HRESULT& Hr,
             std::string& Text, std::string& Rest) {
  try {
    if (Type != 0) S.Write(remote::Frame(Type, Body));
    remote::TMessage m;
    if (!remote::ReadMessage(S, m, remote::DeadlineAfter(10000))) return false;
    const uint8_t asked = Type == 0 ? uint8_t{remote::kHello} : Type;
    if (m.Type != (asked | remote::kReplyBit)) return false;
    remote::TReader r(m.Body);
    Hr = r.I32();
    Text = r.Str();
    Rest = std::string(r.Raw(r.Left()));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The hello and its reply: false when the server closed first.
bool SayHello(remote::TStream& S, HRESULT& Hr, std::string& Text) {
  try {
    S.Write(StandInHello());
  } catch (const std::exception&) {
    return false;
  }
  std::string rest;
  return Request(S, 0, {}, Hr, Text, rest);
}

// A member call by name; false when the server closed or refused it.
bool CallByName(remote::TStream& S, const std::string& Name, const std::vector<OleVariant>& Args,
                bool LastByRef = false) {
  remote::TWriter names;
  names.U32(1);
  names.Str(Name);
  HRESULT hr = S_OK;
  std::string text, rest;
  if (!Request(S, remote::kGetIDsOfNames, names.Data(), hr, text, rest) || FAILED(hr)) return false;
  remote::TReader ids(rest);
  ids.U32();
  const int32_t id = ids.I32();
  remote::TWriter w;
  w.I32(id);
  w.U16(DISPATCH_METHOD);
  w.U8(1);
  w.U32(static_cast<uint32_t>(Args.size()));
  for (size_t i = Args.size(); i-- > 0;) {
    w.U8(LastByRef && i + 1 == Args.size() ? remote::kByRefTyped : remote::kByValue);
    w.Variant(Args[i]);
  }
  w.U32(0);
  return Request(S, remote::kInvoke, w.Data(), hr, text, rest) && SUCCEEDED(hr);
}

// Says hello to velhost on loopback TCP and, admitted or not, goes on to
// create the object and send a status request to COM 3. 0: all answered;
// 1: refused (closed before the hello's reply, or "Access denied" in it);
// others: faults.
VELKOR_CHILD(LoopbackStandIn) {
  const int fd =
      args.size() > 1 ? RoadConnect(std::stoi(args[0]), args[1]) : RawConnect(std::stoi(args[0]));
  if (fd < 0) return 10;
  remote::TSocketStream s(fd);
  HRESULT hr = S_OK;
  std::string text, rest;
  if (!SayHello(s, hr, text)) return 1;
  // The endpoint's "Access denied", or the TCP listener's refusal of the user.
  const bool refused = hr == E_ACCESSDENIED;
  if (FAILED(hr) && !refused) return 12;
  remote::TWriter create;
  create.Guid(CLSID_Velhost);
  if (!Request(s, remote::kCreate, create.Data(), hr, text, rest)) return refused ? 1 : 13;
  if (refused || FAILED(hr)) return 14;
  const bool sent =
      CallByName(s, "Connect",
                 {OleVariant(int32_t{1}), OleVariant("stand-in"), OleVariant("PC")}) &&
      CallByName(s, "OpenPort",
                 {OleVariant(int32_t{3}), OleVariant(int32_t{6}), OleVariant(int32_t{1000})}) &&
      CallByName(s, "SendData",
                 {OleVariant(int32_t{1000}), OleVariant("111e000000"), OleVariant(int32_t{0})},
                 true);
  return sent ? 0 : 15;
}

int RawConnect(int Port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(Port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ClosedWithin(int Fd, int Ms) {
  timeval tv{Ms / 1000, (Ms % 1000) * 1000};
  setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  char buf[256];
  for (;;) {
    ssize_t n = recv(Fd, buf, sizeof(buf), 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

TEST(VelhostAccess, BadConnectionsCloseOnlyThemselves) {
  StoreAccess({});
  TVelhostProcess server;
  const int port = linktest::FreeTcpPort();
  server.Start({"-t" + std::to_string(port)});
  ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
  ASSERT_TRUE(TVelhostProcess::WaitTcp(port));
  TRemoteConnectOptions o;
  o.Host = "127.0.0.1";
  o.Port = port;
  ComPtr<IDispatch> good;
  for (int i = 0; i < 50 && !good; ++i) {
    good = Reach(o);
    if (!good) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(good) << ErrorText();
  const int silent = RawConnect(port);
  const int oversized = RawConnect(port);
  const int helloOnly = RawConnect(port);
  ASSERT_GE(silent, 0);
  ASSERT_GE(oversized, 0);
  ASSERT_GE(helloOnly, 0);
  const std::string hello = StandInHello();
  ASSERT_EQ(send(helloOnly, hello.data(), hello.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(hello.size()));
  // "VLKR", then a length of 2 MiB.
  const char big[] = {'V', 'L', 'K', 'R', 0, 0, 0x20, 0};
  ASSERT_EQ(send(oversized, big, sizeof(big), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(big)));
  EXPECT_TRUE(ClosedWithin(oversized, 5000));
  EXPECT_FALSE(TLateBound(good).Get("FileVersion").AsString().empty()) << "the others go on";
  // Another class than the server's.
  ComPtr<IDispatch> other = Reach(o, IID_IDispatch);
  EXPECT_FALSE(other);
  EXPECT_EQ(ErrorText(), "Object not available: " + GUIDToString(IID_IDispatch));
  // Neither the silent one nor the one that only said hello keeps its slot
  // past 10 s.
  EXPECT_TRUE(ClosedWithin(silent, 20000));
  EXPECT_TRUE(ClosedWithin(helloOnly, 20000));
  EXPECT_FALSE(TLateBound(good).Get("FileVersion").AsString().empty());
  close(silent);
  close(oversized);
  close(helloOnly);
  EXPECT_EQ(server.Stop(), 0);
}

// The process as uid and gid 65534, with no other groups; false when it cannot.
bool DropToNobody() {
  return setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
         setresuid(65534, 65534, 65534) == 0;
}

// Body in a child of this process that dropped to uid 65534 (the test
// program's folder may be closed to that user, so it is not started anew):
// its result as the exit status, 126 when it could not drop, -1 when it did
// not end within 30 s.
int AsNobody(const std::function<int()>& Body) {
  const pid_t child = fork();
  if (child == 0) _exit(DropToNobody() ? Body() : 126);
  if (child < 0) return -1;
  for (int waited = 0; waited < 30000; waited += 10) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

// The stand-in as another user (by a road of RoadConnect's when given).
int StandInAsNobody(int Port, const std::string& Road = {}) {
  return AsNobody([Port, Road] {
    std::vector<std::string> args = {std::to_string(Port)};
    if (!Road.empty()) args.push_back(Road);
    return VelkorChild_LoopbackStandIn(args);
  });
}

// The stand-in as root: this test program started anew.
int StandInAsRoot(int Port, const std::string& Road = {}) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  velkor::process::TRunOptions o;
  o.TimeoutMs = 30000;
  std::vector<std::string> cmd = {self, "--velkor-child", "LoopbackStandIn", std::to_string(Port)};
  if (!Road.empty()) cmd.push_back(Road);
  return velkor::process::Run(cmd, o).ExitCode;
}

// velhost on a free TCP port with COM 3 on the emulator.
void StartWithCom3(velkor::emu::Emulator& Emu, TVelhostProcess& Server, int& Port) {
  StoreAccess({});
  linktest::ClearComMap();
  MapCom(3, Emu.StartPty());
  Port = linktest::FreeTcpPort();
  Server.Start({"-t" + std::to_string(Port)});
  ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
  ASSERT_TRUE(TVelhostProcess::WaitTcp(Port));
}

// As uid 65534: a server of its own on 127.0.0.1:Port that answers one
// connection's hello as velhost would. Ready gets a byte once it listens.
// The exit status: 0 when nothing came after a hello (the client went),
// 1 when a client went on (its create), 100 and more: no server.
pid_t HelloServerAsNobody(int Port, int Ready) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (!DropToNobody()) _exit(100);
  const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(Port));
  int one = 1;
  setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 4) != 0) _exit(101);
  if (write(Ready, "r", 1) != 1) _exit(102);
  // Every connection until none comes for 2 s: a till tries more than once.
  int wentOn = 0;
  for (;;) {
    pollfd p{l, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) break;
    const int fd = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) _exit(103);
    try {
      remote::TSocketStream s(fd);
      char magic[4];
      remote::TMessage m;
      if (!remote::ReadExact(s, magic, 4, remote::DeadlineAfter(10000)) ||
          !remote::ReadMessage(s, m, remote::DeadlineAfter(10000)))
        continue;
      remote::TWriter w;
      w.I32(S_OK);
      w.Str("");
      w.U32(remote::kProtocolVersion);
      w.U32(0);
      w.Raw(std::string(remote::kChallengeSize, 'c'));
      s.Write(remote::Frame(remote::kHello | remote::kReplyBit, w.Data()));
      wentOn += remote::ReadMessage(s, m, remote::DeadlineAfter(10000));
    } catch (const std::exception&) {
    }
  }
  _exit(wentOn > 0 ? 1 : 0);
}

// A till of connection type 1 on a loopback port where another user's server
// listens (velhost down, say) takes it for no sharing server: Connect fails
// naming that user, and nothing but the hello went to it. Velhost itself, as
// root, is reached as before.
TEST(VelhostAccess, ATillTakesNoOtherUsersServerOnLoopbackForVelhost) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the other server drops to uid 65534";
  auto aim = [](TFiscalPrinter& P, int Port) {
    P.ConnectionType = 1;
    P.Set_ComNumber(3);
    P.Set_BaudRate(6);
    P.Set_Timeout(1000);
    P.Set_UseIPAddress(true);
    P.Set_IPAddress("127.0.0.1");
    P.Set_TCPPort(Port);
  };
  {
    const int port = linktest::FreeTcpPort();
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t other = HelloServerAsNobody(port, ready[1]);
    ASSERT_GT(other, 0);
    close(ready[1]);
    char c = 0;
    pollfd p{ready[0], POLLIN, 0};
    const bool listening = poll(&p, 1, 10000) == 1 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    TFiscalPrinter till;
    aim(till, port);
    const int32_t r = listening ? till.Connect() : 0;
    int status = 0;
    waitpid(other, &status, 0);
    ASSERT_TRUE(listening) << "the other user's server did not listen: " << WEXITSTATUS(status);
    EXPECT_EQ(r, -16) << till.ResultCodeDescription;
    const passwd* nobody = getpwuid(65534);
    const std::string named =
        nobody ? fmt::format("{} (uid 65534)", nobody->pw_name) : std::string("uid 65534");
    EXPECT_NE(till.ResultCodeDescription.find(named), std::string::npos)
        << till.ResultCodeDescription;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the till went on past the hello with the other user's server";
  }
  velkor::emu::Emulator emu(1);
  TVelhostProcess server;
  int port = 0;
  ASSERT_NO_FATAL_FAILURE(StartWithCom3(emu, server, port));
  TFiscalPrinter till;
  aim(till, port);
  EXPECT_EQ(till.Connect(), 0) << till.ResultCodeDescription;
  EXPECT_EQ(till.GetShortECRStatus(), 0) << till.ResultCodeDescription;
  till.Disconnect();
  EXPECT_EQ(server.Stop(), 0);
}

TEST(VelhostAccess, OnLoopbackOnlyTheUsersOfTheEndpointGetAnObject) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the stand-in drops to uid 65534";
  velkor::emu::Emulator emu(1);
  TVelhostProcess server;
  int port = 0;
  ASSERT_NO_FATAL_FAILURE(StartWithCom3(emu, server, port));
  auto standIn = [&](bool asNobody) {
    return asNobody ? StandInAsNobody(port) : StandInAsRoot(port);
  };
  // Nobody may open velhost.sock, so nobody gets nothing over TCP either.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int r = standIn(true);
    if (r == 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    EXPECT_EQ(r, 1);
    break;
  }
  EXPECT_TRUE(emu.Device().Received().empty());
  EXPECT_EQ(standIn(false), 0);
  ASSERT_EQ(emu.Device().Received().size(), 1u);
  EXPECT_EQ(linktest::Hex(emu.Device().Received()[0]), "11 1E 00 00 00");
  EXPECT_EQ(server.Stop(), 0);
}

// A till of a user velhost does not admit hears so at its Connect, and which
// group admits it, where it heard only that the server closed the connection.
TEST(VelhostAccess, ARefusedUserIsToldWhoIsAdmitted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the till drops to uid 65534";
  velkor::emu::Emulator emu(1);
  TVelhostProcess server;
  int port = 0;
  ASSERT_NO_FATAL_FAILURE(StartWithCom3(emu, server, port));
  int text[2];
  ASSERT_EQ(pipe2(text, O_CLOEXEC), 0);
  const int r = AsNobody([&] {
    close(text[0]);
    TFiscalPrinter till;
    till.ConnectionType = 1;
    till.Set_ComNumber(3);
    till.Set_UseIPAddress(true);
    till.Set_IPAddress("127.0.0.1");
    till.Set_TCPPort(port);
    const int32_t connected = till.Connect();
    const std::string said = till.ResultCodeDescription;
    (void)!write(text[1], said.data(), said.size());
    return connected == -16 ? 0 : 1;
  });
  close(text[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = read(text[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  close(text[0]);
  EXPECT_EQ(r, 0) << said;
  const passwd* nobody = getpwuid(65534);
  const std::string named =
      nobody ? fmt::format("{} (uid 65534)", nobody->pw_name) : std::string("uid 65534");
  const group* own = getgrgid(getegid());
  EXPECT_EQ(said, fmt::format("Сервер не допускает пользователя {}: он допускает root, своего "
                              "пользователя root и членов своей группы {}",
                              named, own ? own->gr_name : std::to_string(getegid())));
  EXPECT_TRUE(emu.Device().Received().empty());
  EXPECT_EQ(server.Stop(), 0);
}

// Root's client comes over a dual-stack IPv6 socket or bound to lo and is
// served; another user's over the same roads gets nothing.
TEST(VelhostAccess, RootsClientOverEveryLoopbackRoadIsServedAndAnotherUsersIsNot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the stand-in drops to uid 65534";
  velkor::emu::Emulator emu(1);
  TVelhostProcess server;
  int port = 0;
  ASSERT_NO_FATAL_FAILURE(StartWithCom3(emu, server, port));
  size_t sent = 0;
  for (const char* road : {"dual-stack", "lo", "dual-stack lo"}) {
    SCOPED_TRACE(road);
    EXPECT_EQ(StandInAsNobody(port, road), 1);
    EXPECT_EQ(emu.Device().Received().size(), sent) << "nothing of the other user's reached COM 3";
    EXPECT_EQ(StandInAsRoot(port, road), 0);
    ASSERT_EQ(emu.Device().Received().size(), ++sent);
    EXPECT_EQ(linktest::Hex(emu.Device().Received().back()), "11 1E 00 00 00");
  }
  EXPECT_EQ(server.Stop(), 0);
}

// As uid 65534: leaves a TIME_WAIT row (which the kernel shows with uid 0)
// on 127.0.0.1:P towards the server's port, by closing first a connection to
// a listener of its own on 127.0.0.2, then says hello to velhost from the
// same port P over ::1 and over 127.0.0.1. The exit status is the number of
// attempts admitted (0: every one refused); 100 and more: the road could not
// be made.
int TimeWaitRoadAsNobody(int Port, int Attempts) {
  return AsNobody([Port, Attempts] {
    auto address = [](int Family, const char* Text, int P, sockaddr_storage& Ss) {
      Ss = {};
      if (Family == AF_INET) {
        auto& a = reinterpret_cast<sockaddr_in&>(Ss);
        a.sin_family = AF_INET;
        inet_pton(AF_INET, Text, &a.sin_addr);
        a.sin_port = htons(static_cast<uint16_t>(P));
        return static_cast<socklen_t>(sizeof a);
      }
      auto& a = reinterpret_cast<sockaddr_in6&>(Ss);
      a.sin6_family = AF_INET6;
      inet_pton(AF_INET6, Text, &a.sin6_addr);
      a.sin6_port = htons(static_cast<uint16_t>(P));
      return static_cast<socklen_t>(sizeof a);
    };
    // A socket bound to From:FromPort (0: any) connected to To:ToPort; -1 on failure.
    auto connectFrom = [&](int Family, const char* From, int FromPort, const char* To, int ToPort) {
      int fd = socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int one = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_storage a{}, b{};
      const socklen_t al = address(Family, From, FromPort, a);
      const socklen_t bl = address(Family, To, ToPort, b);
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), al) != 0 ||
          connect(fd, reinterpret_cast<sockaddr*>(&b), bl) != 0) {
        close(fd);
        return -1;
      }
      return fd;
    };
    sockaddr_storage ls{};
    const socklen_t ll = address(AF_INET, "127.0.0.2", Port, ls);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&ls), ll) != 0 || listen(listener, 8) != 0)
      return 100;
    int admitted = 0;
    for (int i = 0; i < Attempts; ++i) {
      for (const bool overV6 : {true, false}) {
        const int first = connectFrom(AF_INET, "127.0.0.1", 0, "127.0.0.2", Port);
        if (first < 0) return 101;
        sockaddr_storage mine{};
        socklen_t ml = sizeof mine;
        getsockname(first, reinterpret_cast<sockaddr*>(&mine), &ml);
        const int p = ntohs(reinterpret_cast<sockaddr_in&>(mine).sin_port);
        const int accepted = accept(listener, nullptr, nullptr);
        close(first);  // closed first: the TIME_WAIT row is on 127.0.0.1:p
        char c;
        while (recv(accepted, &c, 1, 0) > 0) {
        }
        close(accepted);
        const int fd = overV6 ? connectFrom(AF_INET6, "::1", p, "::1", Port)
                              : connectFrom(AF_INET, "127.0.0.1", p, "127.0.0.1", Port);
        if (fd < 0) return 102;
        remote::TSocketStream s(fd);
        HRESULT hr = S_OK;
        std::string text;
        if (SayHello(s, hr, text) && SUCCEEDED(hr)) ++admitted;
      }
    }
    return admitted;
  });
}

TEST(VelhostAccess, ATimeWaitRowOfTheSamePortNeverAdmitsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the peer drops to uid 65534";
  StoreAccess({});
  TVelhostProcess server;
  const int port = linktest::FreeTcpPort();
  server.Start({"-t" + std::to_string(port)});
  ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
  ASSERT_TRUE(TVelhostProcess::WaitTcp(port));
  EXPECT_EQ(TimeWaitRoadAsNobody(port, 20), 0) << "attempts admitted over ::1 and 127.0.0.1";
  EXPECT_EQ(server.Stop(), 0);
}

// Whether the server has taken every connection made to its port: none
// waits in the listener's queue (its rx_queue) or half-open (SYN_RECV).
bool AcceptedAll(int Port) {
  const std::string port = fmt::format(":{:04X}", Port);
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sl, local, remote, st, queues;
    if (!(fields >> sl >> local >> remote >> st >> queues)) continue;
    if (local.size() < port.size() ||
        local.compare(local.size() - port.size(), port.size(), port) != 0)
      continue;
    if (st == "03" || (st == "0A" && queues.substr(queues.find(':') + 1) != "00000000"))
      return false;
  }
  return true;
}

bool WaitAcceptedAll(int Port, int Ms) {
  for (int waited = 0; waited < Ms; waited += 2) {
    if (AcceptedAll(Port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// As uid 65534: keeps Count connections open that never say hello, opening
// each anew as the server closes it, until the parent kills it. The
// connections go out 32 at a time, each batch once the server has taken the
// one before (an overflowing accept queue answers with cookies for sockets
// it then drops, or costs a connect a second), and a byte goes to Ready once
// Count of them have been made: a server that kept them all holds Count then.
pid_t FloodAsNobody(int Port, int Count, int Ready) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (!DropToNobody()) _exit(126);
  auto open = [Port] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(Port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      close(fd);
      return -1;
    }
    return fd;
  };
  std::vector<int> fds(static_cast<size_t>(Count), -1);
  std::vector<char> made(fds.size(), 0);
  int total = 0, batch = 0;
  for (;;) {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (batch == 32) {
        if (!WaitAcceptedAll(Port, 30000)) _exit(4);
        batch = 0;
      }
      int& fd = fds[i];
      if (fd >= 0 && !made[i]) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 0) <= 0) continue;  // still connecting
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err == 0) {
          made[i] = 1;
          if (++total == Count && write(Ready, "x", 1) != 1) _exit(3);
          continue;
        }
      } else if (fd >= 0) {
        char c;
        const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      }
      if (fd >= 0) close(fd);
      fd = open();
      made[i] = 0;
      ++batch;
    }
    usleep(1000);
  }
}

TEST(VelhostAccess, AnotherUsersFloodOfSilentConnectionsLeavesRootsClientAndTheLogAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the peer drops to uid 65534";
  velkor::emu::Emulator emu(1);
  TVelhostProcess server;
  int port = 0;
  ASSERT_NO_FATAL_FAILURE(StartWithCom3(emu, server, port));
  // More than the server's 256 slots.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t flood = FloodAsNobody(port, 300, ready[1]);
  ASSERT_GT(flood, 0);
  pollfd made{ready[0], POLLIN, 0};
  ASSERT_EQ(poll(&made, 1, 60000), 1) << "the flood made no 300 connections";
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(WaitAcceptedAll(port, 60000)) << "the server took them all";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StandInAsRoot(port), 0) << "root's client, try " << i;
  TRemoteConnectOptions local;
  local.LocalEndpoint = VelhostEndpointPath();
  EXPECT_TRUE(Reach(local)) << "the local endpoint: " << ErrorText();
  kill(flood, SIGKILL);
  waitpid(flood, nullptr, 0);
  EXPECT_EQ(server.Stop(), 0);
  // Thousands of refusals, logged once a second with their count.
  std::ifstream in(GetCommonBrenvikPath() + "Logs/velhost.log");
  std::string line;
  int lines = 0;
  uint64_t counted = 0;
  std::string seen;
  while (std::getline(in, line)) {
    if (line.find("(uid 65534)") == std::string::npos) continue;
    ++lines;
    seen += line + "\n";
    const size_t more = line.find(" more refusals in that second");
    if (more != std::string::npos) {
      const size_t start = line.rfind(' ', more - 1) + 1;
      counted += std::stoull(line.substr(start, more - start));
    }
  }
  EXPECT_GE(counted + static_cast<uint64_t>(lines), 100u) << seen;
  EXPECT_LE(lines, 2 * 6) << "about 3 s of the flood, two lines a second at most\n" << seen;
}

int64_t HighWaterKb(pid_t Pid) {
  std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

TEST(VelhostAccess, CallsOfOneMiBTakeNoMemoryBeforeTheObjectOrWithIt) {
  StoreAccess({});
  TVelhostProcess server;
  const int port = linktest::FreeTcpPort();
  server.Start({"-t" + std::to_string(port)});
  ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
  ASSERT_TRUE(TVelhostProcess::WaitTcp(port));
  // An Invoke of 1 MiB: one argument, a variant array of 524,000 empty values.
  remote::TWriter w;
  w.I32(1);
  w.U16(DISPATCH_METHOD);
  w.U8(1);
  w.U32(1);
  w.U8(remote::kByValue);
  w.U16(VT_ARRAY | VT_VARIANT);
  w.U8(1);
  w.I32(0);
  w.U32(524000);
  for (int i = 0; i < 524000; ++i) w.U16(VT_EMPTY);
  w.U32(0);
  const std::string invoke = w.Take();
  ASSERT_LT(invoke.size(), remote::kMaxMessage);
  auto oneConnection = [&](std::string& Fault) {
    int fd = -1;
    for (int i = 0; i < 50 && fd < 0; ++i) {
      fd = RawConnect(port);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) return void(Fault = "no connection");
    remote::TSocketStream s(fd);
    HRESULT hr = S_OK;
    std::string text, rest;
    if (!SayHello(s, hr, text) || FAILED(hr)) return void(Fault = "no hello");
    if (!Request(s, remote::kInvoke, invoke, hr, text, rest)) return void(Fault = "closed");
    if (hr != E_UNEXPECTED || text != "No object") return void(Fault = "answered: " + text);
    // The rest as the project's client reads it, to its end.
    try {
      remote::TReader r(rest);
      r.Variant();
      for (uint32_t n = r.Count(6); n > 0; --n) {
        r.U32();
        r.Variant();
      }
      r.ExcepInfo();
      r.U32();
      r.End();
    } catch (const std::exception& e) {
      Fault = std::string("a reply the client cannot read: ") + e.what();
    }
  };
  // The same call on a connection that holds its object: more values than
  // a message may decode to, so the connection is closed as faulty.
  auto withObject = [&](std::string& Fault) {
    const int fd = RawConnect(port);
    if (fd < 0) return void(Fault = "no connection");
    remote::TSocketStream s(fd);
    HRESULT hr = S_OK;
    std::string text, rest;
    if (!SayHello(s, hr, text) || FAILED(hr)) return void(Fault = "no hello");
    remote::TWriter create;
    create.Guid(CLSID_Velhost);
    if (!Request(s, remote::kCreate, create.Data(), hr, text, rest) || FAILED(hr))
      return void(Fault = "no object");
    if (Request(s, remote::kInvoke, invoke, hr, text, rest)) Fault = "answered: " + text;
  };
  // 16 connections at once; the growth of the peak (KiB) of each round.
  const int64_t kMiB = 1024;
  const struct {
    const char* what;
    std::function<void(std::string&)> peer;
    int64_t most;
  } rounds[] = {
      {"before the object", oneConnection, 8 * kMiB},
      {"with the object: a few times the message a connection", withObject, 16 * 4 * kMiB},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.what);
    const int64_t before = HighWaterKb(server.Pid());
    ASSERT_GT(before, 0);
    std::vector<std::string> faults(16);
    std::vector<std::thread> peers;
    for (std::string& fault : faults) peers.emplace_back([&] { round.peer(fault); });
    for (std::thread& t : peers) t.join();
    for (const std::string& fault : faults) EXPECT_EQ(fault, "");
    EXPECT_LT(HighWaterKb(server.Pid()) - before, round.most);
  }
  EXPECT_EQ(server.Stop(), 0);
}

TEST(VelhostListener, AStopWhoseCallsDoNotEndRaisesAfterOneSecond) {
  velkor::dispatch::DispatcherThread mainThread;
  TTCPServer tcp;
  tcp.OnConfirmStop = [] { return true; };
  tcp.SetPort(linktest::FreeTcpPort());
  tcp.SetEnabled(true);
  ASSERT_TRUE(tcp.Update());
  TRemoteConnectOptions o;
  o.Host = "127.0.0.1";
  o.Port = tcp.BoundPort();
  ComPtr<IDispatch> client = Reach(o);
  ASSERT_TRUE(client) << ErrorText();
  // The main thread, where the client's object is released, is busy for up to 5 s.
  auto letGo = std::make_shared<std::atomic<bool>>(false);
  velkor::dispatch::Post([letGo] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!*letGo && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  tcp.SetEnabled(false);
  const auto start = std::chrono::steady_clock::now();
  try {
    tcp.Update();
    ADD_FAILURE() << "the listener stopped";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Истек таймаут. Не удается закрыть COM вызов");
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::milliseconds(4500)) << "the busy 5 s were waited for";
  EXPECT_TRUE(tcp.Running()) << "kept until its connections end";
  *letGo = true;
  EXPECT_TRUE(tcp.Update());
  EXPECT_FALSE(tcp.Running());
}

}  // namespace
