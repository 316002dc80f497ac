// TCP client and listener over loopback.

#include "platform/net/TcpSocket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using velkor::net::Family;
using velkor::net::NetError;
using velkor::net::TcpClient;

namespace {

// Returns the kind of error the read raised. If a byte arrives instead, it is consumed and Io is
// returned, which differs from the Timeout and Closed the tests expect, so they still fail.
NetError::Kind ReadKind(TcpClient& c) {
  try {
    c.ReadByte();
  } catch (const NetError& e) {
    return e.kind();
  }
  return NetError::Kind::Io;
}

TEST(TcpClient, ExchangesOverBothLoopbacks) {
  struct Case {
    const char* address;
    Family family;
  };
  for (Case c : {Case{"127.0.0.1", Family::IPv4}, Case{"::1", Family::IPv6}}) {
    SCOPED_TRACE(c.address);
    // Port 0 lets the system pick a free port, so test runs do not collide; LocalPort then finds
    // out which it was.
    int listener = velkor::net::Listen(c.address, 0);
    uint16_t port = velkor::net::LocalPort(listener);
    TcpClient client;
    // Connect can finish before Accept is called because the system completes the handshake for
    // the listener's queue. That is why one thread is enough here.
    client.Connect(c.address, port, 1000, c.family);
    int peer = velkor::net::Accept(listener, 1000);
    ASSERT_GE(peer, 0);
    client.Write("ping");
    char buf[4];
    ASSERT_EQ(::read(peer, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    ASSERT_EQ(::write(peer, "xyz", 3), 3);
    // Pending does not wait, so the three bytes get a moment to cross the loopback first.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(client.Pending(), 3);
    client.SetReadTimeout(200);
    EXPECT_EQ(client.ReadByte(), 'x');
    EXPECT_EQ(client.ReadByte(), 'y');
    EXPECT_EQ(client.ReadByte(), 'z');
    // The peer is still open but silent, so the read runs its full 200 ms. After the peer's close
    // below, the same call reports Closed.
    EXPECT_EQ(ReadKind(client), NetError::Kind::Timeout);
    EXPECT_TRUE(client.Connected());
    ::close(peer);
    EXPECT_EQ(ReadKind(client), NetError::Kind::Closed);
    EXPECT_FALSE(client.Connected());
    ::close(listener);
  }
}

TEST(TcpClient, RefusedAndUnresolvable) {
  int listener = velkor::net::Listen("127.0.0.1", 0);
  // Closing the listener leaves a port number that was just free, so the connect is refused
  // quickly.
  uint16_t port = velkor::net::LocalPort(listener);
  ::close(listener);
  TcpClient client;
  try {
    client.Connect("127.0.0.1", port, 500, Family::IPv4);
    FAIL() << "connected";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::Connect);
  }
  try {
    // The .invalid top-level domain is reserved and does not resolve, so the failure comes from
    // the lookup and not from the port.
    client.Connect("no-such-host.invalid", port, 500, Family::IPv4);
    FAIL() << "connected";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::Resolve);
  }
  EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, WaitReadableIsBoundedAndSeesDataAndClose) {
  int listener = velkor::net::Listen("127.0.0.1", 0);
  TcpClient client;
  // Without a socket these calls raise Closed at once and do not wait out the 10 ms.
  EXPECT_THROW(client.WaitReadable(10), NetError);
  EXPECT_THROW(client.SetNoDelay(true), NetError);
  client.Connect("127.0.0.1", velkor::net::LocalPort(listener), 1000, Family::IPv4);
  client.SetNoDelay(false);
  client.SetNoDelay(true);
  int peer = velkor::net::Accept(listener, 1000);
  ASSERT_GE(peer, 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.WaitReadable(50));
  auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound allows 5 ms of timer slack under the 50 asked for; the upper one is loose so
  // that a busy machine does not fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(45));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  ASSERT_EQ(::write(peer, "a", 1), 1);
  EXPECT_TRUE(client.WaitReadable(1000));
  EXPECT_EQ(client.ReadByte(), 'a');
  ::close(peer);
  // A close is readable too: the read then says so.
  EXPECT_TRUE(client.WaitReadable(1000));
  EXPECT_EQ(ReadKind(client), NetError::Kind::Closed);
  ::close(listener);
}

}  // namespace

namespace {

TEST(TcpClient, ConnectsAndSendsWithoutWaiting) {
  int listener = velkor::net::Listen("127.0.0.1", 0);
  const uint16_t port = velkor::net::LocalPort(listener);
  TcpClient client;
  EXPECT_EQ(client.PollConnect(), TcpClient::ConnectState::None);
  // The result may be Connected at once, in which case the loop below is skipped.
  TcpClient::ConnectState state = client.BeginConnect("127.0.0.1", port);
  // At most 200 rounds of 5 ms, so a connect that never completes fails the test after about a
  // second.
  for (int i = 0; i < 200 && state == TcpClient::ConnectState::Pending; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state = client.PollConnect();
  }
  ASSERT_EQ(state, TcpClient::ConnectState::Connected);
  int peer = velkor::net::Accept(listener, 1000);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(client.TrySend("ping"), 4u);
  char buf[4];
  ASSERT_EQ(::read(peer, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  ::close(peer);
  ::close(listener);

  // Nobody listens any more: the attempt fails, and is not retried by itself.
  TcpClient refused;
  state = refused.BeginConnect("127.0.0.1", port);
  for (int i = 0; i < 200 && state == TcpClient::ConnectState::Pending; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state = refused.PollConnect();
  }
  EXPECT_EQ(state, TcpClient::ConnectState::Failed);
  // The failed poll closed the socket, so the client is back in its initial state and TrySend
  // raises as well.
  EXPECT_EQ(refused.PollConnect(), TcpClient::ConnectState::None);
  EXPECT_THROW(refused.TrySend("x"), NetError);
  try {
    // Even localhost is refused, because BeginConnect parses the text and does no lookup.
    refused.BeginConnect("localhost", port);
    ADD_FAILURE() << "a name was taken";
  } catch (const NetError& e) {
    EXPECT_EQ(e.kind(), NetError::Kind::Resolve);
  }
}

}  // namespace
