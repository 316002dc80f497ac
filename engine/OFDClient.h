#pragma once
// One exchange with the OFD server over plain TCP: the FN's message goes out
// byte for byte, and the answer is the server's 30-byte header and as many
// bytes as its 16-bit little-endian number at offset 24 gives. Neither is
// judged here: the FN alone does that. One object serves one exchange.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/untLogger.h"

namespace velkor::net {
class TcpClient;
}

// Seconds between two passes of the background exchange.
inline constexpr int32_t kDefaultOFDPollPeriod = 30;

class TOFDClient {
 public:
  using TCheckCancelProc = std::function<bool()>;

  // The answer header's size and where its body length sits.
  static constexpr int32_t kHeaderSize = 30;
  static constexpr int32_t kLengthOffset = 24;
  static constexpr int32_t kConnectTimeout = 5000;
  // How long one wait for the first byte lasts between cancel checks.
  static constexpr int32_t kPollStep = 10;

  TOFDClient();
  ~TOFDClient();
  TOFDClient(const TOFDClient&) = delete;
  TOFDClient& operator=(const TOFDClient&) = delete;

  // Connects, writes Data, reads the answer, closes. Raises on an invalid
  // address (no connection is tried), a failed connection, a write error,
  // "No answer from server", a missing byte and "TCP transfer cancelled".
  std::string SendData(const std::string& Data);
  std::string SendData2(const std::string& Data) { return SendData(Data); }
  void Write(const std::string& Data);
  // Waits for the first byte (at most Timeout ms, else "No answer from
  // server"), then reads Count bytes, each within Timeout (else the
  // connection's timeout error); every wait has a cancel check each
  // kPollStep ms.
  std::string Read(int32_t Count);
  void CheckCancelled();

  const std::string& GetServer() const { return FServer; }
  void SetServer(const std::string& Value) { FServer = Value; }
  int32_t GetPort() const { return FPort; }
  void SetPort(int32_t Value) { FPort = Value; }
  int32_t GetTimeout() const { return FTimeout; }
  void SetTimeout(int32_t Value) { FTimeout = Value; }
  bool GetCancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }
  void SetCheckCancelProc(TCheckCancelProc Value) { FCheckCancelProc = std::move(Value); }
  // Asked instead once the whole message is written: what cancels the wait
  // for the answer of a message the server already has.
  void SetCheckAnswerCancelProc(TCheckCancelProc Value) {
    FCheckAnswerCancelProc = std::move(Value);
  }

 private:
  void Disconnect();
  // Waits until data (or the peer's close) can be read: false after more
  // than Timeout ms; raises when cancelled meanwhile.
  bool WaitData();
  // The cancel check in force: the answer's once the message is out.
  bool Cancelled();

  bool FCancel = false;
  int32_t FPort = 0;
  std::string FServer;
  int32_t FTimeout = 0;
  std::unique_ptr<velkor::net::TcpClient> FClient;
  TCheckCancelProc FCheckCancelProc;
  TCheckCancelProc FCheckAnswerCancelProc;
  bool FSent = false;
  TLogger FLogger{"TOFDClient"};
};
