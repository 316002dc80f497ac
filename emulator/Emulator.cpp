/*
 * Plays the device end of a serial or TCP line, so that a host can be driven against scripted
 * replies, a simulated device and deliberate line faults. StartPty or StartTcp starts a worker
 * that runs ServeFd, where each pass takes a script step if one is queued, or else serves protocol
 * 1 or 2. Input comes through ReadByte; answers from device_.Execute leave through WriteFrame,
 * which applies the requested faults once. The setters and getters share the script, fault
 * settings and raw logs with the worker under mutex_, which must not be held when calling
 * WriteBytes. fd_ turning negative tells the layers above that the line has closed.
 */
#include "emulator/Emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "emulator/EmulatorBytes.h"
#include "platform/net/TcpSocket.h"
#include "platform/serial/SerialLine.h"

namespace velkor::emu {
namespace {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ENQ = 0x05;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t START2 = 0x8F;
constexpr uint8_t ESC2 = 0x9F;

// Time the device waits for the rest of a frame once it has begun.
constexpr int kByteTimeoutMs = 500;

// Low byte first, so 0x1234 becomes 34 12.
std::string Le16(uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// START2 may appear on the wire only as the start of a frame, so inside a body 8F becomes 9F 81
// and 9F itself becomes 9F 83. The result can be longer than the input, which is why lengths and
// CRCs are computed before this step.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    auto b = static_cast<uint8_t>(c);
    if (b == START2) {
      out += "\x9F\x81";
    } else if (b == ESC2) {
      out += "\x9F\x83";
    } else {
      out += c;
    }
  }
  return out;
}

// Gives text such as "02 15" for script errors. The casts matter where char is signed: a byte from
// 80h up would otherwise give a negative index.
std::string Hex(const std::string& s) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    if (!out.empty()) out += ' ';
    out += d[static_cast<uint8_t>(c) >> 4];
    out += d[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// A TCP host may be gone before its answer: the write fails, as an
// ordinary end of the connection, instead of raising SIGPIPE.
ssize_t WriteSome(int fd, bool pty, const char* data, size_t n) {
  // send works on sockets only, so the pty master needs write.
  return pty ? ::write(fd, data, n) : ::send(fd, data, n, MSG_NOSIGNAL);
}

}  // namespace

Emulator::Emulator(int protocol) : protocol_(protocol) {}

// The worker's lambda captures this, so it has to be stopped before the members go.
Emulator::~Emulator() {
  Stop();
}

std::string Emulator::StartPty() {
  Stop();
  // Opened before the worker starts, because the worker reads pty_.master as its first act.
  const std::string path = pty_.Open();
  serve_.Start([this] { ServeFd(pty_.master, true); });
  return path;
}

int Emulator::StartTcp(int port) {
  Stop();
  int v4 = velkor::net::Listen("127.0.0.1", static_cast<uint16_t>(port));
  listeners_.push_back(v4);
  // The port is read back from the IPv4 listener so that the IPv6 one can be opened on the same
  // number.
  uint16_t chosen = velkor::net::LocalPort(v4);
  try {
    listeners_.push_back(velkor::net::Listen("::1", chosen));
  } catch (const velkor::net::NetError&) {
    // No IPv6 loopback on this host.
  }
  serve_.Start([this] { TcpLoop(); });
  return chosen;
}

// The worker is stopped first because it uses the descriptors closed below; closing them under it
// could make it poll a number already reused for something else. Calling this with nothing started
// finds no listeners to close.
void Emulator::Stop() {
  serve_.Stop();
  pty_.Close();
  for (int fd : listeners_) ::close(fd);
  listeners_.clear();
}

// Forgetting the last answer makes Serve2 execute the next frame even if it carries this very
// number, instead of repeating lastAnswer_.
void Emulator::SetFrameNumber(uint16_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  frameNumber_ = number;
  haveLast_ = false;
}

// Steps are played in the order they were added. One added while the worker waits for a byte still
// gets that byte, through ScriptQueued.
void Emulator::Expect(const std::string& expect, const std::string& reply, int delayMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back({expect, reply, delayMs});
}

// A step leaves the queue before its delay and reply, so this can be true while the last reply is
// still on its way out.
bool Emulator::ScriptDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return script_.empty();
}

