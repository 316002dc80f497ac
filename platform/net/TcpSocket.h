#pragma once
// TCP over the system's sockets: a client connection (IPv4 or IPv6, connect
// and read time-outs, optional TLS through OpenSSL with the peer verified)
// and listening sockets.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct ssl_st;
struct ssl_ctx_st;

namespace velkor::net {

class NetError : public std::runtime_error {
 public:
  enum class Kind { Resolve, Connect, Timeout, Closed, Tls, Io, Cancelled };
  NetError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

enum class Family { Any, IPv4, IPv6 };

struct TlsOptions {
  bool enabled = false;
  // A PEM file or a folder of hashed certificates; empty = the system's store.
  std::string caPath;
};

class TcpClient {
 public:
  TcpClient();
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Connects within timeoutMs (0 or less: 10 s). With TLS: version 1.2 or
  // newer, the chain verified and the host name or address checked.
  void Connect(const std::string& host, uint16_t port, int timeoutMs, Family family,
               const TlsOptions& tls = {});
  void Close();

  // A connect that never waits, for callers that must not block: Begin
  // starts it to a dotted IPv4 address (raises Connect when it fails at
  // once); Poll completes it with a zero wait.
  enum class ConnectState { None, Pending, Connected, Failed };
  ConnectState BeginConnect(const std::string& ipv4, uint16_t port);
  ConnectState PollConnect();
  // Sends what the socket takes now; the count sent (0 when it would block).
  // Raises Closed or Io.
  size_t TrySend(std::string_view data);

  // Open, and the peer has not closed the connection.
  bool Connected();
  bool IsTls() const { return ssl_ != nullptr; }
  int Fd() const { return fd_; }

  void SetReadTimeout(int ms) { readTimeoutMs_ = ms; }
  int ReadTimeout() const { return readTimeoutMs_; }
  // One byte within the read time-out; raises Timeout, Closed or Io.
  uint8_t ReadByte();
  // Called each time ReadByte has waited kHookDelayMs for the peer and goes
  // on waiting (not when the byte comes sooner): what the caller holds back
  // goes out while the peer answers. Must not throw.
  static constexpr int kHookDelayMs = 2;
  void SetBeforeWait(void (*hook)()) { beforeWait_ = hook; }
  // Writes every byte; raises on failure.
  void Write(std::string_view data);
  // Bytes that can be read at once without waiting.
  int Pending();
  // Each write goes out at once (the Nagle algorithm off), or is coalesced.
  void SetNoDelay(bool On);
  // True once data (or the peer's close) can be read, within timeoutMs.
  bool WaitReadable(int timeoutMs);
  // Asked every kCancelStepMs while Connect or Write waits for the peer; true
  // ends the wait with Cancelled, so a stop never waits for a slow peer.
  static constexpr int kCancelStepMs = 10;
  void SetCancelCheck(std::function<bool()> check) { cancelCheck_ = std::move(check); }

 private:
  bool WaitFor(short events, int timeoutMs);
  // WaitFor that asks the cancel check (Connect, Write).
  bool WaitCancellable(short events, int timeoutMs);
  bool PollFd(int fd, short events, int timeoutMs, bool cancellable);
  // WaitFor that runs the before-wait hook once the wait has lasted a moment.
  bool WaitWithHook(short events, int timeoutMs);
  [[noreturn]] void TlsFail(const std::string& what);

  int fd_ = -1;
  bool connecting_ = false;
  ::ssl_st* ssl_ = nullptr;
  ::ssl_ctx_st* ctx_ = nullptr;
  int readTimeoutMs_ = 1000;
  void (*beforeWait_)() = nullptr;
  std::function<bool()> cancelCheck_;
};

// A socket listening on address:port (port 0 = any); raises NetError.
int Listen(const std::string& address, uint16_t port);
uint16_t LocalPort(int fd);
// An accepted connection, or -1 when none came within timeoutMs.
int Accept(int listenFd, int timeoutMs);

}  // namespace velkor::net
