// The velhost program as a child of the test: registration switches, the
// headless start and its end by signal, and its systemd unit.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/DriverTypes.h"
#include "foundation/LogFile.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/com/Guid.h"
#include "platform/com/LateBound.h"
#include "platform/com/RemoteClient.h"
#include "platform/paths/Paths.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"
#include "server/ServerSettings.h"
#include "server/TCPServer.h"
#include "server/Velhost.h"
#include "server/tests/VelhostProcess.h"

namespace {

using velhosttest::TVelhostProcess;

TEST(VelhostProgram, RegistrationSwitchesWriteAndRemoveTheClass) {
  TRegistry(HKEY_CURRENT_USER).DeleteKey(kServerSettingsKey);
  const std::string clsid = GUIDToString(CLSID_Velhost);
  const std::string classes = "\\Software\\Classes\\";
  ASSERT_EQ(TVelhostProcess::Run({"-RegServerPerUser"}), 0);
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKeyReadOnly(classes + "CLSID\\" + clsid + "\\LocalServer32"));
  EXPECT_EQ(reg.ReadString(""), std::filesystem::canonical(VELKOR_VELHOST).string());
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKeyReadOnly(classes + "VelhostLib.Velhost\\CLSID"));
  EXPECT_EQ(reg.ReadString(""), clsid);
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKeyReadOnly(classes + "AppID\\" + clsid));
  EXPECT_EQ(reg.ReadString(""), kVelhostDescription);
  std::vector<std::string> values;
  reg.GetValueNames(values);
  EXPECT_EQ(values, std::vector<std::string>{""}) << "no security descriptors";
  reg.CloseKey();

  ASSERT_EQ(TVelhostProcess::Run({"/unregserverperuser"}), 0);
  EXPECT_FALSE(reg.KeyExists(classes + "CLSID\\" + clsid));
  EXPECT_FALSE(reg.KeyExists(classes + "AppID\\" + clsid));
  EXPECT_FALSE(reg.KeyExists(classes + "VelhostLib.Velhost"));
  // Registration is no start: no settings were written.
  EXPECT_FALSE(reg.KeyExists(kServerSettingsKey));
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A malformed switch ends the program before its log, its endpoint or its
// listener exist; the stored settings would have opened TCP.
TEST(VelhostProgram, AMalformedSwitchStartsNothing) {
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(kServerSettingsKey, true));
  reg.WriteInteger("TCPEnabled", 1);
  reg.WriteInteger("TCPPort", 0);
  reg.CloseKey();
  const std::string dir = velkor::testing::MakeTempDir("args");
  for (const char* arg : {"-tabc", "-t70000", "-T2002", "xt2002"}) {
    SCOPED_TRACE(arg);
    TVelhostProcess p;
    p.Start({"-a", arg}, dir + "/err");
    EXPECT_EQ(p.Wait(), 2);
    const std::string err = ReadFile(dir + "/err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(std::string("'") + arg + "'"), std::string::npos) << err;
  }
  EXPECT_FALSE(std::filesystem::exists(VelhostEndpointPath()));
  EXPECT_FALSE(std::filesystem::exists(GetCommonBrenvikPath() + "Logs/velhost.log"));
}

// At start it says where it listens, on standard error and in its log; the
// port it names is the one that answers.
TEST(VelhostProgram, SaysWhereItListens) {
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(kServerSettingsKey, true));
  reg.WriteInteger("TCPEnabled", 1);
  reg.WriteInteger("TCPPort", 0);  // a free one
  reg.CloseKey();
  const std::string err = velkor::testing::MakeTempDir("listen") + "/err";
  TVelhostProcess server;
  server.Start({}, err);
  ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
  const std::string tcpLine = "velhost: listening on 127.0.0.1 port ";
  std::string text;
  for (int i = 0; i < 500 && text.find("::1 port") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = ReadFile(err);
  }
  EXPECT_NE(text.find("velhost: listening on " + VelhostEndpointPath() + "\n"), std::string::npos)
      << text;
  const size_t at = text.find(tcpLine);
  ASSERT_NE(at, std::string::npos) << text;
  const int port = std::atoi(text.c_str() + at + tcpLine.size());
  ASSERT_GT(port, 0) << text;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
  close(fd);
  EXPECT_EQ(server.Stop(), 0);
  const std::string log = ReadFile(GetCommonBrenvikPath() + "Logs/velhost.log");
  EXPECT_NE(log.find("Velhost listening on 127.0.0.1 port " + std::to_string(port)),
            std::string::npos)
      << log;

  // With the listener off it says so.
  TVelhostProcess off;
  off.Start({"-t0"}, err);
  ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
  for (int i = 0; i < 500 && text.find("no TCP listener") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = ReadFile(err);
  }
  EXPECT_NE(text.find("velhost: no TCP listener"), std::string::npos) << text;
  EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
  EXPECT_EQ(off.Stop(), 0);
}

