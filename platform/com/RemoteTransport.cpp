/*
 * Carries length-prefixed messages over byte streams under deadlines, and sets up the TLS sessions
 * and HMAC answers used around them. A connected socket goes into TSocketStream either plain or
 * with a session made by ServerTls or ClientTls, which the stream then owns. The framing functions
 * rest on ReadSome and Write alone, so they run alike over a socket and over memory. DeadlineAfter
 * turns a span in milliseconds into one fixed point in time, and the loops below measure what is
 * left of it, with -1 for no limit. The end of a stream comes back as 0 or false, while time-outs
 * and broken messages are thrown.
 */
#include "platform/com/RemoteTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/com/RemoteProtocol.h"

namespace velkor::com::remote {

namespace {

// A write's error that says the other end is gone (closed or reset).
bool PeerGone(int Error) {
  return Error == EPIPE || Error == ECONNRESET;
}

// The steady clock keeps a deadline in place when the system's wall clock is set.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Gives poll its time-out: -1 (no limit) passes through, and a deadline already passed gives 0.
// The cap of 1 << 30 keeps the cast to int in range.
int MsLeft(int64_t deadlineMs) {
  if (deadlineMs < 0) return -1;
  int64_t left = deadlineMs - NowMs();
  return left < 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

// Takes every entry off this thread's OpenSSL error queue, so none is left over to be blamed on a
// later call.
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

[[noreturn]] void TlsFault(const std::string& what) {
  std::string errors = SslErrors();
  throw ETransportError("TLS: " + what + (errors.empty() ? "" : " (" + errors + ")"));
}

// Waits for the events; false when the time ran out.
bool WaitFd(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw ETransportError(std::string("poll: ") + std::strerror(errno));
    // An error or hang-up on the socket also counts as ready, so the caller's next read or write
    // is what finds the fault.
    return r > 0;
  }
}

// OpenSSL writes to its socket with write(): a peer that has gone would
// raise SIGPIPE, which ends the process. The thread holds it back while it
// calls OpenSSL and drops what came.
class TNoSigPipe {
 public:
  TNoSigPipe() {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before belongs to someone else; it is remembered here so that the
    // destructor leaves it in place.
    FWasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &FSet, &FOld);
  }
  ~TNoSigPipe() {
    if (!FWasPending) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{0, 0};
        // The zero time-out takes the signal without waiting for one. This has to come before the
        // old mask is restored, or the signal would be delivered at that moment.
        sigtimedwait(&FSet, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }

 private:
  sigset_t FSet, FOld;
  bool FWasPending = false;
};

bool IsAddress(const std::string& host) {
  in6_addr a6{};
  in_addr a4{};
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// Drives a handshake step (SSL_connect / SSL_accept) on a non-blocking socket.
template <class Step>
void Handshake(SSL* ssl, int fd, int timeoutMs, Step step, const std::string& what) {
  // One deadline spans all rounds of the handshake: with 10000 ms, a first wait of 4000 ms leaves
  // 6000 for the rest.
  const int64_t deadline = DeadlineAfter(timeoutMs);
  TNoSigPipe noSigPipe;
  for (;;) {
    int r = step(ssl);
    if (r == 1) return;
    int e = SSL_get_error(ssl, r);
    int left = MsLeft(deadline);
    // The session says which direction it is waiting for, and the same step is then called again
    // to go on. A left of -1 passes the test and waits without limit.
    if (e == SSL_ERROR_WANT_READ && left != 0 && WaitFd(fd, POLLIN, left)) continue;
    if (e == SSL_ERROR_WANT_WRITE && left != 0 && WaitFd(fd, POLLOUT, left)) continue;
    std::string verify;
    // The text of a failed certificate check is added to the message, since it names the cause
    // more closely than the handshake error does.
    long v = SSL_get_verify_result(ssl);
    if (v != X509_V_OK)
      verify =
          std::string(": certificate verification failed: ") + X509_verify_cert_error_string(v);
    TlsFault(what + (left == 0 ? " timed out" : " failed") + verify);
  }
}

}  // namespace

int DeadPeerSeconds() {
  if (const char* v = std::getenv("VELKOR_DEAD_PEER_SECONDS")) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // The whole text must be a number from 1 to 3600: "30" is taken, while an empty text, "30s"
    // and "0" fall back to kDeadPeerSeconds.
    if (end != v && *end == 0 && n >= 1 && n <= 3600) return static_cast<int>(n);
  }
  return kDeadPeerSeconds;
}

void WatchPeer(int fd) {
  const int bound = DeadPeerSeconds();
  // Idle for half the bound, then three probes over the other half; the
  // user time-out ends it at the bound whether probes or data went unanswered.
  const int idle = std::max(1, bound / 2);
  // A bound of 60 gives 30 s idle and three probes 10 s apart, 60 s in all. The lower limit of 1
  // matters for small bounds, where the division gives 0, a value the socket option does not
  // accept.
  const int interval = std::max(1, (bound - idle) / 3);
  const int count = 3;
  const unsigned userTimeout = static_cast<unsigned>(bound) * 1000u;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

int64_t DeadlineAfter(int64_t timeoutMs) {
  return timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
}

// ------------------------------------------------------------ socket stream

TSocketStream::TSocketStream(int fd, ::ssl_st* ssl) : FFd(fd), FSsl(ssl) {
  ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) | O_NONBLOCK);
}

