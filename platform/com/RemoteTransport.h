#pragma once
// The byte streams the remote-dispatch protocol runs on (a socket, TLS over
// a socket, or memory for the fuzz target) and the message framing over them.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct ssl_st;
struct ssl_ctx_st;

namespace velkor::com::remote {

// The stream failed or the peer did not answer in time; the connection is over.
class ETransportError : public std::runtime_error {
 public:
  explicit ETransportError(const std::string& what, bool timeout = false, bool peerGone = false)
      : std::runtime_error(what), Timeout(timeout), PeerGone(peerGone) {}
  bool Timeout;
  // The peer's end is gone (reset, or closed under a write), as when it dies.
  bool PeerGone;
};

class TStream {
 public:
  virtual ~TStream() = default;
  // At least one byte, or 0 when the peer closed; timeoutMs < 0 waits without
  // limit. Raises ETransportError (Timeout set when the time ran out).
  virtual size_t ReadSome(char* buf, size_t n, int timeoutMs) = 0;
  virtual void Write(std::string_view data) = 0;
  // Ends the stream from any thread: a waiting read returns 0.
  virtual void Shutdown() = 0;
  // Open, and the peer has not closed it.
  virtual bool Alive() = 0;
};

// A connected socket, with TLS when ssl is given; the stream owns both.
class TSocketStream : public TStream {
 public:
  TSocketStream(int fd, ::ssl_st* ssl = nullptr);
  ~TSocketStream() override;
  size_t ReadSome(char* buf, size_t n, int timeoutMs) override;
  // Raises ETransportError when the peer has not taken the data within the
  // write time-out (SetWriteTimeout; kWriteTimeoutMs by default).
  void Write(std::string_view data) override;
  void Shutdown() override;
  bool Alive() override;
  int Fd() const { return FFd; }
  void SetWriteTimeout(int Ms) { FWriteTimeoutMs = Ms; }

  static constexpr int kWriteTimeoutMs = 10000;

 private:
  int FFd;
  ::ssl_st* FSsl;
  int FWriteTimeoutMs = kWriteTimeoutMs;
};

// Bytes given at once, for the fuzz target; what is written is dropped.
class TMemoryStream : public TStream {
 public:
  explicit TMemoryStream(std::string_view data) : FData(data) {}
  size_t ReadSome(char* buf, size_t n, int timeoutMs) override;
  void Write(std::string_view) override {}
  void Shutdown() override { FPos = FData.size(); }
  bool Alive() override { return FPos < FData.size(); }

 private:
  std::string_view FData;
  size_t FPos = 0;
};

// Exactly n bytes before the deadline (milliseconds of the steady clock; < 0
// none). False when the peer closed first.
bool ReadExact(TStream& s, char* buf, size_t n, int64_t deadlineMs);
int64_t DeadlineAfter(int64_t timeoutMs);

struct TMessage {
  uint8_t Type = 0;
  std::string Body;
};
// One message; false when the peer closed before it began. Raises
// EProtocolError for a length outside 1 byte..1 MiB or a message cut short,
// ETransportError when it does not come before the deadline.
bool ReadMessage(TStream& s, TMessage& m, int64_t deadlineMs);
// The same in two steps: the length and type, then the body read or dropped
// (in small pieces: nothing of it is kept).
struct TMessageHead {
  uint8_t Type = 0;
  size_t BodyLength = 0;
};
bool ReadMessageHead(TStream& s, TMessageHead& h, int64_t deadlineMs);
void ReadMessageBody(TStream& s, const TMessageHead& h, std::string& body, int64_t deadlineMs);
void SkipMessageBody(TStream& s, const TMessageHead& h, int64_t deadlineMs);
void WriteMessage(TStream& s, uint8_t type, std::string_view body);

// A TCP peer that stops answering (a cable pulled: no FIN or RST ever comes)
// ends the connection within DeadPeerSeconds: keepalive probes once the
// connection is idle for half of it, and unacknowledged data given up after
// the whole of it. The bound is kDeadPeerSeconds; VELKOR_DEAD_PEER_SECONDS
// (1..3600) shortens it for the tests.
inline constexpr int kDeadPeerSeconds = 60;
int DeadPeerSeconds();
void WatchPeer(int fd);

// TLS contexts; each raises ETransportError with OpenSSL's reason.
::ssl_ctx_st* NewServerTlsContext(const std::string& certFile, const std::string& keyPem);
// Version 1.2 or newer, the chain verified against caPath (file or folder;
// empty = the system's store) and the host name or address checked.
::ssl_st* ClientTls(int fd, const std::string& host, const std::string& caPath, int timeoutMs);
// The server's side of the handshake on an accepted socket.
::ssl_st* ServerTls(::ssl_ctx_st* ctx, int fd, int timeoutMs);
void FreeTlsContext(::ssl_ctx_st* ctx);

// HMAC-SHA256 of the challenge under the secret, and its comparison in constant time.
std::string ChallengeAnswer(std::string_view secret, std::string_view challenge);
bool SameAnswer(std::string_view a, std::string_view b);
std::string RandomBytes(size_t n);

}  // namespace velkor::com::remote
