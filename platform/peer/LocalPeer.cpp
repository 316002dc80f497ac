#include "platform/peer/LocalPeer.h"

#include <arpa/inet.h>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velkor::peer {

namespace {

uint16_t PortOf(const sockaddr_storage& ss) {
  return ntohs(ss.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(ss).sin_port
                                       : reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
}

// One end of a TCP connection: the family, the address bytes in network
// order (4 or 16) and the port. A v4-mapped IPv6 address is its IPv4.
struct TEnd {
  int Family = AF_UNSPEC;
  uint8_t Address[16] = {};
  uint16_t Port = 0;
};

TEnd EndOf(const sockaddr_storage& ss) {
  TEnd e;
  e.Port = PortOf(ss);
  if (ss.ss_family == AF_INET) {
    e.Family = AF_INET;
    std::memcpy(e.Address, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, 4);
  } else if (ss.ss_family == AF_INET6) {
    const in6_addr& a6 = reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr;
    e.Family = IN6_IS_ADDR_V4MAPPED(&a6) ? AF_INET : AF_INET6;
    if (e.Family == AF_INET)
      std::memcpy(e.Address, reinterpret_cast<const uint8_t*>(&a6) + 12, 4);
    else
      std::memcpy(e.Address, &a6, 16);
  }
  return e;
}

// What the kernel's socket diagnostics say of the one socket peer -> self.
enum class TDiag { Unavailable, NotFound, Found };

TDiag DiagPeerUser(const TEnd& self, const TEnd& peer, int64_t& uid) {
  const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return TDiag::Unavailable;
  struct {
    nlmsghdr Head;
    inet_diag_req_v2 Req;
  } request{};
  request.Head.nlmsg_len = sizeof request;
  request.Head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.Head.nlmsg_flags = NLM_F_REQUEST;  // one socket, looked up by its 4-tuple
  request.Head.nlmsg_seq = 1;
  request.Req.sdiag_family = static_cast<uint8_t>(peer.Family);
  request.Req.sdiag_protocol = IPPROTO_TCP;
  request.Req.idiag_states = ~0u;  // the state is checked below
  request.Req.id.idiag_sport = htons(peer.Port);
  request.Req.id.idiag_dport = htons(self.Port);
  std::memcpy(request.Req.id.idiag_src, peer.Address, 16);
  std::memcpy(request.Req.id.idiag_dst, self.Address, 16);
  request.Req.id.idiag_cookie[0] = request.Req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  TDiag result = TDiag::Unavailable;
  timeval limit{1, 0};
  ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::sendto(nl, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) == static_cast<ssize_t>(sizeof request)) {
    alignas(nlmsghdr) char buf[8192];
    const ssize_t n = ::recv(nl, buf, sizeof buf, 0);
    if (n > 0) {
      auto* h = reinterpret_cast<nlmsghdr*>(buf);
      size_t left = static_cast<size_t>(n);
      for (; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        // An error, "no such socket" included, is also what a kernel without
        // TCP socket diagnostics answers: the tables decide then, and they
        // find no row for a connection that is not there either.
        if (h->nlmsg_type == NLMSG_ERROR) break;
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
          continue;
        const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        const bool same = m->idiag_family == peer.Family && m->id.idiag_sport == htons(peer.Port) &&
                          m->id.idiag_dport == htons(self.Port) &&
                          std::memcmp(m->id.idiag_src, peer.Address, 16) == 0 &&
                          std::memcmp(m->id.idiag_dst, self.Address, 16) == 0;
        // A socket past its close (TIME_WAIT rows say uid 0) is nobody's.
        if (!same || m->idiag_state != TCP_ESTABLISHED) {
          result = TDiag::NotFound;
          break;
        }
        uid = m->idiag_uid;
        result = TDiag::Found;
        break;
      }
    }
  }
  ::close(nl);
  return result;
}

// The same from the /proc tables: the row of exactly that 4-tuple, ESTABLISHED.
int64_t TablePeerUser(const TEnd& self, const TEnd& peer) {
  auto text = [](const TEnd& e) {
    std::string s;
    const int words = e.Family == AF_INET ? 1 : 4;
    for (int i = 0; i < words; ++i) {
      uint32_t w = 0;
      std::memcpy(&w, e.Address + 4 * i, 4);  // printed as the host reads the word
      s += fmt::format("{:08X}", w);
    }
    return s + fmt::format(":{:04X}", e.Port);
  };
  const std::string local = text(peer), remote = text(self);
  const char* table =
      peer.Family == AF_INET ? "/proc/thread-self/net/tcp" : "/proc/thread-self/net/tcp6";
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sl, l, r, st, queues, timer, retransmits, uid;
    if (!(fields >> sl >> l >> r >> st >> queues >> timer >> retransmits >> uid)) continue;
    if (l == local && r == remote) return st == "01" ? std::strtoll(uid.c_str(), nullptr, 10) : -1;
  }
  return -1;
}

}  // namespace

// The user of the other end of a loopback TCP socket, from that very
// connection (this thread's network namespace: a test may run in its own);
// -1 when it is not found or not established.
int64_t LoopbackPeerUser(int fd) {
  sockaddr_storage self{}, peer{};
  socklen_t selfLen = sizeof self, peerLen = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
    return -1;
  const TEnd s = EndOf(self), p = EndOf(peer);
  if (s.Family != p.Family || (p.Family != AF_INET && p.Family != AF_INET6)) return -1;
  int64_t uid = -1;
  switch (DiagPeerUser(s, p, uid)) {
    case TDiag::Found:
      return uid;
    case TDiag::NotFound:
      return -1;
    case TDiag::Unavailable:
      break;
  }
  return TablePeerUser(s, p);
}

bool LocalUserAdmitted(int64_t Uid) {
  if (Uid < 0) return false;
  if (Uid == 0 || Uid == static_cast<int64_t>(::geteuid())) return true;
  const gid_t group = ::getegid();
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(Uid), &pw, buf.data(), buf.size(), &found) != 0 || !found)
    return false;
  if (pw.pw_gid == group) return true;
  int n = 64;
  std::vector<gid_t> groups(n);
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
    groups.resize(n);
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) return false;
  }
  groups.resize(n);
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace velkor::peer
