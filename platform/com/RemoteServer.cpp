/*
 * Accepts connections on TCP and on a Unix socket and serves each on a thread of its own. Start
 * opens the listeners, loads the secret and the TLS context and starts AcceptLoop. Accept decides
 * by address, user and counts who gets a slot; ServeOne then picks plain or TLS and hands the
 * stream to ServeConnection. A finished thread marks its TConn Done and wakes the accept loop,
 * which joins it. Mutex guards Conns, while Context, Tls and Listeners have no lock and are set
 * before the accept thread starts. Stop joins that thread first, then shuts down the connections
 * and waits for them.
 */
#include "platform/com/RemoteServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/RemoteClient.h"
#include "platform/com/RemoteConnection.h"
#include "platform/com/RemoteProtocol.h"
#include "platform/com/RemoteTransport.h"
#include "platform/paths/Paths.h"
#include "platform/peer/LocalPeer.h"

namespace velkor::com {

namespace {

// The address bytes of a numeric text, v4-mapped IPv6 as IPv4; empty when
// the text is no address.
std::vector<uint8_t> AddressBytes(std::string_view text) {
  const std::string s(text);
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    const auto* p = reinterpret_cast<const uint8_t*>(&a4);
    return {p, p + 4};
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
    const auto* p = reinterpret_cast<const uint8_t*>(&a6);
    if (IN6_IS_ADDR_V4MAPPED(&a6)) return {p + 12, p + 16};
    return {p, p + 16};
  }
  return {};
}

// AddressBytes returns a mapped address as plain IPv4, so the prefix parser needs this to know
// that the text counts its prefix out of 128, not 32.
bool Mapped(std::string_view text) {
  const std::string s(text);
  in6_addr a6{};
  return inet_pton(AF_INET6, s.c_str(), &a6) == 1 && IN6_IS_ADDR_V4MAPPED(&a6);
}

std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      // A run of separators yields no empty tokens, and clear puts the moved-from string back into
      // a known state.
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool InRule(const TPeerRule& rule, const std::vector<uint8_t>& a) {
  if (rule.Address.size() != a.size()) return false;
  int bits = rule.PrefixLength;
  for (size_t i = 0; i < a.size() && bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
    if ((a[i] & mask) != (rule.Address[i] & mask)) return false;
  }
  return true;
}

bool IsLoopback(const std::vector<uint8_t>& a) {
  if (a.size() == 4) return a[0] == 127;
  if (a.size() == 16) {
    for (size_t i = 0; i < 15; ++i)
      if (a[i] != 0) return false;
    return a[15] == 1;
  }
  return false;
}

std::string PeerText(const sockaddr_storage& ss) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, buf, sizeof buf);
    return buf;
  }
  const in6_addr& a6 = reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a6)) {
    inet_ntop(AF_INET, reinterpret_cast<const uint8_t*>(&a6) + 12, buf, sizeof buf);
    return buf;
  }
  inet_ntop(AF_INET6, &a6, buf, sizeof buf);
  return buf;
}

// Who holds a connection slot: the user on loopback and on the local
// endpoint, the address of a remote peer.
std::string UserKey(const TRemotePeer& peer) {
  // A user's connections over TCP loopback and over the local endpoint get the same key, such as
  // "uid 1000", and so count together against UserShare.
  return peer.Loopback ? fmt::format("uid {}", peer.UserID) : peer.Address;
}