std::vector<std::string> Emulator::ScriptErrors() {
  std::lock_guard<std::mutex> lock(mutex_);
  return scriptErrors_;
}

// Applies to protocol 1 frames whose check byte was right. The count replaces an earlier one and
// does not add to it.
void Emulator::NakNextFrames(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  nakNext_ = n;
}
void Emulator::IgnoreNextFrames(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  ignoreNext_ = n;
}
// The index counts bytes as sent, from 0 at the start byte and, for protocol 2, after escaping.
// The next frame uses up the request even if it is too short to contain that index.
void Emulator::CorruptNextAnswer(int wireIndex) {
  std::lock_guard<std::mutex> lock(mutex_);
  corruptAt_ = wireIndex;
}
void Emulator::DropNextAnswerByte(int wireIndex) {
  std::lock_guard<std::mutex> lock(mutex_);
  dropAt_ = wireIndex;
}
void Emulator::DuplicateNextAnswerByte(int wireIndex) {
  std::lock_guard<std::mutex> lock(mutex_);
  duplicateAt_ = wireIndex;
}
void Emulator::DelayNextAnswer(int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  delayMs_ = ms;
}
// The index must be at least 1 and below the length of the frame, since bytes have to go out on
// both sides of the pause.
void Emulator::StallNextAnswer(int wireIndex, int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  stallAt_ = wireIndex;
  stallMs_ = ms;
}
void Emulator::DelayNextHandshakes(int n, int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  handshakesLate_ = n;
  handshakeDelayMs_ = ms;
}
void Emulator::WrongFrameNumberNext(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  wrongFrameNext_ = n;
}
// Makes it look as if an earlier answer was never acknowledged: in protocol 1 the next ENQ fetches
// it. An empty answer counts as none, and ENQ then gets a NAK.
void Emulator::LeaveStaleAnswer(const std::string& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ = answer;
  delivered_ = false;
}

std::string Emulator::RawInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rawIn_;
}
// Looks once per millisecond and, at the deadline, returns whatever has come, so the caller has to
// check the size. The lock is released between looks to let the worker append.
std::string Emulator::WaitRawInput(size_t count, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (rawIn_.size() >= count || std::chrono::steady_clock::now() >= deadline) return rawIn_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Emulator::ClearRaw() {
  std::lock_guard<std::mutex> lock(mutex_);
  rawIn_.clear();
  rawOut_.clear();
}

std::string Emulator::RawOutput() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rawOut_;
}

