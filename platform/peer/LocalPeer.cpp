#include "platform/peer/LocalPeer.h"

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

#include <algorithm>
#include <cstring>
#include <vector>

namespace velkor::peer {

namespace {

// One end of a connection as the kernel's socket lookup takes it: the
// family, the address (4 or 16 bytes, a v4-mapped address as IPv4) and the
// port in network order.
struct TEnd {
  int Family = 0;
  uint32_t Address[4] = {};
  uint16_t Port = 0;
};

bool EndOf(const sockaddr_storage& S, TEnd& End) {
  if (S.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(S);
    End.Family = AF_INET;
    std::memcpy(End.Address, &a.sin_addr, 4);
    End.Port = a.sin_port;
    return true;
  }
  if (S.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(S);
    End.Port = a.sin6_port;
    if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
      End.Family = AF_INET;
      std::memcpy(End.Address, a.sin6_addr.s6_addr + 12, 4);
    } else {
      End.Family = AF_INET6;
      std::memcpy(End.Address, &a.sin6_addr, 16);
    }
    return true;
  }
  return false;
}

class TNetlink {
 public:
  TNetlink() : FFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
  ~TNetlink() {
    if (FFd >= 0) ::close(FFd);
  }
  TNetlink(const TNetlink&) = delete;
  TNetlink& operator=(const TNetlink&) = delete;
  int Fd() const { return FFd; }

 private:
  int FFd;
};

}  // namespace

int64_t LoopbackPeerUser(int Fd) {
  sockaddr_storage self{}, peer{};
  socklen_t selfLen = sizeof self, peerLen = sizeof peer;
  TEnd ours, theirs;
  if (::getsockname(Fd, reinterpret_cast<sockaddr*>(&self), &selfLen) != 0 ||
      ::getpeername(Fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 || !EndOf(self, ours) ||
      !EndOf(peer, theirs) || ours.Family != theirs.Family)
    return -1;

  // The peer's socket: its own end is our peer address, its remote end ours.
  struct {
    nlmsghdr Header;
    inet_diag_req_v2 Request;
  } message{};
  message.Header.nlmsg_len = sizeof message;
  message.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.Header.nlmsg_flags = NLM_F_REQUEST;
  inet_diag_req_v2& r = message.Request;
  r.sdiag_family = static_cast<uint8_t>(theirs.Family);
  r.sdiag_protocol = IPPROTO_TCP;
  r.idiag_states = 1u << TCP_ESTABLISHED;
  r.id.idiag_sport = theirs.Port;
  r.id.idiag_dport = ours.Port;
  std::memcpy(r.id.idiag_src, theirs.Address, sizeof r.id.idiag_src);
  std::memcpy(r.id.idiag_dst, ours.Address, sizeof r.id.idiag_dst);
  r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  TNetlink netlink;
  if (netlink.Fd() < 0) return -1;
  const timeval limit{1, 0};
  ::setsockopt(netlink.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.Fd(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message))
    return -1;
  alignas(nlmsghdr) char buffer[8192];
  const ssize_t n = ::recv(netlink.Fd(), buffer, sizeof buffer, 0);
  if (n <= 0) return -1;
  size_t left = static_cast<size_t>(n);
  for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
      return -1;
    const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    const bool same = m->idiag_family == theirs.Family && m->id.idiag_sport == theirs.Port &&
                      m->id.idiag_dport == ours.Port &&
                      std::memcmp(m->id.idiag_src, theirs.Address, sizeof theirs.Address) == 0 &&
                      std::memcmp(m->id.idiag_dst, ours.Address, sizeof ours.Address) == 0;
    if (same && m->idiag_state == TCP_ESTABLISHED) return m->idiag_uid;
  }
  return -1;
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