// A refused user of this computer is told why and who is admitted, without
// anything of its own read: a few bytes into an empty send buffer, never a
// wait. The end follows them, so they are read before the reset the unread
// hello brings.
void TellRefusedUser(int fd, int64_t uid) {
  // "velhost (uid 999)" named by its name alone; a user without one keeps "uid 999".
  const std::string self = velkor::peer::UserText(::geteuid());
  const std::string user = self.substr(0, self.find(" (uid"));
  // The group's number stands in when the lookup fails or finds no entry.
  std::string groupName = std::to_string(::getegid());
  std::vector<char> buf(16384);
  ::group gr{};
  ::group* found = nullptr;
  if (::getgrgid_r(::getegid(), &gr, buf.data(), buf.size(), &found) == 0 && found)
    groupName = gr.gr_name;
  const std::string frame = remote::RefusedUserReply(
      fmt::format("The server does not admit the user {}: it admits root, its own user {} and "
                  "the members of its group {}",
                  velkor::peer::UserText(uid), user, groupName));
  (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
}

// The peer in a log line.
std::string PeerLabel(const TRemotePeer& peer) {
  return peer.Loopback ? fmt::format("{} (uid {})", peer.Address, peer.UserID) : peer.Address;
}

// One slot in Conns, made by Accept and kept until Reap joins its thread. The fields that change
// are read and written under TImpl::Mutex. ServeOne holds a reference to the slot, which stays
// valid because a std::list does not move its elements.
struct TConn {
  std::thread Thread;
  int Fd = -1;  // for Stop's shutdown; -1 once the thread closes it
  TRemotePeer Peer;
  std::string Key;       // UserKey of the peer
  bool Pending = false;  // a remote peer that has not answered the challenge yet
  bool Admitted = false;
  bool Done = false;
};

// Refusals logged at most once a second per peer: the first at once, the
// others of that second as one line with their count when the second is over.
class TRefusalLog {
 public:
  using TClock = std::chrono::steady_clock;

  void SetLog(std::function<void(const std::string&)> Log) { FLog = std::move(Log); }

  // Refusals at 0.0, 0.3 and 0.6 s write one line at once and leave More at 2; the first Note or
  // Flush after 1.0 s writes the line about the other two. The log function runs with FMutex held,
  // so it must not lead back into this class.
  void Note(const std::string& Peer, const std::string& Text) {
    std::lock_guard lock(FMutex);
    const TClock::time_point now = TClock::now();
    auto it = FPeers.find(Peer);
    if (it != FPeers.end() && now - it->second.Since < std::chrono::seconds(1)) {
      ++it->second.More;
      it->second.Last = Text;
      return;
    }
    // Flush may not have run since that second ended, so the old count is reported before the
    // entry is overwritten.
    if (it != FPeers.end()) Report(it->first, it->second);
    FPeers[Peer] = {now, 0, {}};
    Write(fmt::format("{}: {}", Peer, Text));
  }

  // Reports the seconds that are over (every one with All); true while some
  // second is still open.
  bool Flush(bool All = false) {
    std::lock_guard lock(FMutex);
    const TClock::time_point now = TClock::now();
    for (auto it = FPeers.begin(); it != FPeers.end();) {
      if (!All && now - it->second.Since < std::chrono::seconds(1)) {
        ++it;
        continue;
      }
      Report(it->first, it->second);
      // The entry goes even when nothing was held back, so the map does not grow with every peer
      // that was ever refused.
      it = FPeers.erase(it);
    }
    return !FPeers.empty();
  }

 private:
  // One open second of one peer: Since is the time of its first refusal, More the number held back
  // after it, Last the newest of their texts.
  struct TPeer {
    TClock::time_point Since;
    uint64_t More = 0;
    std::string Last;
  };

  void Report(const std::string& Peer, const TPeer& P) {
    if (P.More > 0)
      Write(fmt::format("{}: {} more refusals in that second, the last: {}", Peer, P.More, P.Last));
  }

  void Write(const std::string& Line) {
    if (FLog) FLog(Line);
  }

  std::function<void(const std::string&)> FLog;
  std::mutex FMutex;
  std::map<std::string, TPeer> FPeers;
};

}  // namespace

std::vector<TPeerRule> TRemoteServerOptions::DefaultAllowedPeers() {
  return {{{127, 0, 0, 0}, 8}, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128}};
}

// Out is replaced only once the whole text has parsed, so a bad token leaves the caller's list as
// it was. A text without tokens is an error too.
bool ParseListenAddresses(std::string_view Text, std::vector<std::string>& Out,
                          std::string* Error) {
  std::vector<std::string> result;
  for (const std::string& t : Tokens(Text)) {
    if (AddressBytes(t).empty()) {
      if (Error) *Error = fmt::format("'{}' is not a numeric address", t);
      return false;
    }
    result.push_back(t);
  }
  if (result.empty()) {
    if (Error) *Error = "no address";
    return false;
  }
  Out = std::move(result);
  return true;
}

