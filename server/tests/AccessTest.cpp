// Who may reach velhost: the access values of its key handed to its
// listener, a peer from another computer (in a network namespace the test
// makes) with and without TLS and the secret, and the administrative unlock
// refused to it.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/com/ErrorInfo.h"
#include "platform/com/HResult.h"
#include "platform/com/RemoteClient.h"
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
  const std::string secret = dir + "/secret";
  std::ofstream(secret) << "s3cret\n";
  chmod(secret.c_str(), 0600);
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
  server.Start({"-t2212"});
  ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
  TRemoteConnectOptions o;
  o.Host = "127.0.0.1";
  o.Port = 2212;
  ComPtr<IDispatch> good;
  for (int i = 0; i < 50 && !good; ++i) {
    good = Reach(o);
    if (!good) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(good) << ErrorText();
  const int silent = RawConnect(2212);
  const int oversized = RawConnect(2212);
  ASSERT_GE(silent, 0);
  ASSERT_GE(oversized, 0);
  // "VLKR", then a length of 2 MiB.
  const char big[] = {'V', 'L', 'K', 'R', 0, 0, 0x20, 0};
  ASSERT_EQ(send(oversized, big, sizeof(big), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(big)));
  EXPECT_TRUE(ClosedWithin(oversized, 5000));
  EXPECT_FALSE(TLateBound(good).Get("FileVersion").AsString().empty()) << "the others go on";
  // Another class than the server's.
  ComPtr<IDispatch> other = Reach(o, IID_IDispatch);
  EXPECT_FALSE(other);
  EXPECT_EQ(ErrorText(), "Object not available: " + GUIDToString(IID_IDispatch));
  close(silent);
  close(oversized);
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