// The stream owns both the session and the descriptor. SSL_free does not close a descriptor set
// with SSL_set_fd, so it is closed here, after the session that uses it.
TSocketStream::~TSocketStream() {
  if (FSsl) SSL_free(FSsl);
  if (FFd >= 0) ::close(FFd);
}

// Returns as soon as some bytes are there, possibly fewer than n, and 0 at the end of the stream.
// The read is tried before any wait, so a time-out of 0 still fetches what has already arrived.
size_t TSocketStream::ReadSome(char* buf, size_t n, int timeoutMs) {
  const int64_t deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    if (FSsl) {
      TNoSigPipe noSigPipe;
      // SSL_get_error also looks at the thread's error queue; an old entry there would make a mere
      // wait look like a failure.
      ERR_clear_error();
      int r = SSL_read(FSsl, buf, static_cast<int>(std::min<size_t>(n, 1 << 30)));
      if (r > 0) return static_cast<size_t>(r);
      int e = SSL_get_error(FSsl, r);
      if (e == SSL_ERROR_ZERO_RETURN) return 0;
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        // A TLS read may have to send protocol data first, so the wait follows what the session
        // asks for and not simply POLLIN.
        if (!WaitFd(FFd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, MsLeft(deadline)))
          throw ETransportError("no answer in time", true);
        continue;
      }
      // A reset or a shut-down socket ends the stream as a close does.
      return 0;
    }
    ssize_t r = ::recv(FFd, buf, n, 0);
    if (r > 0) return static_cast<size_t>(r);
    if (r == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFd(FFd, POLLIN, MsLeft(deadline))) throw ETransportError("no answer in time", true);
      continue;
    }
    return 0;
  }
}

// Returns once all of data is handed over, or throws. After a throw a part may already be sent, so
// the stream can't be used for a further message.
void TSocketStream::Write(std::string_view data) {
  // A peer that does not take what is sent within the bound is given up.
  const int64_t deadline = DeadlineAfter(FWriteTimeoutMs);
  auto wait = [&](short events) {
    // The deadline was fixed before the loop, so a peer that takes a few bytes at a time does not
    // gain time with each piece.
    const int left = MsLeft(deadline);
    if (left == 0 || !WaitFd(FFd, events, left))
      throw ETransportError("the peer does not read what is sent");
  };
  size_t done = 0;
  while (done < data.size()) {
    const size_t chunk = std::min<size_t>(data.size() - done, 1 << 30);
    if (FSsl) {
      TNoSigPipe noSigPipe;
      ERR_clear_error();
      // After a want-read or want-write OpenSSL expects the same call again. As done has not
      // moved, the next round passes the same pointer and length.
      int r = SSL_write(FSsl, data.data() + done, static_cast<int>(chunk));
      if (r > 0) {
        done += static_cast<size_t>(r);
        continue;
      }
      int e = SSL_get_error(FSsl, r);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
        continue;
      }
      const bool gone = e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && PeerGone(errno));
      throw ETransportError("the connection is closed", false, gone);
    }
    // MSG_NOSIGNAL does for a plain socket what TNoSigPipe does around OpenSSL.
    ssize_t r = ::send(FFd, data.data() + done, chunk, MSG_NOSIGNAL);
    if (r > 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait(POLLOUT);
      continue;
    }
    // Saved first, because building the message may change errno before PeerGone looks at it.
    const int error = errno;
    throw ETransportError(std::string("the connection is closed: ") + std::strerror(error), false,
                          PeerGone(error));
  }
}