bool ParseAllowedPeers(std::string_view Text, std::vector<TPeerRule>& Out, std::string* Error) {
  std::vector<TPeerRule> result;
  for (const std::string& t : Tokens(Text)) {
    const size_t slash = t.find('/');
    const std::string addr = t.substr(0, slash);
    TPeerRule rule;
    rule.Address = AddressBytes(addr);
    // A mapped address has 4 bytes by now but keeps 128 as its full length, because its prefix is
    // still written in IPv6 terms.
    const int full = rule.Address.size() == 4 && !Mapped(addr) ? 32 : 128;
    rule.PrefixLength = full;
    bool ok = !rule.Address.empty();
    if (ok && slash != std::string::npos) {
      const std::string len = t.substr(slash + 1);
      // With at most three characters, all digits, std::stoi meets no sign and cannot overflow;
      // 999 passes here and fails the comparison with full.
      ok = !len.empty() && len.size() <= 3 &&
           len.find_first_not_of("0123456789") == std::string::npos;
      if (ok) rule.PrefixLength = std::stoi(len);
      ok = ok && rule.PrefixLength <= full;
    }
    if (ok && Mapped(addr)) {
      // ::ffff:a.b.c.d/n is the IPv4 prefix a.b.c.d/(n - 96)
      ok = rule.PrefixLength >= 96;
      rule.PrefixLength -= 96;
    }
    if (!ok) {
      if (Error) *Error = fmt::format("'{}' is not an address or prefix", t);
      return false;
    }
    result.push_back(std::move(rule));
  }
  if (result.empty()) {
    if (Error) *Error = "no address";
    return false;
  }
  Out = std::move(result);
  return true;
}

// An address that does not parse is refused, and an empty Rules refuses every address.
bool PeerAllowed(const std::vector<TPeerRule>& Rules, std::string_view Address) {
  const std::vector<uint8_t> a = AddressBytes(Address);
  if (a.empty()) return false;
  for (const TPeerRule& r : Rules)
    if (InRule(r, a)) return true;
  return false;
}

// Returns the content byte for byte, or throws. Read permission for group or others is enough to
// refuse: modes 0600 and 0400 pass, 0640 does not.
std::string ReadPrivateFile(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0)
    throw ERemoteServerError(fmt::format("{}: {}", Path, std::strerror(errno)));
  if (st.st_mode & (S_IRGRP | S_IROTH))
    throw ERemoteServerError(
        fmt::format("{} is refused: group or others may read it (chmod 600)", Path));
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw ERemoteServerError(fmt::format("{} cannot be read", Path));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ------------------------------------------------------------------ server

struct TRemoteServer::TImpl {
  TRemoteServerOptions Options;
  remote::TServeContext Context;
  ::ssl_ctx_st* Tls = nullptr;
  std::vector<int> Listeners;  // TCP and the local endpoint
  int LocalListener = -1;
  int EndpointLock = -1;  // held while this server owns the endpoint's path
  // An eventfd that wakes the poll in AcceptLoop: ServeOne writes to it when a connection is over,
  // Stop when the loop must end.
  int WakeFd = -1;
  int BoundPort = 0;
  std::vector<std::string> Bound;  // what ListeningOn reports
  std::thread AcceptThread;
  // Stays true after a Stop that ran out of time, which tells the next Stop that the accept thread
  // is already joined.
  std::atomic<bool> Stopping{false};
  bool Running = false;
  // Raised under Mutex and not reset by Stop, so a ConnectionID does not come back after a restart
  // of the same object.
  uint64_t NextID = 0;
  mutable std::mutex Mutex;
  std::list<TConn> Conns;
  TRefusalLog Refusals;

  void Log(const std::string& text) {
    if (Options.Log) Options.Log(text);
  }