void Emulator::TcpLoop() {
  while (serve_.Running()) {
    std::vector<pollfd> fds;
    for (int l : listeners_) fds.push_back({l, POLLIN, 0});
    // The wake descriptor goes last, lets Stop end the unlimited wait, and is left out of the
    // accept loop by the i + 1 bound.
    fds.push_back({serve_.WakeFd(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (!serve_.Running()) break;
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      int fd = velkor::net::Accept(fds[i].fd, 0);
      if (fd < 0) continue;
      ++connections_;
      plain_ = false;  // a new connection starts framed
      // Serves this host until it leaves or the emulator stops; other hosts wait to be accepted
      // meanwhile. ServeFd does not close the descriptor, so that is done here.
      ServeFd(fd, false);
      ::close(fd);
      plain_ = false;
    }
  }
}

void Emulator::ServeFd(int fd, bool pty) {
  fd_ = fd;
  isPty_ = pty;
  // Bytes left over from an earlier connection must not be taken as the start of the new one.
  pushback_.clear();
  inbuf_.clear();
  inpos_ = 0;
  while (serve_.Running()) {
    bool scripted;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      scripted = !script_.empty();
    }
    if (scripted) {
      RunScriptStep();
    } else if (protocol_ == 2) {
      Serve2();
    } else {
      Serve1();
    }
    if (fd_ < 0) break;  // the line closed
  }
  fd_ = -1;
}

// Takes bytes from pushback_ first, then from the last chunk read, then from the line, so order is
// kept. A false result means timeout, stop or a closed line; fd_ is negative in the last case. A
// negative timeout waits without limit.
bool Emulator::ReadByte(int timeoutMs, uint8_t& b) {
  if (!pushback_.empty()) {
    b = pushback_.front();
    pushback_.pop_front();
    return true;
  }
  if (inpos_ < inbuf_.size()) {
    b = static_cast<uint8_t>(inbuf_[inpos_++]);
    return true;
  }
  if (fd_ < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!serve_.Running()) return false;
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      // The cast cuts toward zero, so an overrun of less than a millisecond gives 0 and the line
      // is still polled once. That is what lets a timeout of 0 pick up bytes already waiting.
      if (left < 0) return false;
      wait = static_cast<int>(left);
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {serve_.WakeFd(), POLLIN, 0}};
    int r = ::poll(p, 2, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      if (timeoutMs >= 0) return false;
      continue;
    }
    if (p[1].revents & POLLIN) return false;
    // A hang-up or error also leads to read, which first hands over data still queued and then
    // reports how the line ended.
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[512];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        inbuf_.assign(buf, static_cast<size_t>(n));
        // The first byte is returned directly, so reading goes on at index 1. rawIn_ gets the
        // whole chunk at once and may therefore run ahead of what the protocol code has consumed.
        inpos_ = 1;
        b = static_cast<uint8_t>(buf[0]);
        std::lock_guard<std::mutex> lock(mutex_);
        rawIn_.append(buf, static_cast<size_t>(n));
        return true;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (isPty_ && n < 0 && errno == EIO) {
        // No host holds the slave just now: wait a moment and look again.
        ::usleep(2000);
        continue;
      }
      // End of file or a real error: marking the line closed makes ServeFd leave its loop.
      fd_ = -1;
      return false;
    }
  }
}

// Adds up the three places where unread bytes can be: pushed back, buffered here and still in the
// kernel. A failed query counts as nothing waiting.
size_t Emulator::PendingInput() {
  int waiting = 0;
  if (fd_ >= 0 && ::ioctl(fd_, FIONREAD, &waiting) != 0) waiting = 0;
  return pushback_.size() + (inbuf_.size() - inpos_) + static_cast<size_t>(std::max(waiting, 0));
}

// The timeout applies to each byte anew, not to the whole run. Bytes read before a failure are
// consumed and stay in out; n of 0 succeeds at once.
bool Emulator::ReadBytes(size_t n, int timeoutMs, std::string& out) {
  out.clear();
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = 0;
    if (!ReadByte(timeoutMs, b)) return false;
    out += static_cast<char>(b);
  }
  return true;
}

void Emulator::WriteBytes(const std::string& bytes) {
  if (fd_ < 0 || bytes.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before writing, so a host that has received the bytes can already find them in
    // RawOutput. The log holds what was meant to go out, even if the write then fails.
    rawOut_ += bytes;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = WriteSome(fd_, isPty_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // Waits up to 100 ms for room, then tries again with the bytes still unsent.
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      if (!isPty_) fd_ = -1;  // the host has gone: the connection is over
      return;
    }
  }
}

// The two ends of a pty share their line settings, so the master shows the speed the host has set.
// speed_ of 0 accepts any speed, and TCP has none to compare. Callers stay silent on false, as a
// device at another speed would.
bool Emulator::SpeedOk() {
  uint32_t want = speed_;
  if (!isPty_) return true;
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) return want == 0;
  uint32_t seen = velkor::serial::SpeedFromConstant(::cfgetospeed(&tio));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only changes are recorded: 9600, 9600, 115200 leaves two entries.
    if (speedsSeen_.empty() || speedsSeen_.back() != seen) speedsSeen_.push_back(seen);
  }
  return want == 0 || seen == want;
}

std::vector<uint32_t> Emulator::SpeedsSeen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return speedsSeen_;
}

