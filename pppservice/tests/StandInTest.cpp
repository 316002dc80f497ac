// The Velstack stand-in on its own: its configuration, its run's failures and
// its stop, loaded as the service loads it.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "emulator/Emulator.h"
#include "link/PPPServiceSettings.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/net/TcpSocket.h"
#include "platform/testing/TestPaths.h"

using linktest::FreeTcpPort;

namespace {

using Clock = std::chrono::steady_clock;

struct TStandInLibrary {
  TStandInLibrary() {
    // RTLD_NOW turns an unresolved symbol into a failed dlopen, which leaves module null for a
    // test to assert on.
    module = dlopen(VELSTACK_STANDIN, RTLD_NOW | RTLD_LOCAL);
    init = reinterpret_cast<void* (*)(const char*)>(dlsym(module, "Velstack_api_init"));
    run = reinterpret_cast<int32_t (*)(void*)>(dlsym(module, "Velstack_api_run"));
    stop = reinterpret_cast<void (*)(void*)>(dlsym(module, "Velstack_api_stop"));
    deinit = reinterpret_cast<void (*)(void*)>(dlsym(module, "Velstack_api_deinit"));
  }
  void* module;
  void* (*init)(const char*);
  int32_t (*run)(void*);
  void (*stop)(void*);
  void (*deinit)(void*);
};

std::string Config(int Com, int Port) {
  TPPPDevice d;
  d.ComNumber = Com;
  d.TCPPort = Port;
  d.IP = "192.168.1.1";
  d.IPKKT = "192.168.1.2";
  d.DNS = "8.8.8.8";
  return d.ToJsonString();
}

TEST(VelstackStandIn, InitTakesOnlyAWholeConfiguration) {
  TStandInLibrary lib;
  ASSERT_NE(lib.module, nullptr) << dlerror();
  // Each input breaks at another point: the first two do not parse, the third has no resender, the
  // array has no keys at all, and in the last the path does not start with COM.
  for (const char* bad : {"", "{", "{\"transport\":{\"path\":\"COM3\"}}", "[1,2]",
                          "{\"resender\":{\"port\":7777},\"transport\":{\"path\":\"tty\"}}"})
    EXPECT_EQ(lib.init(bad), nullptr) << bad;
  void* context = lib.init(Config(3, 7777).c_str());
  EXPECT_NE(context, nullptr);
  lib.deinit(context);
}

TEST(VelstackStandIn, RunFailsForAnUnmappedLineOrATakenPortAndStopEndsIt) {
  TStandInLibrary lib;
  velkor::emu::Emulator emu(1);
  linktest::MapCom(3, emu.StartPty());

  // Only COM3 is mapped here, so the run for COM9 fails at the line, before it tries to listen.
  void* unmapped = lib.init(Config(9, FreeTcpPort()).c_str());
  EXPECT_NE(lib.run(unmapped), 0);
  lib.deinit(unmapped);

  // Port 0 lets the system pick a port, which stays occupied while this socket is open. COM3
  // itself works, so it is the bind that fails.
  const int taken = velkor::net::Listen("127.0.0.1", 0);
  void* busy = lib.init(Config(3, velkor::net::LocalPort(taken)).c_str());
  EXPECT_NE(lib.run(busy), 0);
  lib.deinit(busy);
  ::close(taken);

  void* context = lib.init(Config(3, FreeTcpPort()).c_str());
  auto result = std::async(std::launch::async, [&] { return lib.run(context); });
  // A timeout is the wanted outcome: a run that could not open its line or port would have
  // returned by now.
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  const auto stopped = Clock::now();
  lib.stop(context);
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
  EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(1000));
  // Only after run has returned, because deinit closes the descriptor that run polls and frees the
  // context it reads.
  lib.deinit(context);
}

// Connects to the relay, sends ENQ and reads for a moment: 0 when the
// device answered, 1 when the relay closed the connection unanswered, 2 when
// it could not connect, 3 when nothing came.
int EnqThroughTheRelay(int Port, bool DualStack = false) {
  // 250 tries 20 ms apart give the relay about five seconds to open its port, which happens on
  // another thread.
  for (int attempt = 0; attempt < 250; ++attempt) {
    // DualStack: an IPv6 socket connected to ::ffff:127.0.0.1.
    const int fd = ::socket(DualStack ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage to{};
    socklen_t length = 0;
    if (DualStack) {
      auto& a = reinterpret_cast<sockaddr_in6&>(to);
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(static_cast<uint16_t>(Port));
      ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr);
      length = sizeof a;
    } else {
      auto& a = reinterpret_cast<sockaddr_in&>(to);
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(Port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof a;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), length) != 0) {
      ::close(fd);
      ::usleep(20000);
      continue;
    }
    int result = 3;
    char c = 5;
    if (::write(fd, &c, 1) == 1) {
      pollfd p{fd, POLLIN, 0};
      // poll also wakes when the relay closes the connection; read then yields no byte and the
      // result is 1.
      if (::poll(&p, 1, 3000) > 0) result = ::read(fd, &c, 1) == 1 ? 0 : 1;
    }
    ::close(fd);
    return result;
  }
  return 2;
}

// The relay serves the users of the service alone: another user's
// connection is closed before a byte reaches the line.
TEST(VelstackStandIn, RelaysOnlyTheUsersOfTheService) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the other user is uid 65534";
  TStandInLibrary lib;
  velkor::emu::Emulator emu(1);
  linktest::MapCom(3, emu.StartPty());
  const int port = FreeTcpPort();
  void* context = lib.init(Config(3, port).c_str());
  auto run = std::async(std::launch::async, [&] { return lib.run(context); });

  std::string sent;
  for (const bool dualStack : {false, true}) {
    SCOPED_TRACE(dualStack ? "a dual-stack IPv6 socket" : "IPv4");
    // The change of user cannot be undone, so it happens in a child and the parent keeps root for
    // the second half of the pass.
    const pid_t child = fork();
    if (child == 0) {
      // Groups go before the user id, since without root they could no longer be changed. The
      // supplementary list is emptied because membership in the service's group would admit the
      // child.
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
          setresuid(65534, 65534, 65534) != 0)
        _exit(126);
      // The exit status carries the result, and _exit keeps the child from running the parent's
      // exit handlers.
      _exit(EnqThroughTheRelay(port, dualStack));
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // The refused attempt must add nothing: the input is still empty in the first pass and holds
    // the one ENQ of the first pass in the second.
    EXPECT_EQ(emu.RawInput(), sent);

    EXPECT_EQ(EnqThroughTheRelay(port, dualStack), 0);
    sent += "\x05";
    EXPECT_EQ(emu.RawInput(), sent);
  }
  lib.stop(context);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(run.get(), 0);
  lib.deinit(context);
}

}  // namespace