// Whoever may write the run folder could put a socket or a lock of theirs
// in velhost's place: velhost does not start there, and says why.
TEST(VelhostProgram, RefusesARunFolderOthersMayWrite) {
  const std::string run = velkor::paths::RuntimeDir();
  velkor::paths::EnsureDir(run, 0750);
  ASSERT_EQ(chmod(run.c_str(), 0777), 0);
  const std::string err = velkor::testing::MakeTempDir("run") + "/err";
  TVelhostProcess server;
  server.Start({}, err);
  const int status = server.Wait(20000);
  chmod(run.c_str(), 0750);
  EXPECT_EQ(status, 1);
  const std::string why = "the run folder " + run + " may be written by others (mode 777)";
  EXPECT_NE(ReadFile(err).find(why), std::string::npos) << ReadFile(err);
  EXPECT_NE(ReadFile(GetCommonBrenvikPath() + "Logs/velhost.log").find(why), std::string::npos);
  struct stat st {};
  EXPECT_NE(lstat(VelhostEndpointPath().c_str(), &st), 0);
}

// Its log rolls over as the driver's does: a velhost.log past 10 MiB becomes
// velhost.log.1.log after the next line, and a new velhost.log is begun.
TEST(VelhostProgram, ItsLogRollsOverAtTheDriversLimits) {
  TRegistry(HKEY_CURRENT_USER).DeleteKey(kServerSettingsKey);
  const std::string logs = GetCommonBrenvikPath() + "Logs";
  std::filesystem::create_directories(logs);
  const std::string log = logs + "/velhost.log";
  const auto full = static_cast<std::uintmax_t>(kDefaultLogMaxFileSize) * 1024 * 1024 + 1;
  { std::ofstream(log) << "the old lines\n"; }
  std::filesystem::resize_file(log, full);
  TVelhostProcess server;
  server.Start({"-t0"});
  ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
  EXPECT_EQ(server.Stop(), 0);
  ASSERT_TRUE(std::filesystem::exists(log + ".1.log"));
  EXPECT_GE(std::filesystem::file_size(log + ".1.log"), full);
  EXPECT_LT(std::filesystem::file_size(log + ".1.log"), full + 4096) << "a line at most more";
  EXPECT_LT(std::filesystem::file_size(log), 64u * 1024);
  EXPECT_NE(ReadFile(log).find("Velhost Started"), std::string::npos);
}

// A client's call that waits 30 s for a register that never answers (the
// main thread is inside it) delays the end by SIGTERM about a second only,
// and the log says the call was given up.
TEST(VelhostProgram, SigtermEndsItWithinAboutASecondDuringALongCall) {
  TRegistry(HKEY_CURRENT_USER).DeleteKey(kServerSettingsKey);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  linktest::ClearComMap();
  linktest::MapCom(5, ptsname(master));
  TVelhostProcess server;
  const int port = linktest::FreeTcpPort();
  server.Start({"-t" + std::to_string(port)});
  ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
  ASSERT_TRUE(TVelhostProcess::WaitTcp(port));
  velkor::com::TRemoteConnectOptions o;
  o.Host = "127.0.0.1";
  o.Port = port;
  ComPtr<IDispatch> client;
  ASSERT_EQ(velkor::com::RemoteCreateInstance(o, CLSID_Velhost, client.ReleaseAndGetAddressOf()),
            S_OK);
  velkor::com::TLateBound velhost(client);
  velhost.Call("Connect",
               {OleVariant(1), OleVariant(std::string("stand-in")), OleVariant(std::string("PC"))});
  ASSERT_EQ(velhost.Call("OpenPort", {int32_t{5}, int32_t{6}, int32_t{30000}}).AsInteger(), 0);
  // The signal comes once the command reaches the register: the call is under way.
  std::chrono::steady_clock::time_point start;
  bool reached = false;
  std::thread signaller([&] {
    pollfd p{master, POLLIN, 0};
    reached = poll(&p, 1, 5000) == 1;
    start = std::chrono::steady_clock::now();
    kill(server.Pid(), SIGTERM);
  });
  int32_t code = 0;
  try {
    velhost.Call("SendData", {OleVariant(30000), OleVariant(std::string("111e000000")),
                              OleVariant::ByRef(VT_I4, &code)});
  } catch (const std::exception&) {
    // the server went away under it
  }
  signaller.join();
  EXPECT_TRUE(reached);
  const int status = server.Wait(10000);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(status, -1);
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  const std::string log = ReadFile(GetCommonBrenvikPath() + "Logs/velhost.log");
  EXPECT_NE(log.find("Stop signal"), std::string::npos) << log;
  EXPECT_NE(log.find(kStopTimeoutText), std::string::npos) << log;
  close(master);
}