void Emulator::RunScriptStep() {
  Step step;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied, not popped, because the step must stay queued if no byte arrives in this pass. An
    // empty expect reads nothing and goes straight to its reply.
    step = script_.front();
  }
  std::string got;
  bool complete = true;
  for (size_t i = 0; i < step.expect.size(); ++i) {
    uint8_t b = 0;
    // The first byte may be long in coming; the rest follow at once.
    if (!ReadByte(i == 0 ? 200 : kByteTimeoutMs, b)) {
      complete = false;
      break;
    }
    got += static_cast<char>(b);
  }
  if (!complete && got.empty()) return;  // nothing yet: look at the script again
  {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.pop_front();
    // A mismatch or a short read is recorded, but the step is still used up and its reply still
    // sent, so the script moves on.
    if (got != step.expect)
      scriptErrors_.push_back("expected " + Hex(step.expect) + " got " + Hex(got));
  }
  if (!SpeedOk()) return;
  if (step.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
  WriteBytes(step.reply);
}

// Faults apply in the order corrupt, duplicate, drop, each to the result of the one before. With
// 02 01 05, duplicating index 1 gives 02 01 01 05, and dropping index 1 then gives 02 01 05 again.
// Corrupting inverts all bits, so 02 becomes FD.
std::string Emulator::WireFaults(std::string frame) {
  int delay = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (corruptAt_ >= 0 && static_cast<size_t>(corruptAt_) < frame.size())
      frame[corruptAt_] = static_cast<char>(~static_cast<uint8_t>(frame[corruptAt_]));
    if (duplicateAt_ >= 0 && static_cast<size_t>(duplicateAt_) < frame.size())
      frame.insert(frame.begin() + duplicateAt_, frame[duplicateAt_]);
    if (dropAt_ >= 0 && static_cast<size_t>(dropAt_) < frame.size())
      frame.erase(frame.begin() + dropAt_);
    corruptAt_ = duplicateAt_ = dropAt_ = -1;
    delay = delayMs_;
    delayMs_ = 0;
  }
  // Slept outside the lock, so that calls from other threads are not held up.
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  return frame;
}

void Emulator::WriteFrame(const std::string& frame) {
  const std::string wire = WireFaults(frame);
  size_t at = 0;
  int ms = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked against the length after the faults, which may have added or removed a byte. at
    // staying 0 means the frame goes out in one piece.
    if (stallAt_ > 0 && static_cast<size_t>(stallAt_) < wire.size()) {
      at = static_cast<size_t>(stallAt_);
      ms = stallMs_;
    }
    stallAt_ = -1;
  }
  if (at == 0) return WriteBytes(wire);
  WriteBytes(wire.substr(0, at));
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  WriteBytes(wire.substr(at));
}

void Emulator::WriteHandshake(uint8_t b) {
  int ms = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handshakesLate_ > 0) {
      --handshakesLate_;
      ms = handshakeDelayMs_;
    }
  }
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  WriteBytes(std::string(1, static_cast<char>(b)));
}

// True tells the caller to return at once, so that ServeFd picks the script on its next pass. The
// byte goes to the front because it came before anything else still unread.
bool Emulator::ScriptQueued(uint8_t first) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (script_.empty()) return false;
  // A script set while this byte was awaited takes it.
  pushback_.push_front(first);
  return true;
}

// ---- Protocol 1, the device's side ----

