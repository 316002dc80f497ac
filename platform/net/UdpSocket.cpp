/*
 * Receives UDP datagrams on a background thread and sends single ones from the calling thread. A
 * bind method puts the socket into FFd, Start adds the eventfd FWake and the thread, and Run polls
 * both descriptors until Close writes to FWake. Binding has to come before Start, and binding
 * again first stops and closes what was there. Failed system calls are raised through Fail, which
 * takes its text from errno.
 */
#include "platform/net/UdpSocket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "platform/net/TcpSocket.h"

namespace velkor::net {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw NetError(NetError::Kind::Io, what + ": " + std::strerror(errno));
}

int MakeSocket(int family) {
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  int on = 1;
  // Lets other receivers that set the same option share the port.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    // close may change errno, which Fail is about to read, so the value is kept and put back.
    int e = errno;
    ::close(fd);
    errno = e;
    Fail("SO_REUSEADDR");
  }
  return fd;
}

void BindOrFail(int fd, const sockaddr* addr, socklen_t len, uint16_t port) {
  if (::bind(fd, addr, len) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    Fail("bind to UDP port " + std::to_string(port));
  }
}

// The distinct indexes of the interfaces that have an IPv6 address.
std::set<unsigned> IPv6Interfaces() {
  std::set<unsigned> indexes;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return indexes;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET6 || !a->ifa_name) continue;
    unsigned index = ::if_nametoindex(a->ifa_name);
    // An interface with a link-local and a global address is listed twice, and joining a group
    // twice on one interface fails; the set prevents that. Index 0 means the lookup failed, and in
    // a join it would let the system choose the interface.
    if (index != 0) indexes.insert(index);
  }
  ::freeifaddrs(list);
  return indexes;
}

}  // namespace

UdpReceiver::~UdpReceiver() {
  Close();
}

void UdpReceiver::BindIPv4(uint16_t Port) {
  Close();
  int fd = MakeSocket(AF_INET);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(Port);
  BindOrFail(fd, reinterpret_cast<sockaddr*>(&a), sizeof a, Port);
  // Set last, so a failed bind leaves the receiver inactive.
  FFd = fd;
}

int UdpReceiver::BindIPv6Group(const std::string& Group, uint16_t Port) {
  Close();
  in6_addr group{};
  if (::inet_pton(AF_INET6, Group.c_str(), &group) != 1)
    throw NetError(NetError::Kind::Resolve, "not an IPv6 address: " + Group);
  // Created after the address check, so a bad Group leaves no socket to clean up.
  int fd = MakeSocket(AF_INET6);
  // The IPv4 datagrams of the port belong to the IPv4 receiver.
  int on = 1;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_any;
  a.sin6_port = htons(Port);
  BindOrFail(fd, reinterpret_cast<sockaddr*>(&a), sizeof a, Port);
  int joined = 0;
  for (unsigned index : IPv6Interfaces()) {
    ipv6_mreq m{};
    m.ipv6mr_multiaddr = group;
    m.ipv6mr_interface = index;
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &m, sizeof m) == 0) ++joined;
  }
  // The socket is kept even when joined is 0, so the caller has to look at the count.
  FFd = fd;
  return joined;
}

void UdpReceiver::Start(DataHandler Handler) {
  if (FFd < 0) throw NetError(NetError::Kind::Closed, "the receiver is not bound");
  // A second Start keeps the running thread and its first handler; the new one is dropped.
  if (FThread.joinable()) return;
  FHandler = std::move(Handler);
  FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWake < 0) Fail("eventfd");
  FThread = std::thread([this] { Run(); });
}

void UdpReceiver::Run() {
  std::vector<char> buf(kMaxDatagram);
  for (;;) {
    pollfd fds[2] = {{FFd, POLLIN, 0}, {FWake, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop signal is looked at before the data, so datagrams still queued at Close are not
    // delivered.
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents & (POLLERR | POLLNVAL)) return;
      continue;
    }
    // The system can announce a datagram and then discard it, for instance for a bad checksum. A
    // blocking recv would then hang and miss the stop signal.
    ssize_t got = ::recv(FFd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (got < 0) continue;
    try {
      if (FHandler) FHandler(std::string(buf.data(), static_cast<size_t>(got)));
    } catch (...) {
      // A handler's failure costs its datagram only.
    }
  }
}

// The join comes before the closing because Run uses both descriptors and the handler until it
// returns. The handler itself must not call this, as the thread would be joining itself.
void UdpReceiver::Close() {
  if (FThread.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(FWake, &one, sizeof one);
    FThread.join();
  }
  if (FWake >= 0) ::close(FWake);
  FWake = -1;
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FHandler = nullptr;
}

// Asks the system, so after a bind to port 0 it gives the port really in use. Unbound gives 0.
uint16_t UdpReceiver::Port() const {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (FFd < 0 || ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

bool UdpReceiver::IPv6Supported() {
  int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void UdpSend(const std::string& Address, uint16_t Port, const std::string& Data) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(Address.c_str(), std::to_string(Port).c_str(), &hints, &res);
  if (rc != 0) throw NetError(NetError::Kind::Resolve, Address + ": " + ::gai_strerror(rc));
  int fd = ::socket(res->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ::freeaddrinfo(res);
    Fail("socket");
  }
  ssize_t sent = ::sendto(fd, Data.data(), Data.size(), 0, res->ai_addr, res->ai_addrlen);
  // Kept across the two clean-up calls for Fail.
  int e = errno;
  ::freeaddrinfo(res);
  ::close(fd);
  errno = e;
  if (sent < 0 || static_cast<size_t>(sent) != Data.size()) Fail("sendto " + Address);
}

}  // namespace velkor::net