// Started for a client, the server ends when its last client has gone, and
// also when none comes within the wait a client gives it (the one that
// started it died before it connected); a client that came keeps it past
// that wait.
TEST(VelhostProgram, AServerStartedForAClientEndsWhenNoneIsLeftOrNoneCame) {
  TRegistry(HKEY_CURRENT_USER).DeleteKey(kServerSettingsKey);
  const int wait = velkor::com::kLocalServerStartWaitMs;
  {
    TVelhostProcess server;
    server.Start({"-Embedding"});
    ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
    {
      velkor::com::TRemoteConnectOptions o;
      o.LocalEndpoint = VelhostEndpointPath();
      ComPtr<IDispatch> client;
      ASSERT_EQ(
          velkor::com::RemoteCreateInstance(o, CLSID_Velhost, client.ReleaseAndGetAddressOf()),
          S_OK);
      velkor::com::TLateBound velhost(client);
      const std::vector<OleVariant> hello = {OleVariant(1), OleVariant(std::string("pos")),
                                             OleVariant(std::string("PC"))};
      EXPECT_EQ(velhost.Call("Connect", hello).AsInteger(), 0);
      EXPECT_EQ(server.Wait(wait + 2000), -1) << "ended under its client";
      EXPECT_EQ(velhost.Call("Connect", hello).AsInteger(), 0);
    }
    EXPECT_EQ(server.Wait(20000), 0) << "its client has gone";
  }
  TVelhostProcess server;
  server.Start({"-Embedding"});
  ASSERT_TRUE(TVelhostProcess::WaitEndpoint(VelhostEndpointPath()));
  EXPECT_EQ(server.Wait(wait + 20000), 0) << "still waiting for a client";
  EXPECT_NE(ReadFile(GetCommonBrenvikPath() + "Logs/velhost.log").find("No client came"),
            std::string::npos);
}

TEST(VelhostProgram, SystemdUnitVerifies) {
  const std::string analyze = velkor::process::FindProgram("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "no systemd-analyze";
  std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/server/velhost.service");
  std::stringstream text;
  text << in.rdbuf();
  std::string unit = text.str();
  for (const char* line :
       {"Type=simple\n", "ExecStart=/usr/bin/velhost\n", "User=velhost\n", "Group=velkor\n",
        "SupplementaryGroups=dialout\n", "RuntimeDirectory=velkor/velhost\n",
        "StateDirectory=velhost\n", "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  // Verified with the built program in place of the installed one.
  const size_t at = unit.find("/usr/bin/velhost");
  unit.replace(at, std::string("/usr/bin/velhost").size(), VELKOR_VELHOST);
  const std::string path = velkor::testing::MakeTempDir("unit") + "/velhost.service";
  std::ofstream(path) << unit;
  velkor::process::TRunOptions options;
  options.TimeoutMs = 30000;
  auto r = velkor::process::Run({analyze, "verify", path}, options);
  if (!r.Started || r.Output.find("Failed to") != std::string::npos)
    GTEST_SKIP() << "systemd-analyze does not run here: " << r.Output;
  EXPECT_TRUE(r.Succeeded()) << r.Output;
}

}  // namespace