void Emulator::Serve1() {
  device_.PollDownload();
  uint8_t b = 0;
  // The short limit returns control to ServeFd regularly, where a new script or a stop is noticed.
  if (!ReadByte(200, b)) return;
  // The image may have come while the line was quiet: the device that
  // boots it takes this command.
  device_.PollDownload();
  if (ScriptQueued(b)) return;
  if (silent_ || device_.Silent()) return;
  if (plain_) {
    std::string data;
    // In plain transfer the byte just read is the length: there is no start byte, check byte or
    // handshake.
    if (!ReadBytes(b, kByteTimeoutMs, data)) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ignoreNext_ > 0) {
        --ignoreNext_;
        return;
      }
    }
    std::string answer = device_.Execute(data);
    if (answer.empty()) return;
    WriteFrame(std::string(1, static_cast<char>(answer.size() & 0xFF)) + answer);
    // FE 06 goes back to framed transfer, but only after its own answer has left in plain form.
    if (data.size() >= 2 && static_cast<uint8_t>(data[0]) == 0xFE &&
        static_cast<uint8_t>(data[1]) == 0x06)
      plain_ = false;
    return;
  }
  // The host asks for an answer it has not acknowledged. It is sent again from pending_ without
  // executing the command a second time.
  if (b == ENQ) {
    if (!SpeedOk()) return;
    std::string waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!delivered_) waiting = pending_;
    }
    if (!waiting.empty()) {
      WriteHandshake(ACK);
      SendAnswer1(waiting);
      AwaitAck1();
    } else {
      WriteHandshake(NAK);
    }
    return;
  }
  if (b != STX) return;  // noise between frames
  uint8_t len = 0;
  uint8_t crc = 0;
  std::string data;
  // Length, data and check byte must be read in this order, which || guarantees. A gap longer than
  // the byte timeout drops the frame without a reply.
  if (!ReadByte(kByteTimeoutMs, len) || !ReadBytes(len, kByteTimeoutMs, data) ||
      !ReadByte(kByteTimeoutMs, crc))
    return;
  if (!SpeedOk()) return;
  if (Xor(std::string(1, static_cast<char>(len)) + data) != crc) {
    WriteHandshake(NAK);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ignoring comes before refusing: with both counts at 1, the first good frame gets silence and
    // the second a NAK. Neither is executed.
    if (ignoreNext_ > 0) {
      --ignoreNext_;
      return;
    }
    if (nakNext_ > 0) {
      --nakNext_;
      rawOut_ += static_cast<char>(NAK);
      // Written directly because mutex_ is held here and WriteBytes would lock it again.
      [[maybe_unused]] auto n = WriteSome(fd_, isPty_, "\x15", 1);
      return;
    }
  }
  // Acknowledges receipt before executing, so the host gets its ACK even if the command takes
  // long.
  WriteHandshake(ACK);
  std::string answer = device_.Execute(data);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before sending, so that ENQ can fetch the answer if it is lost on the way. An empty
    // answer counts as delivered, and ENQ then gets a NAK.
    pending_ = answer;
    delivered_ = answer.empty();
  }
  if (answer.empty()) return;  // a command the device does not answer
  SendAnswer1(answer);
  AwaitAck1();
  AfterAnswer(data, answer);
  // Comes after the answer has been sent, as the loader takes over the line. It needs a pty
  // because it checks the line speed.
  if (IsCommand(data, 0xFE, 0xF3) && isPty_ && device_.State().firmware.xmodemLoader) RunLoader();
  // The switch to plain transfer takes effect after its answer.
  if (data.size() >= 2 && static_cast<uint8_t>(data[0]) == 0xFE &&
      static_cast<uint8_t>(data[1]) == 0x05 && answer.size() >= 2 &&
      static_cast<uint8_t>(answer[1]) == 0)
    plain_ = true;
}

// The check byte covers the length and the answer but not STX, matching the test in Serve1.
void Emulator::SendAnswer1(const std::string& answer) {
  std::string body(1, static_cast<char>(answer.size() & 0xFF));
  body += answer;
  WriteFrame(std::string(1, static_cast<char>(STX)) + body + static_cast<char>(Xor(body)));
}

// Only an ACK marks the answer delivered. After a NAK or silence it stays in pending_ and is not
// sent again until the host asks with ENQ.
void Emulator::AwaitAck1() {
  uint8_t b = 0;
  if (!ReadByte(kByteTimeoutMs, b)) return;
  if (b == ACK) {
    std::lock_guard<std::mutex> lock(mutex_);
    delivered_ = true;
  } else if (b != NAK) {
    pushback_.push_back(b);  // the host went on without acknowledging
  }
}

// ---- Protocol 2, the device's side ----

bool Emulator::ReadEsc2(int timeoutMs, uint8_t& b) {
  // Undoes Escape: 9F 81 gives 8F and 9F 83 gives 9F. Another byte after 9F fails the read, and
  // the caller then drops the frame.
  if (!ReadByte(timeoutMs, b)) return false;
  if (b != ESC2) return true;
  uint8_t n = 0;
  if (!ReadByte(timeoutMs, n)) return false;
  if (n == 0x81) {
    b = START2;
  } else if (n == 0x83) {
    b = ESC2;
  } else {
    return false;
  }
  return true;
}