  void ListenTCP() {
    if (Options.TCPPort == 0) return;
    // TCPPort 0 turns TCP off, while TCPPortAny asks the system for a free port, which bind
    // expects as 0.
    int port = Options.TCPPort == TRemoteServerOptions::TCPPortAny ? 0 : Options.TCPPort;
    for (const std::string& address : Options.ListenAddresses) {
      sockaddr_storage ss{};
      socklen_t len = 0;
      const std::vector<uint8_t> bytes = AddressBytes(address);
      const bool v6 = address.find(':') != std::string::npos;
      if (bytes.empty()) throw ERemoteServerError(fmt::format("'{}' is no address", address));
      if (v6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(ss);
        a.sin6_family = AF_INET6;
        inet_pton(AF_INET6, address.c_str(), &a.sin6_addr);
        a.sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof a;
      } else {
        auto& a = reinterpret_cast<sockaddr_in&>(ss);
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        a.sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof a;
      }
      int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        Log(fmt::format("cannot listen on {}: {}", address, std::strerror(errno)));
        continue;
      }
      int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 64) != 0) {
        const int err = errno;
        ::close(fd);
        // An address this computer does not have, or a family it does not support, is skipped so
        // that the others still serve. Other bind or listen failures, such as a port in use, end
        // the start.
        if (err == EADDRNOTAVAIL || err == EAFNOSUPPORT) {
          Log(fmt::format("cannot listen on {}: {}", address, std::strerror(err)));
          continue;
        }
        throw ERemoteServerError(
            fmt::format("cannot listen on {} port {}: {}", address, port, std::strerror(err)));
      }
      // The first socket settles the port: if the system picks 40000, the addresses after it bind
      // 40000 too, so BoundPort holds for all of them.
      if (port == 0) {
        sockaddr_storage bound{};
        socklen_t blen = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &blen);
        port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                                : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
      }
      Listeners.push_back(fd);
      Bound.push_back(fmt::format("{} port {}", address, port));
      Log("listening on " + Bound.back());
    }
    if (Listeners.empty())
      throw ERemoteServerError(fmt::format("cannot listen on port {}", Options.TCPPort));
    BoundPort = port;
  }

  void ListenLocal() {
    const std::string& path = Options.LocalEndpoint;
    if (path.empty()) return;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path)
      throw ERemoteServerError(fmt::format("the endpoint path {} is too long", path));
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    const size_t slash = path.rfind('/');
    // A bare name gives ".", "/x.sock" gives "/", and "/run/x/y.sock" gives "/run/x".
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    if (slash != std::string::npos && slash > 0) paths::EnsureDir(folder, 0755);
    // Whoever may write the run folder may put a lock or a socket of theirs
    // in the server's place.
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0)
      throw ERemoteServerError(fmt::format("the run folder {}: {}", folder, std::strerror(errno)));
    if ((dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      throw ERemoteServerError(
          fmt::format("the run folder {} may be written by others (mode {:o}): not used", folder,
                      dir.st_mode & 07777));
    if (dir.st_uid != ::geteuid() && dir.st_uid != 0)
      throw ERemoteServerError(
          fmt::format("the run folder {} belongs to uid {}: not used", folder, dir.st_uid));
    // Two servers started at once: the one that holds the lock owns the
    // path; the other gives way before it touches the socket, which the
    // first may have bound and not yet be listening on.
    const std::string lock = path + ".lock";
    // O_NOFOLLOW makes the open fail on a symbolic link in the lock's place. The descriptor stays
    // open while this server owns the path, since closing it gives up the lock.
    EndpointLock =
        ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (EndpointLock < 0)
      throw ERemoteServerError(fmt::format("{}: {}", lock, std::strerror(errno)));
    struct stat held {};
    const bool examined = ::fstat(EndpointLock, &held) == 0;
    const int error = examined ? 0 : errno;
    if (!examined || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
      ::close(EndpointLock);
      EndpointLock = -1;
      throw ERemoteServerError(
          !examined ? fmt::format("{}: {}", lock, std::strerror(error))
          : !S_ISREG(held.st_mode)
              ? fmt::format("{} is no regular file: not used as the lock", lock)
              : fmt::format("{} belongs to uid {}: not used as the lock", lock, held.st_uid));
    }
    // The kernel drops the lock when its holder ends, so a lock file left on disk does not block
    // the next start. LOCK_NB makes a second server fail at once instead of waiting.
    if (::flock(EndpointLock, LOCK_EX | LOCK_NB) != 0) {
      ::close(EndpointLock);
      EndpointLock = -1;
      throw ERemoteServerError(fmt::format("{} is in use by another server", path));
    }
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link counts as no socket and is neither
    // followed nor removed.
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode))
        throw ERemoteServerError(fmt::format("{} exists and is no socket", path));
      // A socket file outlives its server. A connect that succeeds shows a live one, even one that
      // does not use this lock file; a dead one must go, because bind fails on a path that exists.
      int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const bool answers =
          probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      if (probe >= 0) ::close(probe);
      if (answers) throw ERemoteServerError(fmt::format("{} is in use by another server", path));
      ::unlink(path.c_str());  // left by a server that ended without cleaning up
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ERemoteServerError(fmt::format("cannot listen on {}", path));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
      const int err = errno;
      ::close(fd);
      throw ERemoteServerError(fmt::format("cannot listen on {}: {}", path, std::strerror(err)));
    }
    // The owner and its group (who may use the server) connect; others do not.
    ::chmod(path.c_str(), 0660);
    Listeners.push_back(fd);
    // Set only when the socket is bound and listening. CloseListeners unlinks the path only then,
    // so a start that failed earlier does not remove the socket of another server.
    LocalListener = fd;
    Bound.push_back(path);
    Log("listening on " + path);
  }

  // Failures here are logged and do not stop the start: without the secret or TLS the server still
  // serves loopback peers and the local endpoint, and RemoteAdmitted keeps remote peers out.
  void LoadAccess() {
    Context.Secret.clear();
    if (!Options.SecretFile.empty()) {
      try {
        Context.Secret = ReadSecret(Options.SecretFile);
        if (Context.Secret.empty()) Log(fmt::format("{} holds no secret", Options.SecretFile));
      } catch (const std::exception& e) {
        Log(fmt::format("the secret is not used: {}", e.what()));
      }
    }
    if (!Options.CertFile.empty() && !Options.KeyFile.empty()) {
      try {
        Tls = remote::NewServerTlsContext(Options.CertFile, ReadPrivateFile(Options.KeyFile));
      } catch (const std::exception& e) {
        Log(fmt::format("TLS is not offered: {}", e.what()));
      }
    }
    if (!Tls || Context.Secret.empty())
      Log("no remote peer is admitted: that needs a certificate, its key and the secret");
  }

  // The caller must hold Mutex, here and in the other counts. A slot that is Done but not yet
  // joined no longer counts.
  size_t ActiveCount() const {
    size_t n = 0;
    for (const TConn& c : Conns) n += !c.Done;
    return n;
  }

  size_t PendingCount() const {
    size_t n = 0;
    for (const TConn& c : Conns) n += !c.Done && c.Pending;
    return n;
  }

  // Whether a remote peer can be admitted at all.
  bool RemoteAdmitted() const { return Tls && !Context.Secret.empty(); }

  size_t ActiveCount(const std::string& key) const {
    size_t n = 0;
    for (const TConn& c : Conns) n += !c.Done && c.Key == key;
    return n;
  }

  // Finished slots are moved out under the lock and joined after it, so nobody waits for Mutex
  // during a join. Runs on the accept thread, or in Stop once that thread has ended.
  void Reap() {
    std::list<TConn> done;
    {
      std::lock_guard lock(Mutex);
      for (auto it = Conns.begin(); it != Conns.end();) {
        if (it->Done) {
          auto next = std::next(it);
          done.splice(done.end(), Conns, it);
          it = next;
        } else {
          ++it;
        }
      }
    }
    for (TConn& c : done) c.Thread.join();
  }

  // The checks of address and user need no lock and come first; the limits are then counted and
  // the slot added in one hold of Mutex, so the counts cannot change in between. Each refusal
  // closes fd here, as no slot owns it yet.
  void Accept(int listener) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
    if (fd < 0) return;
    TRemotePeer peer;
    if (listener == LocalListener) {
      peer.Address = "local";
      peer.Local = peer.Loopback = true;
      ucred cred{};
      socklen_t credLen = sizeof cred;
      // The kernel supplies the user of the other end. AllowedPeers is not consulted for this
      // listener; the permissions of the socket file decide who can connect.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLen) == 0) peer.UserID = cred.uid;
    } else {
      peer.Address = PeerText(ss);
      peer.Loopback = IsLoopback(AddressBytes(peer.Address));
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // A client whose cable was pulled holds its port's lock until this ends it.
      remote::WatchPeer(fd);
      if (!PeerAllowed(Options.AllowedPeers, peer.Address)) {
        Refusals.Note(peer.Address, "refused, not an allowed peer");
        ::close(fd);
        return;
      }
      if (!peer.Loopback && !RemoteAdmitted()) {
        // Without TLS and the secret it could never authenticate: no slot.
        Refusals.Note(peer.Address, "refused, no remote peer is admitted here");
        ::close(fd);
        return;
      }
      if (peer.Loopback) {
        // Known before anything is read: a user who may not use the local
        // endpoint takes no slot.
        peer.UserID = velkor::peer::LoopbackPeerUser(fd);
        peer.UserAdmitted = velkor::peer::LocalUserAdmitted(peer.UserID);
        if (!peer.UserAdmitted) {
          Refusals.Note(PeerLabel(peer), peer.UserID < 0
                                             ? "refused, its connection is not found"
                                             : "refused, this user may not use the server");
          // A negative UserID means the connection's user was not found, so there is nobody to
          // name in the reply.
          if (peer.UserID >= 0) TellRefusedUser(fd, peer.UserID);
          ::close(fd);
          return;
        }
      }
    }
    std::lock_guard lock(Mutex);
    const std::string key = UserKey(peer);
    // The refusals from here on are noted with Mutex held, so the log function must not call
    // ConnectionCount or Connections, which lock it too.
    if (static_cast<int>(ActiveCount()) >= Options.MaxConnections) {
      Refusals.Note(PeerLabel(peer),
                    fmt::format("refused, {} connections at once already", Options.MaxConnections));
      ::close(fd);
      return;
    }
    if (static_cast<int>(ActiveCount(key)) >= UserShare()) {
      Refusals.Note(
          PeerLabel(peer),
          fmt::format("refused, {} connections of this user at once already", UserShare()));
      ::close(fd);
      return;
    }
    if (!peer.Loopback && static_cast<int>(PendingCount()) >= PendingShare()) {
      Refusals.Note(PeerLabel(peer),
                    fmt::format("refused, {} remote connections before their answer already",
                                PendingShare()));
      ::close(fd);
      return;
    }
    peer.ConnectionID = ++NextID;
    Conns.emplace_back();
    TConn& c = Conns.back();
    c.Fd = fd;
    c.Peer = peer;
    c.Key = key;
    c.Pending = !peer.Loopback;
    // Mutex is held until Thread is assigned, and ServeOne needs it to set Done, so a slot is
    // never Done without a thread to join.
    c.Thread = std::thread([this, &c, fd, peer] { ServeOne(c, fd, peer); });
  }

  // The connections one user (a remote peer: one address) may hold at once.
  int UserShare() const {
    // With MaxConnections at 20, a limit per user of 5 gives 5, one of 50 gives 20, and 0 gives 20
    // as well.
    return Options.MaxConnectionsPerUser > 0
               ? std::min(Options.MaxConnectionsPerUser, Options.MaxConnections)
               : Options.MaxConnections;
  }

  // The slots remote peers share until they have answered the challenge: a
  // quarter, so that the users of this computer always keep most of them.
  int PendingShare() const { return std::max(1, Options.MaxConnections / 4); }

  // The body of a connection's thread. When OpenStream throws one of its refusals it has closed fd
  // itself and stream stays null; the last block then gives the slot back just as after a served
  // connection.
  void ServeOne(TConn& c, int fd, TRemotePeer peer) {
    std::unique_ptr<remote::TStream> stream;
    try {
      stream = OpenStream(fd, peer);
    } catch (const std::exception& e) {
      Refusals.Note(PeerLabel(peer), fmt::format("[{}] refused: {}", peer.ConnectionID, e.what()));
    }
    if (stream) {
      // A copy, because the two callbacks set below belong to this one connection.
      remote::TServeContext context = Context;
      context.OnAdmitted = [this, &c](const TRemotePeer& p, bool connected) {
        {
          std::lock_guard lock(Mutex);
          c.Peer = p;
          c.Admitted = connected;
        }
        // Called after the lock is released, so the callback may itself ask for Connections or
        // ConnectionCount.
        if (Options.OnConnection) Options.OnConnection(p, connected);
      };
      context.OnAuthenticated = [this, &c] {
        std::lock_guard lock(Mutex);
        // The connection stops counting toward PendingShare, which makes room for another remote
        // peer.
        c.Pending = false;
      };
      remote::ServeConnection(*stream, peer, context);
    }
    std::lock_guard lock(Mutex);
    // Clearing Fd and closing the socket in one hold of Mutex keeps Stop from shutting down a
    // number the system has since given to another descriptor.
    c.Fd = -1;
    stream.reset();  // closes the socket, under the lock Stop's shutdown takes
    c.Done = true;
    // Wakes AcceptLoop to join this thread. WakeFd is still open, since Stop closes it only after
    // the connections are joined.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(WakeFd, &one, sizeof one);
  }

  // The plain or TLS stream of an accepted socket, by its first byte.
  std::unique_ptr<remote::TStream> OpenStream(int& fd, TRemotePeer& peer) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, Options.HelloTimeoutMs);
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in the socket, so the TLS handshake or the reader of the hello
    // still finds it.
    if (r <= 0 || ::recv(fd, &first, 1, MSG_PEEK) != 1) {
      CloseFd(fd);
      throw remote::ETransportError(r == 0 ? "no hello in time" : "closed before its hello");
    }
    // A TLS handshake record begins with 16h and a plain stream with the V of "VLKR" (56h), so one
    // byte tells them apart.
    if (first == 0x16) {
      if (!Tls) {
        CloseFd(fd);
        throw remote::ETransportError("TLS is not offered here");
      }
      ::ssl_st* ssl = nullptr;
      try {
        ssl = remote::ServerTls(Tls, fd, Options.HelloTimeoutMs);
      } catch (...) {
        CloseFd(fd);
        throw;
      }
      peer.Tls = true;
      auto stream = std::make_unique<remote::TSocketStream>(fd, ssl);
      stream->SetWriteTimeout(Options.WriteTimeoutMs);
      return stream;
    }
    // Loopback is also set for the local endpoint, so its peers may go on in plain text too.
    if (!peer.Loopback) {
      CloseFd(fd);
      throw remote::ETransportError("a remote peer must open with TLS");
    }
    auto stream = std::make_unique<remote::TSocketStream>(fd);
    stream->SetWriteTimeout(Options.WriteTimeoutMs);
    return stream;
  }

  // Takes Mutex, so the caller must not hold it. The slot forgets the number before the close, as
  // in ServeOne, and fd becomes -1 for the caller.
  void CloseFd(int& fd) {
    std::lock_guard lock(Mutex);
    for (TConn& c : Conns)
      if (c.Fd == fd) c.Fd = -1;
    ::close(fd);
    fd = -1;
  }

  void AcceptLoop() {
    while (!Stopping) {
      std::vector<pollfd> fds;
      fds.push_back({WakeFd, POLLIN, 0});
      for (int l : Listeners) fds.push_back({l, POLLIN, 0});
      // An open second of refusals is reported when it is over.
      const bool open = Refusals.Flush();
      // With no open second it sleeps until a listener or WakeFd is ready; otherwise it looks
      // again after 200 ms at the latest, so held-back refusals are reported soon after their
      // second ends.
      int r = ::poll(fds.data(), fds.size(), open ? 200 : -1);
      if (r < 0 && errno != EINTR) break;
      // One read takes the counter back to 0 however many threads wrote. It comes before Reap, so
      // a thread that finishes later wakes the loop again.
      if (fds[0].revents & POLLIN) {
        uint64_t v;
        [[maybe_unused]] ssize_t n = ::read(WakeFd, &v, sizeof v);
      }
      Reap();
      if (Stopping) break;
      for (size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents & POLLIN) Accept(fds[i].fd);
    }
  }

  // Also cleans up after a start that failed halfway, when some of these were never opened. Stop
  // calls it only after joining the accept thread, which reads Listeners without a lock.
  void CloseListeners() {
    for (int fd : Listeners) ::close(fd);
    Listeners.clear();
    Bound.clear();
    if (LocalListener >= 0 && !Options.LocalEndpoint.empty())
      ::unlink(Options.LocalEndpoint.c_str());
    LocalListener = -1;
    if (EndpointLock >= 0) ::close(EndpointLock);  // after the unlink: the next owner binds anew
    EndpointLock = -1;
  }
};

