#pragma once
// A stand-in for the OFD server, from the server's side: per connection it
// reads a 30-byte header and the body its length at offset 24 gives, records
// the message and answers a 30-byte header (the FN number of the message at
// 8-23, the body's length at 24) and a body, by default an 18-byte printable
// sign. Tests make it misbehave. Listens on 127.0.0.1 and ::1.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velkor::emu {

class OFDServer {
 public:
  struct Behaviour {
    bool silent = false;      // reads the message and answers nothing
    int delayMs = 0;          // before the answer
    bool byteByByte = false;  // one byte a write, byteGapMs apart
    int byteGapMs = 2;        // the pause after each byte of byteByByte
    bool keepOpen = false;    // after the answer, waits for the client to close
    // The length written at 24; -1: the body's own.
    int announce = -1;
    // Bytes of the answer sent in all before the close; -1: all of it.
    int sendBytes = -1;
    // The answer's body; empty: the next printable sign.
    std::optional<std::string> body;
    // The whole answer as given, header included (body and announce unused).
    std::optional<std::string> raw;
  };

  OFDServer() = default;
  ~OFDServer();
  OFDServer(const OFDServer&) = delete;
  OFDServer& operator=(const OFDServer&) = delete;

  // Port 0: a free one. The port.
  uint16_t Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const { return port_; }

  void SetBehaviour(const Behaviour& behaviour);
  // Every message received whole, and one line each.
  std::vector<std::string> Messages() const;
  std::vector<std::string> Lines() const;
  // Connections accepted so far.
  int Connections() const;
  // Waits until this many messages have come; false on time-out.
  bool WaitMessages(size_t count, int timeoutMs) const;

 private:
  void Loop();
  void Serve(int fd);
  bool ReadExactly(int fd, std::string& out, size_t count, int stallMs);
  bool Pause(int ms);

  std::vector<int> listeners_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> running_{false};
  mutable std::mutex mutex_;
  Behaviour behaviour_;
  std::vector<std::string> messages_;
  std::vector<std::string> lines_;
  int connections_ = 0;
  uint32_t signs_ = 0;
};

}  // namespace velkor::emu