// The length counts the two number bytes and the data, so three data bytes give 5. The CRC is
// taken over the unescaped body and then escaped along with it; the start byte alone stays raw.
void Emulator::SendFrame2(uint16_t number, const std::string& data) {
  std::string body = Le16(static_cast<uint16_t>(data.size() + 2)) + Le16(number) + data;
  body += Le16(Crc16(body));
  WriteFrame(std::string(1, static_cast<char>(START2)) + Escape(body));
}

void Emulator::Serve2() {
  device_.PollDownload();
  uint8_t b = 0;
  if (!ReadByte(200, b)) return;
  // The image may have come while the line was quiet: the device that
  // boots it takes this command.
  device_.PollDownload();
  if (ScriptQueued(b)) return;
  // The restart into the loader comes as a frame of the first protocol.
  if ((b == ENQ || b == STX) && device_.State().firmware.xmodemLoader) {
    pushback_.push_front(b);
    Serve1();
    return;
  }
  if (silent_ || device_.Silent() || b != START2) return;
  // Low byte first, each byte unescaped on its own: 34 12 gives 0x1234.
  auto word = [&](uint16_t& w) {
    uint8_t lo = 0;
    uint8_t hi = 0;
    if (!ReadEsc2(kByteTimeoutMs, lo) || !ReadEsc2(kByteTimeoutMs, hi)) return false;
    w = static_cast<uint16_t>(lo | (hi << 8));
    return true;
  };
  uint16_t len = 0;
  if (!word(len)) return;
  if (len == 0) {
    // Frame-number request: its CRC covers the two zero bytes.
    uint16_t crc = 0;
    if (!word(crc) || crc != Crc16(std::string(2, '\0'))) return;
    if (!SpeedOk()) return;
    uint16_t current;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current = frameNumber_;
    }
    SendFrame2(current, {});
    return;
  }
  uint16_t number = 0;
  // A length of 1 has no room for the frame number, and the loop below relies on at least 2.
  // Length counts unescaped bytes, so 5 means three data bytes however many are on the wire.
  if (len < 2 || !word(number)) return;
  std::string data;
  for (int i = 0; i < len - 2; ++i) {
    uint8_t c = 0;
    if (!ReadEsc2(kByteTimeoutMs, c)) return;
    data += static_cast<char>(c);
  }
  uint16_t crc = 0;
  if (!word(crc)) return;
  if (crc != Crc16(Le16(len) + Le16(number) + data)) return;  // damaged: no answer
  if (!SpeedOk()) return;
  std::string answer;
  bool repeat;
  uint16_t answerNumber = number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ignoreNext_ > 0) {
      --ignoreNext_;
      return;
    }
    // A host that missed an answer sends the same number again; it gets the stored answer and the
    // command does not run twice. The data is not compared here.
    repeat = haveLast_ && number == frameNumber_;
    if (repeat) answer = lastAnswer_;
  }
  if (!repeat) {
    bool resent;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Reached without a stored answer, when the earlier run gave none or SetFrameNumber dropped
      // it. The device is told that number and data are the same as last time.
      resent = number == frameNumber_ && data == lastData_;
    }
    answer = device_.Execute(data, resent);
    std::lock_guard<std::mutex> lock(mutex_);
    frameNumber_ = number;
    lastData_ = data;
    lastAnswer_ = answer;
    // An empty answer is not kept for repeating, so the same frame sent again is executed again,
    // with resent set.
    haveLast_ = !answer.empty();
  }
  if (answer.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (wrongFrameNext_ > 0) {
      --wrongFrameNext_;
      // Only the number on the wire changes, and 0 wraps to 65535. The stored state keeps the real
      // number, so a repeated request is still recognised.
      answerNumber = static_cast<uint16_t>(number - 1);
    }
  }
  SendFrame2(answerNumber, answer);
  AfterAnswer(data, answer);
}

// A negative sub accepts any second byte, or none; otherwise data of a single byte does not match.
bool Emulator::IsCommand(const std::string& data, uint8_t code, int sub) {
  if (data.empty() || static_cast<uint8_t>(data[0]) != code) return false;
  return sub < 0 || (data.size() >= 2 && static_cast<uint8_t>(data[1]) == sub);
}