// Leaves the descriptor open until the destructor: a thread waiting on it in poll wakes up, and
// its number can't pass to another file meanwhile.
void TSocketStream::Shutdown() {
  ::shutdown(FFd, SHUT_RDWR);
}

// Looks without waiting and without taking data from the stream; a quiet connection counts as
// alive.
bool TSocketStream::Alive() {
  pollfd p{FFd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return true;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  // Bytes already decrypted sit in the session, where a look at the socket would not show them.
  if (FSsl && SSL_pending(FSsl) > 0) return true;
  char c;
  // A peek of 0 bytes means the other end has closed; the byte seen otherwise stays for the next
  // read.
  ssize_t n = ::recv(FFd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// ------------------------------------------------------------ memory stream

size_t TMemoryStream::ReadSome(char* buf, size_t n, int) {
  // With all data read k is 0, which the callers take as the end of the stream. There is nothing
  // to wait for, so the time-out is ignored.
  size_t k = std::min(n, FData.size() - FPos);
  std::memcpy(buf, FData.data() + FPos, k);
  FPos += k;
  return k;
}

// ------------------------------------------------------------------ framing

bool ReadExact(TStream& s, char* buf, size_t n, int64_t deadlineMs) {
  // False means the stream ended before n bytes came, even if some were already stored in buf.
  // Callers that are inside a message turn this into EProtocolError.
  size_t done = 0;
  while (done < n) {
    int left = MsLeft(deadlineMs);
    if (left == 0) throw ETransportError("no answer in time", true);
    size_t r = s.ReadSome(buf + done, n - done, left);
    if (r == 0) return false;
    done += r;
  }
  return true;
}

bool ReadMessageHead(TStream& s, TMessageHead& h, int64_t deadlineMs) {
  char head[4];
  size_t got = 0;
  while (got < 4) {
    int left = MsLeft(deadlineMs);
    if (left == 0) throw ETransportError("no answer in time", true);
    size_t r = s.ReadSome(head + got, 4 - got, left);
    if (r == 0) {
      // The end of the stream before the first byte is a proper close between two messages; after
      // one to three bytes it is a fault. ReadExact does not tell these apart, hence the loop of
      // its own.
      if (got == 0) return false;
      throw EProtocolError("a message cut short");
    }
    got += r;
  }
  TReader lenReader(std::string_view(head, 4));
  const uint32_t len = lenReader.U32();
  // The length counts the type byte and the body, so 6 means a type and 5 body bytes. Refusing 0
  // here keeps len - 1 below from wrapping round.
  if (len < 1 || len > kMaxMessage) throw EProtocolError("a message length out of bounds");
  char type = 0;
  if (!ReadExact(s, &type, 1, deadlineMs)) throw EProtocolError("a message cut short");
  h.Type = static_cast<uint8_t>(type);
  h.BodyLength = len - 1;
  return true;
}

void ReadMessageBody(TStream& s, const TMessageHead& h, std::string& body, int64_t deadlineMs) {
  // Grown as the bytes arrive, so a length alone reserves nothing.
  body.clear();
  size_t have = 0;
  while (have < h.BodyLength) {
    // A body of 150000 bytes is read in steps of 65536, 65536 and 18928.
    const size_t step = std::min<size_t>(h.BodyLength - have, 64 * 1024);
    body.resize(have + step);
    if (!ReadExact(s, body.data() + have, step, deadlineMs))
      throw EProtocolError("a message cut short");
    have += step;
  }
}

// Reads the body and drops it, so that the next ReadMessageHead starts at a message's first byte.
// The fixed buffer keeps memory use the same for any length.
void SkipMessageBody(TStream& s, const TMessageHead& h, int64_t deadlineMs) {
  char buf[4096];
  size_t left = h.BodyLength;
  while (left > 0) {
    const size_t step = std::min(left, sizeof buf);
    if (!ReadExact(s, buf, step, deadlineMs)) throw EProtocolError("a message cut short");
    left -= step;
  }
}

// Returns false, with m unchanged, when the stream ends between messages.
bool ReadMessage(TStream& s, TMessage& m, int64_t deadlineMs) {
  TMessageHead h;
  if (!ReadMessageHead(s, h, deadlineMs)) return false;
  m.Type = h.Type;
  ReadMessageBody(s, h, m.Body, deadlineMs);
  return true;
}

// Head and body go out in one Write and so share one write deadline.
void WriteMessage(TStream& s, uint8_t type, std::string_view body) {
  s.Write(Frame(type, body));
}

// ---------------------------------------------------------------------- TLS

::ssl_ctx_st* NewServerTlsContext(const std::string& certFile, const std::string& keyPem) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) TlsFault("cannot create a context");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    SSL_CTX_free(ctx);
    TlsFault("cannot load the certificate '" + certFile + "'");
  }
  // The BIO reads keyPem in place without a copy, so the text has to outlive it.
  BIO* bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  if (bio) BIO_free(bio);
  if (!key || SSL_CTX_use_PrivateKey(ctx, key) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    if (key) EVP_PKEY_free(key);
    SSL_CTX_free(ctx);
    TlsFault("the key does not fit the certificate");
  }
  // The context holds its own reference to the key by now, so this one is given back.
  EVP_PKEY_free(key);
  return ctx;
}

