#include "platform/peer/LocalPeer.h"

#include <arpa/inet.h>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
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

// Whether an address the kernel reports is the end e: the same family and
// bytes, or the v4-mapped form of its IPv4 address (a dual-stack IPv6 socket
// connected to ::ffff:a.b.c.d).
bool SameAddress(int Family, const uint32_t (&Address)[4], const TEnd& e) {
  const auto* a = reinterpret_cast<const uint8_t*>(Address);
  if (Family == e.Family) return std::memcmp(a, e.Address, 16) == 0;
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return Family == AF_INET6 && e.Family == AF_INET && std::memcmp(a, mapped, 12) == 0 &&
         std::memcmp(a + 12, e.Address, 4) == 0;
}

// What the kernel's socket diagnostics say of the one socket from -> to,
// looked up as bound to the interface (0: to none).
enum class TDiag { Unavailable, NotFound, Found };

TDiag DiagUser(const TEnd& from, const TEnd& to, uint32_t Interface, int64_t& uid) {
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
  request.Req.sdiag_family = static_cast<uint8_t>(from.Family);
  request.Req.sdiag_protocol = IPPROTO_TCP;
  request.Req.idiag_states = ~0u;  // the state is checked below
  request.Req.id.idiag_sport = htons(from.Port);
  request.Req.id.idiag_dport = htons(to.Port);
  std::memcpy(request.Req.id.idiag_src, from.Address, 16);
  std::memcpy(request.Req.id.idiag_dst, to.Address, 16);
  request.Req.id.idiag_if = Interface;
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
        if (h->nlmsg_type == NLMSG_ERROR) {
          // "No such socket"; also what a kernel without TCP diagnostics says.
          const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
          if (h->nlmsg_len >= NLMSG_LENGTH(sizeof *e) && e->error == -ENOENT)
            result = TDiag::NotFound;
          break;
        }
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
          continue;
        const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        const bool same = m->id.idiag_sport == htons(from.Port) &&
                          m->id.idiag_dport == htons(to.Port) &&
                          SameAddress(m->idiag_family, m->id.idiag_src, from) &&
                          SameAddress(m->idiag_family, m->id.idiag_dst, to);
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

// The kernel's answer for the socket peer -> self. A socket bound to a
// device (SO_BINDTODEVICE, lo included) is found only when asked with that
// device's index; an unbound one is found with any index.
TDiag DiagPeerUser(const TEnd& self, const TEnd& peer, int64_t& uid) {
  TDiag r = DiagUser(peer, self, 0, uid);
  if (r != TDiag::NotFound) return r;
  // A kernel without TCP diagnostics answers "no such socket" too; this
  // end of the connection, which is there, tells the two apart.
  int64_t mine = -1;
  if (DiagUser(self, peer, 0, mine) != TDiag::Found) return TDiag::Unavailable;
  struct if_nameindex* names = ::if_nameindex();
  if (!names) return TDiag::NotFound;
  int asked = 0;
  for (const struct if_nameindex* i = names;
       i->if_index != 0 && asked < 256 && r == TDiag::NotFound; ++i, ++asked)
    r = DiagUser(peer, self, i->if_index, uid);
  ::if_freenameindex(names);
  return r == TDiag::Found ? r : TDiag::NotFound;
}

// The same from the /proc tables: the row of exactly that 4-tuple, ESTABLISHED.
// An IPv4 connection's client may be a dual-stack IPv6 socket: its row is in
// tcp6, with the v4-mapped addresses.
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
  auto mapped = [](const TEnd& e) {
    TEnd m = e;
    m.Family = AF_INET6;
    std::memset(m.Address, 0, 16);
    m.Address[10] = m.Address[11] = 0xFF;
    std::memcpy(m.Address + 12, e.Address, 4);
    return m;
  };
  auto find = [](const char* table, const std::string& local, const std::string& remote,
                 int64_t& uid) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string sl, l, r, st, queues, timer, retransmits, user;
      if (!(fields >> sl >> l >> r >> st >> queues >> timer >> retransmits >> user)) continue;
      if (l == local && r == remote) {
        uid = st == "01" ? std::strtoll(user.c_str(), nullptr, 10) : -1;
        return true;
      }
    }
    return false;
  };
  int64_t uid = -1;
  if (peer.Family == AF_INET6) {
    find("/proc/thread-self/net/tcp6", text(peer), text(self), uid);
    return uid;
  }
  if (!find("/proc/thread-self/net/tcp", text(peer), text(self), uid))
    find("/proc/thread-self/net/tcp6", text(mapped(peer)), text(mapped(self)), uid);
  return uid;
}

bool Ends(int fd, TEnd& s, TEnd& p) {
  sockaddr_storage self{}, peer{};
  socklen_t selfLen = sizeof self, peerLen = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
    return false;
  s = EndOf(self);
  p = EndOf(peer);
  return s.Family == p.Family && (p.Family == AF_INET || p.Family == AF_INET6);
}

}  // namespace

// The user of the other end of a loopback TCP socket, from that very
// connection (this thread's network namespace: a test may run in its own);
// -1 when it is not found or not established. The tables are read only
// where the kernel has no TCP socket diagnostics.
int64_t LoopbackPeerUser(int fd) {
  const int64_t uid = KernelPeerUser(fd);
  if (uid != -2) return uid;
  TEnd s, p;
  return Ends(fd, s, p) ? TablePeerUser(s, p) : -1;
}

int64_t KernelPeerUser(int fd) {
  TEnd s, p;
  if (!Ends(fd, s, p)) return -1;
  int64_t uid = -1;
  switch (DiagPeerUser(s, p, uid)) {
    case TDiag::Found:
      return uid;
    case TDiag::NotFound:
      return -1;
    case TDiag::Unavailable:
      break;
  }
  return -2;
}

int64_t TablePeerUser(int fd) {
  TEnd s, p;
  return Ends(fd, s, p) ? TablePeerUser(s, p) : -1;
}

bool LoopbackConnection(int fd) {
  TEnd s, p;
  if (!Ends(fd, s, p)) return false;
  return p.Family == AF_INET ? p.Address[0] == 127
                             : std::memcmp(p.Address, &in6addr_loopback, 16) == 0;
}

bool ServerUserTrusted(int64_t Uid, const std::vector<std::string>& ServiceUsers) {
  if (Uid < 0) return false;
  if (Uid == 0 || Uid == static_cast<int64_t>(::geteuid())) return true;
  std::vector<char> buf(16384);
  for (const std::string& name : ServiceUsers) {
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        static_cast<int64_t>(pw.pw_uid) == Uid)
      return true;
  }
  return false;
}

std::string UserText(int64_t Uid) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (Uid >= 0 && ::getpwuid_r(static_cast<uid_t>(Uid), &pw, buf.data(), buf.size(), &found) == 0 &&
      found)
    return fmt::format("{} (uid {})", pw.pw_name, Uid);
  return fmt::format("uid {}", Uid);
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