// Called after the answer is written, so the answer belongs to the old speed and SpeedOk holds the
// following frames to the new one. An answer whose second byte is not 0 leaves the speed alone.
void Emulator::AfterAnswer(const std::string& data, const std::string& answer) {
  // 14h for port 0: the device answers at the new speed from now on.
  if (IsCommand(data, 0x14, -1) && data.size() >= 8 && data[5] == 0 && answer.size() >= 2 &&
      answer[1] == 0 && device_.State().firmware.speedFollowsExchange)
    speed_ = BaudOfCode(static_cast<uint8_t>(data[6]));
}

// ---- The loader: XMODEM-CRC at 115200 baud ----

void Emulator::RunLoader() {
  constexpr uint8_t SOH = 0x01;
  constexpr uint8_t EOT = 0x04;
  termios tio{};
  // At any other speed, or if the settings can't be read, the loader gives up before sending
  // anything.
  if (::tcgetattr(fd_, &tio) != 0 ||
      velkor::serial::SpeedFromConstant(::cfgetospeed(&tio)) != 115200)
    return;
  const std::string junk = device_.State().firmware.loaderJunk;
  WriteBytes(junk + "C");
  std::string image;
  uint8_t expected = 1;
  // Counts silent waits of 500 ms in a row; the fourth ends the loader, after about 2 seconds. Any
  // byte received starts the count again.
  int idle = 0;
  while (serve_.Running()) {
    uint8_t b = 0;
    if (!ReadByte(500, b)) {
      // No sender within a second or two: the firmware starts as it is.
      if (fd_ < 0 || ++idle > 3) return;
      // "C" asks the sender to begin in CRC mode, so it is repeated only until the first data is
      // stored.
      if (image.empty()) WriteBytes("C");
      continue;
    }
    idle = 0;
    if (b == EOT) {
      // Installed before the answer: a sender that returns on the ACK finds
      // the new image in place.
      device_.WithState([&](DeviceState& s) { InstallFirmware(s, image); });
      WriteBytes(std::string(1, static_cast<char>(ACK)));
      return;
    }
    if (b != SOH) continue;
    // Number, its complement, up to 128 data bytes and the CRC: a short
    // last block ends when the line goes quiet.
    std::string block;
    uint8_t c = 0;
    // 132 is 1 number, 1 complement, 128 data and 2 CRC bytes. Once the first two are in, a gap of
    // 30 ms ends the block.
    while (block.size() < 132 && ReadByte(block.size() < 2 ? kByteTimeoutMs : 30, c))
      block += static_cast<char>(c);
    bool silent = false;
    bool nak = false;
    device_.WithState([&](DeviceState& s) {
      silent = s.firmware.loaderSilent;
      if (!silent && s.firmware.nakBlocks > 0) {
        --s.firmware.nakBlocks;
        nak = true;
      }
    });
    // The block has been read off the line but gets neither ACK nor NAK, so the sender sees a dead
    // loader.
    if (silent) continue;
    // Number and complement must add up to FF, as 01 and FE do. The size test comes first because
    // size - 4 would wrap below 4. The CRC arrives high byte first, unlike in protocol 2.
    const bool formed = block.size() >= 4 && static_cast<uint8_t>(block[0] + block[1]) == 0xFF &&
                        XModemCrc(block.substr(2, block.size() - 4)) ==
                            ((static_cast<uint8_t>(block[block.size() - 2]) << 8) |
                             static_cast<uint8_t>(block.back()));
    if (nak || !formed) {
      WriteBytes(std::string(1, static_cast<char>(NAK)));
      continue;
    }
    const auto number = static_cast<uint8_t>(block[0]);
    const std::string data = block.substr(2, block.size() - 4);
    // A block with another number, such as a repeat after a lost ACK, is acknowledged below but
    // not added again. expected is 8 bits wide and goes from 255 to 0, as block numbers do.
    if (number == expected) {
      image += data;
      ++expected;
      device_.WithState(
          [&](DeviceState& s) { s.firmware.xmodemBlocks.emplace_back(number, data.size()); });
    }
    WriteBytes(std::string(1, static_cast<char>(ACK)));
  }
}

}  // namespace velkor::emu
