#pragma once
// A serial line over termios and poll: what the driver's COM port needs of the
// system (open, line settings, reads with time-outs, writes, purge, DTR/RTS,
// hang-up). Pseudo-terminals behave like lines, so tests use pty pairs.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::serial {

class SerialError : public std::runtime_error {
 public:
  enum class Kind {
    Unavailable,  // no such device, or not a terminal
    Busy,         // another process holds the line
    Io,           // a call failed on an open line
    HungUp,       // the line went away (device removed, pty master closed)
  };
  SerialError(Kind kind, int sysError, const std::string& what)
      : std::runtime_error(what), kind_(kind), sysError_(sysError) {}
  Kind kind() const { return kind_; }
  int sysError() const { return sysError_; }

 private:
  Kind kind_;
  int sysError_;
};

// Line settings in the numbering the driver's callers use for them.
enum class Parity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits : uint8_t { One = 0, OneAndHalf = 1, Two = 2 };
// Toggle (RTS up only while sending) has no termios counterpart.
enum class RtsMode : uint8_t { Disable = 0, Enable = 1, Handshake = 2, Toggle = 3 };

struct LineSettings {
  uint32_t bitsPerSecond = 115200;
  uint8_t dataBits = 8;
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
  RtsMode rts = RtsMode::Disable;
  // XON/XOFF on output and input with these two characters (which must
  // differ).
  bool xonXoff = false;
  char xonChar = 0x11;
  char xoffChar = 0x13;
  // Parity checked on input (INPCK): a byte with a parity error reads as 0
  // and is counted.
  bool parityCheck = false;
  // DTR/DSR handshake: termios has none, so a line asked for it refuses.
  bool dtrDsr = false;
};

// The line's error counters and modem-line changes (TIOCGICOUNT), counted
// since the driver loaded.
struct LineErrorCounts {
  uint32_t brk = 0;
  uint32_t frame = 0;
  uint32_t overrun = 0;  // the receiver's own overrun
  uint32_t parity = 0;
  uint32_t bufOverrun = 0;  // the input buffer ran full
  uint32_t cts = 0;
  uint32_t dsr = 0;
  uint32_t ring = 0;
  uint32_t carrier = 0;
};

// What a line can be set to, for a caller that asks before it sets.
struct LineCapabilities {
  std::vector<uint32_t> speeds;  // every speed termios offers, ascending
  // A pty keeps 8 data bits and no parity whatever it is asked.
  bool otherDataBits = true;
  bool parity = true;
  bool modemLines = true;  // false on a pty: no CTS, DSR, ring or carrier
  // The tty layer's queues, fixed in the kernel: nothing sets them.
  uint32_t inputQueue = 4096;
  uint32_t outputQueue = 4096;
};

class SerialLine {
 public:
  SerialLine() = default;
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens a terminal device for reading and writing, takes an exclusive
  // flock on it and marks it exclusive (TIOCEXCL), which keeps every other
  // opener but root out; a line another program marked so is Busy, but for
  // root. Raises SerialError.
  void Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Raw 8N1 at the given bits per second, no flow control, no modem control;
  // an unknown speed runs at 9600.
  void Configure(uint32_t bitsPerSecond);
  // Raw line with the given settings. A speed, size, parity or stop-bit
  // setting the line cannot take, and RtsMode::Toggle, raise SerialError
  // (Io, EINVAL) and leave the line as it was.
  void Configure(const LineSettings& settings);
  void SetDtr(bool on);
  void SetRts(bool on);

  // Reads up to count bytes: returns when count bytes have come, when totalMs
  // has passed since the call, or when no byte came for intervalMs after one
  // arrived (0 = no interval limit). Returns the number read (0 on time-out).
  // With a capacity above count, buf holds capacity bytes and each read takes
  // what is there up to it: the result may pass count.
  size_t Read(char* buf, size_t count, int totalMs, int intervalMs = 0, size_t capacity = 0);
  // Called each time a read has waited kHookDelayMs for the line and goes on
  // waiting (not when bytes come sooner): what the caller holds back goes out
  // while the device answers. Must not throw.
  static constexpr int kHookDelayMs = 2;
  void SetBeforeWait(void (*hook)()) { beforeWait_ = hook; }

  // Writes every byte, continuing after short writes; waits at most timeoutMs
  // for the line to take more bytes (0 or less: 5 seconds).
  void Write(std::string_view data, int timeoutMs);

  // Drops the bytes waiting to be read.
  void Purge();
  // Drops the bytes written and not yet sent. A pty sends at once: what was
  // written is already the peer's unread input, which it keeps.
  void PurgeOutput();
  // Stops or restarts sending, as a received XOFF or XON would (tcflow).
  void SetOutputFlow(bool on);
  // The settings this line can take.
  LineCapabilities Capabilities();
  // Waits until everything written has left the line (tcdrain).
  void Drain();
  // Bytes waiting to be read (FIONREAD).
  size_t BytesWaiting();
  // Bytes written and not yet sent (TIOCOUTQ).
  size_t BytesQueued();
  // The modem lines (TIOCMGET: TIOCM_CTS, TIOCM_DSR, TIOCM_RI, TIOCM_CD);
  // 0 on a line that has none (a pty).
  int ModemStatus();
  // Starts or ends a break on the line (TIOCSBRK, TIOCCBRK).
  void SetBreak(bool on);
  // Reads the error counters; false when the line keeps none (a pty).
  bool ErrorCounts(LineErrorCounts& counts);

  // True when the line has hung up (the peer closed or the device went away);
  // checked without blocking.
  bool HungUp();

 private:
  [[noreturn]] void Fail(const char* op, int err);

  int fd_ = -1;
  bool hungUp_ = false;
  void (*beforeWait_)() = nullptr;
  std::string path_;
};

// The termios speed constant for bits per second; 0 when there is none.
unsigned SpeedConstant(uint32_t bitsPerSecond);
// Bits per second for a termios speed constant; 0 when unknown.
uint32_t SpeedFromConstant(unsigned speed);

// True when the path names a terminal device.
bool IsTerminal(const std::string& path);

// A pseudo-terminal pair: the master stays here, the slave is named by path.
struct PtyPair {
  int master = -1;
  std::string slavePath;
};
// Opens a new pty master in raw mode; raises std::runtime_error.
PtyPair OpenPty();

}  // namespace velkor::serial