TRemoteServer::TRemoteServer(TRemoteServerOptions Options) : FImpl(new TImpl) {
  FImpl->Options = std::move(Options);
}

// Stops without a time limit, and swallows exceptions because none may leave a destructor. Tls is
// freed last, as connection threads use it until they are joined.
TRemoteServer::~TRemoteServer() {
  try {
    Stop();
  } catch (...) {
  }
  remote::FreeTlsContext(FImpl->Tls);
}

// Belongs before Start: the connection threads copy Context, and this list with it, without a
// lock.
void TRemoteServer::RegisterClass(REFCLSID Clsid, TRemoteClassFactory Factory) {
  FImpl->Context.Factories.emplace_back(Clsid, std::move(Factory));
}

// Does nothing while running. The sockets listen before the accept thread exists, so an early
// client waits in the listen queue until LoadAccess is through.
void TRemoteServer::Start() {
  TImpl& s = *FImpl;
  if (s.Running) return;
  s.Context.HelloTimeoutMs = s.Options.HelloTimeoutMs;
  s.Context.CreateTimeoutMs = s.Options.CreateTimeoutMs;
  s.Context.IdleTimeoutMs = s.Options.IdleTimeoutMs;
  s.Context.Execute = s.Options.Execute;
  s.Context.Log = s.Options.Log;
  s.Refusals.SetLog(s.Options.Log);
  // Stop keeps the TLS context of the run before; it is freed here so that LoadAccess can make a
  // new one.
  remote::FreeTlsContext(s.Tls);
  s.Tls = nullptr;
  try {
    s.ListenTCP();
    s.ListenLocal();
  } catch (const std::exception& E) {
    // Why it does not start: a server that gives way says so in its log.
    s.Log(E.what());
    s.CloseListeners();
    throw;
  } catch (...) {
    s.CloseListeners();
    throw;
  }
  s.LoadAccess();
  s.WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s.Stopping = false;
  s.Running = true;
  s.AcceptThread = std::thread([&s] { s.AcceptLoop(); });
}

