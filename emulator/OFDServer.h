#pragma once
// A stand-in for the OFD server, from the server's side: per connection it
// reads a 30-byte session header and the container its length at offset 24
// gives, and checks them (signature, protocol versions, flags, lengths,
// message type, CRC, a document inside). A message it refuses gets no
// answer and the connection is closed; a good one gets a ticket: the same
// session header and a container holding tag 7 with the OFD's INN, the FN
// number, the document's number, the time, answer code 0 and the operator's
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
    // The length written at 24; -1: the container's own.
    int announce = -1;
    // Bytes of the answer sent in all before the close; -1: all of it.
    int sendBytes = -1;
    // The operator's sign (1078); unset: the next printable sign; empty:
    // no 1078 at all.
    std::optional<std::string> body;
    // The whole answer as given (the message is still checked).
    std::optional<std::string> raw;
    // The OFD's INN (1017), 12 bytes.
    std::string inn = "7700000000  ";
    // One field of a good ticket made wrong.
    enum class Spoil { None, Crc, Document, FN, Signature };
    Spoil spoil = Spoil::None;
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
  // Every message received whole, and one line each (refused ones too).
  std::vector<std::string> Messages() const;
  std::vector<std::string> Lines() const;
  // Connections accepted so far.
  int Connections() const;
  // Waits until this many messages have come; false on time-out.
  bool WaitMessages(size_t count, int timeoutMs) const;
  // While held, the answer to each message waits for a ReleaseAnswer (or
  // the stop); Holding tells whether one waits now.
  void HoldAnswers(bool held) { held_ = held; }
  void ReleaseAnswer() { ++permits_; }
  bool Holding() const { return holding_; }

 private:
  void Loop();
  void Serve(int fd);
  bool ReadExactly(int fd, std::string& out, size_t count, int stallMs);
  bool Pause(int ms);
  void Log(const std::string& line);

  std::vector<int> listeners_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> held_{false};
  std::atomic<bool> holding_{false};
  std::atomic<int> permits_{0};
  mutable std::mutex mutex_;
  Behaviour behaviour_;
  std::vector<std::string> messages_;
  std::vector<std::string> lines_;
  int connections_ = 0;
  uint32_t signs_ = 0;
};

}  // namespace velkor::emu
