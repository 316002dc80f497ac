// Datagram receivers: whole datagrams up to the largest one, two receivers
// on one port through address reuse, a held port refused.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/net/TcpSocket.h"
#include "platform/net/UdpSocket.h"

namespace velkor::net {
namespace {

// Tests UdpReceiver with real sockets on this host: a receiver is bound, usually to port 0 so that
// the system picks a free one, then started with a callback that stores datagrams in an Inbox.
// UdpSend supplies the traffic, and WaitFor holds the test until enough datagrams have come. The
// mutex and condition variable let the callback run on another thread than the waiting test.
struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> got;
  void Add(const std::string& d) {
    std::lock_guard<std::mutex> g(m);
    got.push_back(d);
    cv.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> g(m);
    // The predicate is tested before sleeping, so datagrams that came before the call count too; a
    // lost one gives false after five seconds instead of a hang.
    return cv.wait_for(g, std::chrono::seconds(5), [&] { return got.size() >= n; });
  }
};

TEST(UdpReceiver, TakesEachDatagramWholeUpToTheLargest) {
  UdpReceiver r;
  r.BindIPv4(0);
  ASSERT_TRUE(r.Active());
  Inbox box;
  r.Start([&](const std::string& d) { box.Add(d); });
  // 65535 bytes of IP packet less 20 of IP header and 8 of UDP header leave 65507.
  const std::string big(65507, 'x');  // the largest IPv4 datagram
  UdpSend("127.0.0.1", r.Port(), "one");
  // The explicit length keeps the leading NUL; without it the string would end up empty.
  UdpSend("127.0.0.1", r.Port(), std::string("\0\xFF", 2));
  UdpSend("127.0.0.1", r.Port(), big);
  ASSERT_TRUE(box.WaitFor(3));
  EXPECT_EQ(box.got[0], "one");
  EXPECT_EQ(box.got[1], std::string("\0\xFF", 2));
  EXPECT_EQ(box.got[2], big);
  r.Close();
  EXPECT_FALSE(r.Active());
}

TEST(UdpReceiver, AddressReuseLetsTwoReceiversShareAPortButNotAHeldOne) {
  UdpReceiver first, second;
  first.BindIPv4(0);
  EXPECT_NO_THROW(second.BindIPv4(first.Port()));

  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // This plain socket never sets address reuse, so its port stays exclusive even towards a
  // receiver that does.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  UdpReceiver third;
  EXPECT_THROW(third.BindIPv4(ntohs(a.sin_port)), NetError);
  EXPECT_FALSE(third.Active());
  ::close(fd);
}

TEST(UdpReceiver, TheIPv6GroupOnItsPort) {
  if (!UdpReceiver::IPv6Supported()) GTEST_SKIP() << "no IPv6 on this host";
  UdpReceiver r;
  r.BindIPv6Group("FF02::2606:1", 0);
  EXPECT_TRUE(r.Active());
  EXPECT_NE(r.Port(), 0);
  Inbox box;
  r.Start([&](const std::string& d) { box.Add(d); });
  UdpSend("::1", r.Port(), "six");
  ASSERT_TRUE(box.WaitFor(1));
  EXPECT_EQ(box.got[0], "six");
  EXPECT_THROW(r.BindIPv6Group("not an address", 0), NetError);
}

}  // namespace
}  // namespace velkor::net