void TRemoteServer::Stop() {
  Stop(-1);
}

// Returns true when all connections have ended or nothing ran. After false the server still counts
// as Running, and a later call goes on with the wait. A negative TimeoutMs waits without limit.
// Running has no lock, so calls of Start and Stop must not overlap.
bool TRemoteServer::Stop(int TimeoutMs) {
  TImpl& s = *FImpl;
  if (!s.Running) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  if (!s.Stopping) {
    s.Stopping = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(s.WakeFd, &one, sizeof one);
    // From here no connection is added, so the shutdown below reaches all that are left.
    s.AcceptThread.join();
    s.Refusals.Flush(true);
    s.CloseListeners();
    // shutdown wakes threads blocked on their sockets but leaves each descriptor for its own
    // thread to close.
    std::lock_guard lock(s.Mutex);
    for (TConn& c : s.Conns)
      if (c.Fd >= 0) ::shutdown(c.Fd, SHUT_RDWR);
  }
  // The connections release their objects, maybe through Execute on the
  // thread that waits here.
  for (;;) {
    {
      std::lock_guard lock(s.Mutex);
      if (s.ActiveCount() == 0) break;
    }
    // Runs with Mutex free, on the waiting thread: an object whose release needs this thread could
    // otherwise never finish. With TimeoutMs 0 it still runs once before the time is checked.
    if (s.Options.WhileWaiting) s.Options.WhileWaiting();
    if (TimeoutMs >= 0 && std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The slots are Done, but their threads may still be leaving ServeOne; joining them comes before
  // WakeFd is closed.
  s.Reap();
  s.Refusals.Flush(true);
  ::close(s.WakeFd);
  s.WakeFd = -1;
  s.BoundPort = 0;
  s.Running = false;
  s.Stopping = false;
  s.Log("stopped");
  return true;
}

bool TRemoteServer::Running() const {
  return FImpl->Running;
}

int TRemoteServer::BoundTCPPort() const {
  return FImpl->BoundPort;
}

std::vector<std::string> TRemoteServer::ListeningOn() const {
  return FImpl->Bound;
}

const TRemoteServerOptions& TRemoteServer::Options() const {
  return FImpl->Options;
}

// Counts connections whose hello was accepted, so it can be lower than the number of slots in use.
size_t TRemoteServer::ConnectionCount() const {
  std::lock_guard lock(FImpl->Mutex);
  size_t n = 0;
  for (const TConn& c : FImpl->Conns) n += c.Admitted && !c.Done;
  return n;
}

std::vector<TRemotePeer> TRemoteServer::Connections() const {
  std::lock_guard lock(FImpl->Mutex);
  std::vector<TRemotePeer> r;
  for (const TConn& c : FImpl->Conns)
    if (c.Admitted && !c.Done) r.push_back(c.Peer);
  return r;
}

}  // namespace velkor::com
