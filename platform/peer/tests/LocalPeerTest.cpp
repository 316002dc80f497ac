#include "platform/peer/LocalPeer.h"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using velkor::peer::KernelPeerUser;
using velkor::peer::LocalUserAdmitted;
using velkor::peer::LoopbackPeerUser;
using velkor::peer::TablePeerUser;

sockaddr_storage Address(const char* Text, uint16_t Port, socklen_t& Length) {
  sockaddr_storage s{};
  if (std::strchr(Text, ':')) {
    auto& a = reinterpret_cast<sockaddr_in6&>(s);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(Port);
    inet_pton(AF_INET6, Text, &a.sin6_addr);
    Length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(s);
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    inet_pton(AF_INET, Text, &a.sin_addr);
    Length = sizeof a;
  }
  return s;
}

int Bound(const char* Text, uint16_t Port) {
  socklen_t length = 0;
  const sockaddr_storage s = Address(Text, Port, length);
  const int fd = socket(s.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&s), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(int Fd) {
  sockaddr_storage s{};
  socklen_t length = sizeof s;
  getsockname(Fd, reinterpret_cast<sockaddr*>(&s), &length);
  return ntohs(s.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(s).sin_port
                                      : reinterpret_cast<sockaddr_in6&>(s).sin6_port);
}

// One connection of the other user's, from Source to the listener at Target;
// every road leaves from the port the first one took.
struct TRoad {
  const char* Name;
  const char* Source;
  const char* Target;
  bool ClosesFirst;  // gone before it is asked about
  int64_t Expected;
};

TEST(LocalPeer, TheUserOfTheVeryConnectionAndNoClosedOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the peer drops to uid 65534";
  const int v4 = Bound("127.0.0.1", 0), v6 = Bound("::1", 0);
  ASSERT_GE(v4, 0);
  ASSERT_EQ(listen(v4, 8), 0);
  const bool haveV6 = v6 >= 0 && listen(v6, 8) == 0;
  const uint16_t port4 = PortOf(v4), port6 = haveV6 ? PortOf(v6) : 0;
  // The first road leaves a TIME_WAIT socket (shown as root's) on its port;
  // the later ones come from that same port.
  std::vector<TRoad> roads = {
      {"IPv4", "127.0.0.1", "127.0.0.1", false, 65534},
      {"another IPv4 address after a TIME_WAIT", "127.0.0.2", "127.0.0.1", false, 65534},
      {"a peer that closed first", "127.0.0.3", "127.0.0.1", true, -1},
  };
  if (haveV6)
    roads.insert(roads.begin() + 1, {"IPv6 after a TIME_WAIT", "::1", "::1", false, 65534});

  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(126);
    uint16_t source = 0;
    for (const TRoad& r : roads) {
      const int fd = Bound(r.Source, source);
      if (fd < 0) _exit(1);
      if (source == 0) source = PortOf(fd);
      socklen_t length = 0;
      const sockaddr_storage to =
          Address(r.Target, std::strchr(r.Target, ':') ? port6 : port4, length);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&to), length) != 0) _exit(2);
      char c = 0;
      if (!r.ClosesFirst && read(go[0], &c, 1) != 1) _exit(3);
      // Closed first, so that this end is the one left in TIME_WAIT.
      close(fd);
      if (write(done[1], "x", 1) != 1) _exit(4);
    }
    _exit(0);
  }
  ASSERT_GT(child, 0);
  for (const TRoad& r : roads) {
    SCOPED_TRACE(r.Name);
    const int listener = std::strchr(r.Target, ':') ? v6 : v4;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(fd, 0);
    char c = 0;
    if (r.ClosesFirst) {
      ASSERT_EQ(read(done[0], &c, 1), 1);
      EXPECT_EQ(read(fd, &c, 1), 0);
    }
    EXPECT_EQ(LoopbackPeerUser(fd), r.Expected);
    if (!r.ClosesFirst) {
      ASSERT_EQ(write(go[1], "x", 1), 1);
      ASSERT_EQ(read(done[0], &c, 1), 1);
    }
    // The peer's close is seen before this end closes.
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 2000);
    close(fd);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(v4);
  if (v6 >= 0) close(v6);

  // A plain socket, not connected: nobody.
  const int lone = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(LoopbackPeerUser(lone), -1);
  close(lone);
}

