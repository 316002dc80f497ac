/*
 * Runs one TCP client connection, plain or wrapped in OpenSSL, and provides helpers for listening
 * sockets. Connect tries the resolved addresses until one answers and then does the TLS handshake
 * on it, while BeginConnect and PollConnect split a plain connect into steps that do not wait. The
 * timed waits of the client end up in PollFd, which keeps the deadline and, for Connect and Write,
 * asks the cancel check. The methods share fd_, connecting_, ssl_ and ctx_ without a lock, so one
 * thread at a time may use a client. Both ways of connecting begin with Close, so a client can be
 * reused.
 */
#include "platform/net/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace velkor::net {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Drains this thread's OpenSSL error queue, oldest entry first. Reading removes the entries, so a
// second call in a row returns an empty string.
std::string SslErrors() {
  std::string text;
  unsigned long e = 0;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

bool IsAddress(const std::string& host) {
  in6_addr a6{};
  in_addr a4{};
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

void SetNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

TcpClient::TcpClient() = default;

TcpClient::~TcpClient() {
  Close();
}

void TcpClient::Close() {
  // The session goes first because SSL_shutdown may still write its closing notice, for which fd_
  // has to be open.
  if (ssl_) {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    // With -1 a second Close does nothing; the old number could by then belong to another open
    // file.
    fd_ = -1;
  }
  connecting_ = false;
}

TcpClient::ConnectState TcpClient::BeginConnect(const std::string& ipv4, uint16_t port) {
  Close();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // Only dotted text passes, since looking up a name could block. Close has already run, so a bad
  // address still ends the previous connection.
  if (::inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1)
    throw NetError(NetError::Kind::Resolve, "Not an IPv4 address: " + ipv4);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw NetError(NetError::Kind::Io, std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (r != 0 && errno != EINPROGRESS) {
    // The text is taken before close, which may change errno.
    std::string what = std::strerror(errno);
    ::close(fd);
    throw NetError(NetError::Kind::Connect,
                   "Cannot connect to " + ipv4 + ":" + std::to_string(port) + ": " + what);
  }
  // Set this late so that an exception above leaves the client closed. If connect finished at
  // once, r is 0 and no PollConnect is needed.
  fd_ = fd;
  connecting_ = r != 0;
  return connecting_ ? ConnectState::Pending : ConnectState::Connected;
}

TcpClient::ConnectState TcpClient::PollConnect() {
  if (fd_ < 0) return ConnectState::None;
  if (!connecting_) return ConnectState::Connected;
  pollfd p{fd_, POLLOUT, 0};
  int w = ::poll(&p, 1, 0);
  if (w == 0) return ConnectState::Pending;
  // The socket turns writable when the attempt ends, whether it worked or not; SO_ERROR tells the
  // two apart.
  int err = 0;
  socklen_t len = sizeof err;
  if (w < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
    // After this the client has no socket, so Failed is reported once and the next call returns
    // None.
    Close();
    return ConnectState::Failed;
  }
  connecting_ = false;
  return ConnectState::Connected;
}

// May take part of the data: if 4 of 10 bytes fit, it returns 4 and the caller has to offer the
// other 6 again.
size_t TcpClient::TrySend(std::string_view data) {
  if (fd_ < 0 || connecting_) throw NetError(NetError::Kind::Closed, "Not connected");
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; the default SIGPIPE
    // would end the process.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    throw NetError(NetError::Kind::Io, std::string("send: ") + std::strerror(errno));
  }
}

bool TcpClient::WaitFor(short events, int timeoutMs) {
  return PollFd(fd_, events, timeoutMs, false);
}

bool TcpClient::WaitCancellable(short events, int timeoutMs) {
  return PollFd(fd_, events, timeoutMs, true);
}

// Takes fd as a parameter because Connect waits on sockets that are not in fd_ yet. A negative
// timeoutMs waits without limit and 0 looks once. True also covers an error or hang-up, which poll
// reports unasked, so the caller's next socket call has to find out what happened.
bool TcpClient::PollFd(int fd, short events, int timeoutMs, bool cancellable) {
  const bool steps = cancellable && cancelCheck_;
  pollfd p{fd, events, 0};
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    int wait = timeoutMs < 0 ? -1 : MsLeft(deadline);
    // Cuts the wait into slices so the check can be asked between them. With 25 ms to go and steps
    // of 10, the polls last about 10, 10 and 5 ms.
    if (steps && (wait < 0 || wait > kCancelStepMs)) wait = kCancelStepMs;
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw NetError(NetError::Kind::Io, std::string("poll: ") + std::strerror(errno));
    if (r > 0) return true;
    if (steps && cancelCheck_()) throw NetError(NetError::Kind::Cancelled, "Cancelled");
    if (timeoutMs >= 0 && MsLeft(deadline) <= 0) return false;
  }
}

// With 200 ms this waits 2 ms, runs the hook, then waits up to 198 ms more. With 2 ms or less the
// first wait uses up the time and the hook is not run.
bool TcpClient::WaitWithHook(short events, int timeoutMs) {
  if (!beforeWait_) return WaitFor(events, timeoutMs);
  const int first = std::min(timeoutMs, kHookDelayMs);
  if (WaitFor(events, first)) return true;
  if (timeoutMs <= first) return false;
  beforeWait_();
  return WaitFor(events, timeoutMs - first);
}

void TcpClient::TlsFail(const std::string& what) {
  // The error queue and the verify result are read before Close frees the session. ssl_ is still
  // null when the context or the session could not be created.
  std::string errors = SslErrors();
  std::string verify;
  if (ssl_) {
    long v = SSL_get_verify_result(ssl_);
    if (v != X509_V_OK) verify = X509_verify_cert_error_string(v);
  }
  Close();
  std::string text = "TLS: " + what;
  if (!verify.empty()) text += ": certificate verification failed: " + verify;
  if (!errors.empty()) text += " (" + errors + ")";
  throw NetError(NetError::Kind::Tls, text);
}

void TcpClient::Connect(const std::string& host, uint16_t port, int timeoutMs, Family family,
                        const TlsOptions& tls) {
  Close();
  // One deadline is shared by the addresses and the handshake: if the first address uses 700 of
  // 1000 ms, the rest get 300.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 10000);
  addrinfo hints{};
  hints.ai_family = family == Family::IPv4   ? AF_INET
                    : family == Family::IPv6 ? AF_INET6
                                             : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0)
    throw NetError(NetError::Kind::Resolve, "Cannot resolve " + host + ": " + gai_strerror(rc));
  std::string lastError = "no address";
  for (addrinfo* a = list; a && fd_ < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Done before connect so that the deadline and the cancel check apply to it. The socket stays
    // non-blocking, and the TLS loops below depend on that.
    SetNonBlocking(fd);
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      bool ready = false;
      try {
        // The object does not own fd yet, so when the wait throws Cancelled, both fd and the
        // address list must be released here.
        ready = PollFd(fd, POLLOUT, MsLeft(deadline), true);
      } catch (...) {
        ::close(fd);
        ::freeaddrinfo(list);
        throw;
      }
      int err = 0;
      socklen_t len = sizeof err;
      if (!ready) {
        err = ETIMEDOUT;
      } else {
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
      // Puts the late result back into r and errno, so it takes the same failure branch as an
      // error from connect itself.
      r = err == 0 ? 0 : -1;
      errno = err;
    }
    if (r != 0) {
      lastError = std::strerror(errno);
      ::close(fd);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
  }
  ::freeaddrinfo(list);
  if (fd_ < 0)
    throw NetError(NetError::Kind::Connect,
                   "Cannot connect to " + host + ":" + service + ": " + lastError);
  if (!tls.enabled) return;

  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) TlsFail("cannot create a context");
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  int loaded = 0;
  if (tls.caPath.empty()) {
    loaded = SSL_CTX_set_default_verify_paths(ctx_);
  } else {
    struct stat st {};
    bool dir = ::stat(tls.caPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    loaded = dir ? SSL_CTX_load_verify_locations(ctx_, nullptr, tls.caPath.c_str())
                 : SSL_CTX_load_verify_locations(ctx_, tls.caPath.c_str(), nullptr);
  }
  if (loaded != 1) TlsFail("cannot load the certificate authorities from '" + tls.caPath + "'");
  ssl_ = SSL_new(ctx_);
  if (!ssl_) TlsFail("cannot create a session");
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // An address is checked against the certificate's IP entries, a name against its host names. The
  // server name extension is defined for names, so it is sent only in the second case.
  if (IsAddress(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
      TlsFail("bad peer address " + host);
  } else {
    // A wildcard must fill a whole label: a lone * can match, w* cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl_, host.c_str()) != 1) TlsFail("bad peer name " + host);
    SSL_set_tlsext_host_name(ssl_, host.c_str());
  }
  SSL_set_fd(ssl_, fd_);
  // SSL_connect stops whenever the socket would block, so it is repeated after waiting for the
  // direction it asked for.
  for (;;) {
    int r = SSL_connect(ssl_);
    if (r == 1) break;
    int e = SSL_get_error(ssl_, r);
    int left = MsLeft(deadline);
    if (e == SSL_ERROR_WANT_READ && left > 0 && WaitCancellable(POLLIN, left)) continue;
    if (e == SSL_ERROR_WANT_WRITE && left > 0 && WaitCancellable(POLLOUT, left)) continue;
    TlsFail(left == 0 ? "handshake with " + host + " timed out"
                      : "handshake with " + host + " failed");
  }
  if (SSL_get_verify_result(ssl_) != X509_V_OK) TlsFail("handshake with " + host + " failed");
}

bool TcpClient::Connected() {
  if (fd_ < 0 || connecting_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return true;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  if (ssl_ && SSL_pending(ssl_) > 0) return true;
  char c;
  // Peeking leaves a waiting byte for ReadByte. A result of 0 is the peer's orderly close.
  ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// Reads first and waits only when nothing is there, so a byte that has already arrived is returned
// even with a time-out of 0. Errors leave the socket open; closing it is up to the caller.
uint8_t TcpClient::ReadByte() {
  if (fd_ < 0) throw NetError(NetError::Kind::Closed, "Not connected");
  auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs_ > 0 ? readTimeoutMs_ : 0);
  for (;;) {
    unsigned char c = 0;
    if (ssl_) {
      int r = SSL_read(ssl_, &c, 1);
      if (r == 1) return c;
      int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_ZERO_RETURN)
        throw NetError(NetError::Kind::Closed, "Connection closed gracefully");
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
        throw NetError(NetError::Kind::Io, "TLS read failed: " + SslErrors());
      // TLS may have to write before it can read on, so the error decides which direction to wait
      // for.
      if (!WaitWithHook(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, MsLeft(deadline)))
        throw NetError(NetError::Kind::Timeout, "Read timed out");
      continue;
    }
    ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT);
    if (n == 1) return c;
    if (n == 0) throw NetError(NetError::Kind::Closed, "Connection closed gracefully");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      throw NetError(NetError::Kind::Io, std::string("recv: ") + std::strerror(errno));
    if (!WaitWithHook(POLLIN, MsLeft(deadline)))
      throw NetError(NetError::Kind::Timeout, "Read timed out");
  }
}

// The 10 seconds cover the whole call, not each piece. An exception can come after some bytes have
// gone out, and their count is not reported.
void TcpClient::Write(std::string_view data) {
  if (fd_ < 0) throw NetError(NetError::Kind::Closed, "Not connected");
  size_t done = 0;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (done < data.size()) {
    if (ssl_) {
      // When OpenSSL asks for a wait, done has not moved, so the retry passes the same pointer and
      // length, as SSL_write requires.
      int r = SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done));
      if (r > 0) {
        done += static_cast<size_t>(r);
        continue;
      }
      int e = SSL_get_error(ssl_, r);
      if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) &&
          WaitCancellable(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, MsLeft(deadline)))
        continue;
      throw NetError(NetError::Kind::Io, "TLS write failed: " + SslErrors());
    }
    ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        WaitCancellable(POLLOUT, MsLeft(deadline)))
      continue;
    throw NetError(NetError::Kind::Io, std::string("send: ") + std::strerror(errno));
  }
}

