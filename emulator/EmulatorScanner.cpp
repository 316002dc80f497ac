/*
 * Plays a scanner's end of a framed binary protocol over a pty, with faults that can be switched
 * on. The serving thread looks for an STX, reads length, data and check byte through ReadByte, and
 * hands a frame that checks out to Answer. Answer records the request, picks the payload, applies
 * the fault and writes the reply frame. Identity, key, fault and the recorded traffic are shared
 * with the calling threads under one mutex.
 */
#include "emulator/EmulatorScanner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "emulator/EmulatorBytes.h"
#include "platform/serial/SerialLine.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kStx = 0x02;
// A request whose bytes stop coming for this long is dropped.
constexpr int kByteTimeoutMs = 500;

}  // namespace

// The explicit lengths matter: the identity holds a zero byte, at which a plain C string would
// end.
ScannerEmulator::ScannerEmulator()
    // Firmware 1234h, hardware 2, model 151.
    : identity_("\x34\x12\x02\x00\x97", 5),
      key_("\x10\x21\x32\x43\x54\x65\x76\x87\x98\xA9\xBA\xCB\xDC\xED\xFE\x0F", 16) {}

ScannerEmulator::~ScannerEmulator() {
  Stop();
}

std::string ScannerEmulator::StartPty() {
  Stop();
  const std::string path = pty_.Open();
  serve_.Start([this] { Serve(); });
  return path;
}

void ScannerEmulator::Stop() {
  serve_.Stop();
  pty_.Close();
}

void ScannerEmulator::SetIdentity(const std::string& Payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  identity_ = Payload;
}

void ScannerEmulator::SetKey(const std::string& Key) {
  std::lock_guard<std::mutex> lock(mutex_);
  key_ = Key;
}

void ScannerEmulator::SetFault(Fault F) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = F;
}

// Sets the code and the fault together, replacing any other fault; a later SetFault ends it but
// keeps the code.
void ScannerEmulator::SetErrorCode(uint8_t Code) {
  std::lock_guard<std::mutex> lock(mutex_);
  errorCode_ = Code;
  fault_ = Fault::ErrorCode;
}

std::vector<std::string> ScannerEmulator::Statuses() {
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_;
}

std::vector<std::string> ScannerEmulator::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string ScannerEmulator::RawInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rawIn_;
}

// Waits for one byte, without limit when the timeout is -1. False means the time ran out, the poll
// failed or the thread is being stopped, and b is then not set. The timeout applies to each poll,
// so it starts anew after an interruption or a failed read.
bool ScannerEmulator::ReadByte(int timeoutMs, uint8_t& b) {
  for (;;) {
    if (!serve_.Running()) return false;
    pollfd p[2] = {{pty_.master, POLLIN, 0}, {serve_.WakeFd(), POLLIN, 0}};
    int r = ::poll(p, 2, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (p[1].revents & POLLIN) return false;
    char c = 0;
    ssize_t n = ::read(pty_.master, &c, 1);
    if (n == 1) {
      b = static_cast<uint8_t>(c);
      std::lock_guard<std::mutex> lock(mutex_);
      // Every byte read is kept here, including noise and the bytes of frames dropped later.
      rawIn_ += c;
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // No host holds the slave just now (EIO): look again a moment later.
    ::usleep(2000);
  }
}

void ScannerEmulator::Serve() {
  while (serve_.Running()) {
    uint8_t b = 0;
    if (!ReadByte(-1, b)) continue;
    if (b != kStx) continue;  // bytes between frames are line noise
    uint8_t len = 0;
    if (!ReadByte(kByteTimeoutMs, len)) continue;
    std::string data;
    bool whole = true;
    for (int i = 0; i < len && whole; ++i) {
      uint8_t d = 0;
      whole = ReadByte(kByteTimeoutMs, d);
      data += static_cast<char>(d);
    }
    uint8_t chk = 0;
    // A missing byte abandons the frame, and the loop goes back to looking for an STX.
    if (!whole || !ReadByte(kByteTimeoutMs, chk)) continue;
    // A request with a wrong check byte is not answered.
    if ((Xor(data) ^ len) != chk) continue;
    Answer(data);
  }
}

void ScannerEmulator::Answer(const std::string& request) {
  std::string payload;
  uint8_t error = 0;
  Fault fault;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    fault = fault_;
    // Comparing with an explicit length of 2 lets the zero byte in the second pattern below count.
    if (request.size() >= 2 && request.compare(0, 2, "\x9E\x01", 2) == 0) {
      payload = identity_;
    } else if (request.size() >= 2 && request.compare(0, 2, "\xAB\x00", 2) == 0) {
      payload = key_;
    } else if (request.size() >= 2 && request.compare(0, 2, "\xAA\x01", 2) == 0) {
      statuses_.push_back(request.substr(2));
    } else {
      error = 0x08;  // not supported by this device
    }
    // Comes after the request was matched, so a set code replaces the result of known and unknown
    // requests alike; a status is stored even then.
    if (fault == Fault::ErrorCode) error = errorCode_;
  }
  // A silent device has still recorded the request.
  if (fault == Fault::Silent) return;
  std::string data;
  // The reply echoes the first request byte, then the error code, then the payload if there is no
  // error. An unknown request 05 gives data 05 08 and the frame 02 02 05 08 0F, where 0F is 05 ^
  // 08 ^ 02.
  data += request.empty() ? '\0' : request[0];
  data += static_cast<char>(error);
  if (error == 0) data += payload;
  if (fault == Fault::OneDataByte) data.resize(1);
  // The length has to fit its single byte.
  if (data.size() > 255) data.resize(255);
  std::string frame;
  frame += static_cast<char>(fault == Fault::NoStx ? 0x15 : kStx);
  frame += static_cast<char>(data.size());
  frame += data;
  // Computed after any shortening, so a one-byte reply still carries a matching length and check
  // byte.
  uint8_t chk = static_cast<uint8_t>(Xor(data) ^ static_cast<uint8_t>(data.size()));
  if (fault == Fault::BadCheck) chk ^= 0xFF;
  frame += static_cast<char>(chk);
  size_t done = 0;
  while (done < frame.size()) {
    ssize_t n = ::write(pty_.master, frame.data() + done, frame.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

}  // namespace velkor::emu