// As uid 65534, client sockets the kernel's plain lookup does not find
// (bound to lo) or reports in another family (dual-stack IPv6 connected to
// ::ffff:127.0.0.1), each from the port P where rows of earlier connections
// (TIME_WAIT, shown as root's) wait towards the same server port: both
// roads of the check name the very connection's user.
TEST(LocalPeer, ClientsBoundToLoAndDualStackSocketsAreTheirUsersOnBothRoads) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the peer drops to uid 65534";
  const int v4 = Bound("127.0.0.1", 0);
  ASSERT_GE(v4, 0);
  ASSERT_EQ(listen(v4, 32), 0);
  const uint16_t port = PortOf(v4);
  struct TKind {
    const char* Name;
    const char* Source;  // the client's address
    bool ToLo;           // SO_BINDTODEVICE lo
  };
  const std::vector<TKind> kinds = {
      {"IPv4 bound to lo", "127.0.2.2", true},
      {"dual-stack IPv6", "::ffff:127.0.2.3", false},
      {"dual-stack IPv6 bound to lo", "::ffff:127.0.2.4", true},
  };
  constexpr int kTimeWaits = 16;
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(126);
    char c = 0;
    uint16_t source = 0;
    auto open = [&](const char* From, bool ToLo) {
      const int fd = Bound(From, source);
      if (fd < 0) _exit(1);
      if (source == 0) source = PortOf(fd);
      if (ToLo && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, "lo", 3) != 0) _exit(5);
      const char* to = std::strchr(From, ':') ? "::ffff:127.0.0.1" : "127.0.0.1";
      socklen_t length = 0;
      const sockaddr_storage a = Address(to, port, length);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&a), length) != 0) _exit(2);
      return fd;
    };
    for (int i = 0; i < kTimeWaits; ++i) {
      const std::string from = "127.0.1." + std::to_string(i + 1);
      close(open(from.c_str(), false));  // closed first: this end waits in TIME_WAIT
      if (read(go[0], &c, 1) != 1) _exit(3);
    }
    for (const TKind& k : kinds) {
      const int fd = open(k.Source, k.ToLo);
      if (read(go[0], &c, 1) != 1) _exit(3);
      close(fd);
      if (write(done[1], "x", 1) != 1) _exit(4);
    }
    _exit(0);
  }
  ASSERT_GT(child, 0);
  // The child's connection, or -1 when none comes (the child gave up).
  auto next = [v4] {
    pollfd p{v4, POLLIN, 0};
    return poll(&p, 1, 20000) == 1 ? accept4(v4, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  };
  for (int i = 0; i < kTimeWaits; ++i) {
    const int fd = next();
    if (fd < 0) break;
    char c = 0;
    EXPECT_EQ(read(fd, &c, 1), 0);
    close(fd);
    ASSERT_EQ(write(go[1], "x", 1), 1);
  }
  for (const TKind& k : kinds) {
    SCOPED_TRACE(k.Name);
    const int fd = next();
    if (fd < 0) break;
    EXPECT_EQ(LoopbackPeerUser(fd), 65534);
    EXPECT_EQ(KernelPeerUser(fd), 65534) << "the kernel's answer, no table read";
    EXPECT_EQ(TablePeerUser(fd), 65534);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    char c = 0;
    if (read(done[0], &c, 1) != 1) break;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 2000);
    close(fd);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {v4, go[0], go[1], done[0], done[1]}) close(fd);
}

TEST(LocalPeer, AdmitsRootThisUserAndTheMembersOfThisGroup) {
  EXPECT_TRUE(LocalUserAdmitted(0));
  EXPECT_TRUE(LocalUserAdmitted(geteuid()));
  EXPECT_FALSE(LocalUserAdmitted(-1));
  if (geteuid() == 0 && getegid() != 65534) {
    EXPECT_FALSE(LocalUserAdmitted(65534));
  }
  // A user the system does not know.
  EXPECT_FALSE(LocalUserAdmitted(4000000000LL));
}

}  // namespace