int TcpClient::Pending() {
  if (fd_ < 0) throw NetError(NetError::Kind::Closed, "Not connected");
  if (ssl_) {
    // What TLS has decrypted; a record still in the socket is opened first.
    if (SSL_pending(ssl_) == 0) {
      int raw = 0;
      if (::ioctl(fd_, FIONREAD, &raw) == 0 && raw > 0) {
        unsigned char c;
        // Makes OpenSSL decrypt the record without consuming the byte. If the record is
        // incomplete, the count stays 0.
        SSL_peek(ssl_, &c, 1);
        // Errors left by the peek would mislead the next SSL_get_error on this thread.
        ERR_clear_error();
      }
    }
    return SSL_pending(ssl_);
  }
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0)
    throw NetError(NetError::Kind::Io, std::string("ioctl: ") + std::strerror(errno));
  return n;
}

void TcpClient::SetNoDelay(bool On) {
  if (fd_ < 0) throw NetError(NetError::Kind::Closed, "Not connected");
  int v = On ? 1 : 0;
  if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0)
    throw NetError(NetError::Kind::Io, std::string("setsockopt: ") + std::strerror(errno));
}

bool TcpClient::WaitReadable(int timeoutMs) {
  if (fd_ < 0) throw NetError(NetError::Kind::Closed, "Not connected");
  // Decrypted bytes sit inside OpenSSL, where poll on the socket cannot see them.
  if (ssl_ && SSL_pending(ssl_) > 0) return true;
  // A negative value would make PollFd wait without limit, so it becomes a single look.
  return WaitFor(POLLIN, timeoutMs < 0 ? 0 : timeoutMs);
}

// The caller owns the returned descriptor. The address has to be numeric, so no name lookup takes
// place.
int Listen(const std::string& address, uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) throw NetError(NetError::Kind::Resolve, address + ": " + gai_strerror(rc));
  int fd = ::socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ::freeaddrinfo(list);
    throw NetError(NetError::Kind::Io, std::string("socket: ") + std::strerror(errno));
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Keeps IPv4 traffic out, so that an IPv4 listener can hold the same port number.
  if (list->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd, list->ai_addr, list->ai_addrlen) != 0 || ::listen(fd, 8) != 0) {
    int err = errno;
    ::freeaddrinfo(list);
    ::close(fd);
    throw NetError(NetError::Kind::Io,
                   "listen " + address + ":" + service + ": " + std::strerror(err));
  }
  ::freeaddrinfo(list);
  return fd;
}

// Tells which port the system picked when Listen was given 0. A result of 0 means the descriptor
// could not be queried.
uint16_t LocalPort(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

// A failed poll or accept gives -1 too, not just a time-out. The new descriptor belongs to the
// caller and is a blocking one.
int Accept(int listenFd, int timeoutMs) {
  pollfd p{listenFd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return -1;
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

}  // namespace velkor::net