void FreeTlsContext(::ssl_ctx_st* ctx) {
  if (ctx) SSL_CTX_free(ctx);
}

::ssl_st* ServerTls(::ssl_ctx_st* ctx, int fd, int timeoutMs) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  SSL* ssl = SSL_new(ctx);
  if (!ssl) TlsFault("cannot create a session");
  SSL_set_fd(ssl, fd);
  // On failure only the session is freed; the descriptor stays open and remains the caller's to
  // close.
  try {
    Handshake(
        ssl, fd, timeoutMs, [](SSL* s) { return SSL_accept(s); }, "handshake");
  } catch (...) {
    SSL_free(ssl);
    throw;
  }
  return ssl;
}

::ssl_st* ClientTls(int fd, const std::string& host, const std::string& caPath, int timeoutMs) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) TlsFault("cannot create a context");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // With SSL_VERIFY_PEER a server certificate that does not check out makes the handshake itself
  // fail.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  int loaded = 0;
  if (caPath.empty()) {
    loaded = SSL_CTX_set_default_verify_paths(ctx);
  } else {
    struct stat st {};
    // OpenSSL takes a directory and a single file through different arguments. A path that can't
    // be looked up is tried as a file, and the load then fails.
    bool dir = ::stat(caPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    loaded = dir ? SSL_CTX_load_verify_locations(ctx, nullptr, caPath.c_str())
                 : SSL_CTX_load_verify_locations(ctx, caPath.c_str(), nullptr);
  }
  if (loaded != 1) {
    SSL_CTX_free(ctx);
    TlsFault("cannot load the certificate authorities from '" + caPath + "'");
  }
  SSL* ssl = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the session keeps its own reference
  if (!ssl) TlsFault("cannot create a session");
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  bool ok = true;
  // The name to check has to be set before the handshake, which compares it with the certificate.
  // An address is matched against the certificate's address entries, a name against its host
  // names; only a name is also sent to the server, as that extension does not carry addresses.
  if (IsAddress(host)) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  } else {
    // A wildcard counts only as a whole label: "*.name" can match, "w*.name" can't.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    ok = SSL_set1_host(ssl, host.c_str()) == 1;
    SSL_set_tlsext_host_name(ssl, host.c_str());
  }
  if (!ok) {
    SSL_free(ssl);
    TlsFault("bad peer name " + host);
  }
  SSL_set_fd(ssl, fd);
  try {
    Handshake(
        ssl, fd, timeoutMs, [](SSL* s) { return SSL_connect(s); }, "handshake with " + host);
    if (SSL_get_verify_result(ssl) != X509_V_OK) TlsFault("handshake with " + host + " failed");
  } catch (...) {
    SSL_free(ssl);
    throw;
  }
  return ssl;
}

// ------------------------------------------------------------- the challenge

std::string ChallengeAnswer(std::string_view secret, std::string_view challenge) {
  // The result is the raw 32 bytes of HMAC-SHA256, not hex text. Both ends must hold the same
  // secret byte for byte to get the same answer.
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), mac, &len);
  return std::string(reinterpret_cast<const char*>(mac), len);
}

// The sizes are compared first because CRYPTO_memcmp reads the same count from both. Its running
// time does not depend on where the bytes differ, so it tells nothing about how much of an answer
// was right.
bool SameAnswer(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string RandomBytes(size_t n) {
  std::string r(n, '\0');
  // A failure is thrown, since r would otherwise go out without proper random content.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(r.data()), static_cast<int>(n)) != 1)
    throw ETransportError("no random bytes");
  return r;
}

}  // namespace velkor::com::remote
