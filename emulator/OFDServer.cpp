/*
 * Plays the receiving end of an OFD exchange on a thread of its own, one connection at a time.
 * Loop accepts a client and hands it to Serve, which reads one message, has Judge check it, builds
 * a ticket or takes a prepared answer, and sends it as the current Behaviour says before Loop
 * closes the socket. Callers on other threads steer and watch it: mutex_ guards the behaviour, the
 * records and the counters, while atomics carry the stop and hold signals. Start must precede any
 * exchange, and Stop joins the thread before the listeners are closed.
 */
#include "emulator/OFDServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "emulator/EmulatorBytes.h"
#include "platform/net/TcpSocket.h"

namespace velkor::emu {
namespace {

// The session header: signature, S- and A-protocol versions, the FN number
// in ASCII, the container's length, flags, a CRC nobody computes.
constexpr size_t kHeader = 30;
// Offsets in the session header: 4 signature bytes and 2 of S-version put this at 6, then 8, 8 +
// 16 = 24 and 26; the two CRC bytes at 28 complete the 30.
constexpr size_t kAVersionAt = 6;
constexpr size_t kNumberAt = 8;
constexpr size_t kNumberSize = 16;
constexpr size_t kLengthAt = 24;
constexpr size_t kFlagsAt = 26;
constexpr uint8_t kFlagContainer = 0x04;
const std::string kSignature("\x2A\x08\x41\x0A", 4);
const std::string kSVersion("\x81\xA2", 2);
// The A-protocol versions taken.
const char* const kAVersions[] = {"\x00\x01", "\x00\x02", "\x01\x00", "\x01\x05", "\x01\x10"};
// The container header: length, CRC, A5h, document type, version 01h,
// service data 1, the FN number in BCD, the document number (most
// significant byte first), service data 2.
constexpr size_t kContainerHeader = 32;
// Offsets in the container header: length at 0, CRC at 2, message type at 4. The document number
// follows the 8 BCD bytes at 17, and 12 bytes of service data from 20 complete the 32.
constexpr size_t kTypeAt = 5;
constexpr size_t kServiceAt = 7;
constexpr size_t kBcdAt = 9;
constexpr uint8_t kMessageType = 0xA5;
constexpr uint8_t kVersion = 0x01;
constexpr uint8_t kTicketType = 7;
// A peer that stops sending mid-message is given up after this long.
constexpr int kStallMs = 5000;
// A connection held open waits this long at most for the client to close.
constexpr int kHoldMs = 60000;

using Clock = std::chrono::steady_clock;

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a client that has gone
// into a false return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Low byte first: 2C 01 gives 300. Both bytes must exist; callers check the size beforehand.
size_t Le2(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<size_t>(static_cast<uint8_t>(s[at + 1])) << 8;
}

std::string Le2Bytes(size_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// Tag and length take two bytes each, low byte first, so a four-byte 1040 starts 10 04 04 00.
// Calls nest to build structured tags.
std::string Tlv(uint16_t tag, const std::string& value) {
  return Le2Bytes(tag) + Le2Bytes(value.size()) + value;
}

// The CRC of a container: its length and all after the CRC field.
uint16_t CrcOf(const std::string& container) {
  // Leaving out bytes 2 and 3 lets the same sum check a received container and fill in a new one.
  // The length must already be in place, as it is covered.
  return Crc16(container.substr(0, 2) + container.substr(4));
}

// Why a whole message is refused; empty when it is good, with the
// document's type and number (from its 1040).
std::string Judge(const std::string& m, uint8_t& type, uint32_t& number) {
  // Needs at least kHeader bytes, which Serve has read by then.
  if (m.compare(0, 4, kSignature) != 0) return "bad signature";
  if (m.compare(4, 2, kSVersion) != 0) return "bad S-protocol version";
  bool known = false;
  // The explicit length of 2 matters: some versions contain a zero byte, where a plain C-string
  // comparison would stop.
  for (const char* v : kAVersions) known = known || m.compare(kAVersionAt, 2, v, 2) == 0;
  if (!known) {
    char text[40];
    std::snprintf(text, sizeof text, "unknown A-protocol version %02X %02X",
                  static_cast<uint8_t>(m[kAVersionAt]), static_cast<uint8_t>(m[kAVersionAt + 1]));
    return text;
  }
  if ((static_cast<uint8_t>(m[kFlagsAt]) & kFlagContainer) == 0) return "no container";
  const std::string c = m.substr(kHeader);
  // The size test comes first so that the fixed offsets read below exist.
  if (c.size() < kContainerHeader || Le2(c, 0) != c.size())
    return "container length disagrees with the header";
  if (static_cast<uint8_t>(c[4]) != kMessageType) return "not a fiscal data message";
  if (static_cast<uint8_t>(c[6]) != kVersion) return "unknown container version";
  if (Le2(c, 2) != CrcOf(c)) return "bad CRC";
  type = static_cast<uint8_t>(c[kTypeAt]);
  // The document is a TLV right after the container header, tagged with the container's type. Its
  // four header bytes must be there before its length is read, and its value must end inside the
  // container.
  if (c.size() < kContainerHeader + 4 || Le2(c, kContainerHeader) != type ||
      kContainerHeader + 4 + Le2(c, kContainerHeader + 2) > c.size())
    return "no document of the container's type";
  const std::string doc = c.substr(kContainerHeader + 4, Le2(c, kContainerHeader + 2));
  // Walks the document's top-level tags without entering nested ones. A 12-byte value at 0 puts
  // the next tag at 16; a tag that overruns the document ends the search.
  for (size_t at = 0; at + 4 <= doc.size();) {
    const size_t len = Le2(doc, at + 2);
    if (at + 4 + len > doc.size()) break;
    if (Le2(doc, at) == 1040 && len == 4) {
      number = static_cast<uint32_t>(Le(doc, at + 4, 4));
      return {};
    }
    at += 4 + len;
  }
  return "no document number";
}

}  // namespace

OFDServer::~OFDServer() {
  // Destroying a std::thread that is still joinable would terminate the program.
  Stop();
}

// Stops an earlier run first, so it can be called again; messages, lines and counters carry over.
// With port 0 the system picks one, and LocalPort's result lets the IPv6 listener use the same
// number.
uint16_t OFDServer::Start(uint16_t port) {
  Stop();
  int v4 = velkor::net::Listen("127.0.0.1", port);
  listeners_.push_back(v4);
  port_ = velkor::net::LocalPort(v4);
  try {
    listeners_.push_back(velkor::net::Listen("::1", port_));
  } catch (const velkor::net::NetError&) {
    // No IPv6 loopback on this host.
  }
  // Must be set before the thread starts, or Loop could end at once.
  running_ = true;
  thread_ = std::thread([this] { Loop(); });
  return port_;
}

void OFDServer::Stop() {
  running_ = false;
  // Joined before the listeners close, so Loop never polls a descriptor that has been closed or
  // reused.
  if (thread_.joinable()) thread_.join();
  for (int fd : listeners_) ::close(fd);
  listeners_.clear();
}

void OFDServer::SetBehaviour(const Behaviour& behaviour) {
  std::lock_guard<std::mutex> lock(mutex_);
  behaviour_ = behaviour;
}

std::vector<std::string> OFDServer::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<std::string> OFDServer::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

int OFDServer::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

// Counts all messages since construction, not those after the call. A message counts once
// received, before it is judged or answered. The lock is dropped while sleeping so that Serve can
// record.
bool OFDServer::WaitMessages(size_t count, int timeoutMs) const {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (messages_.size() >= count) return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void OFDServer::Loop() {
  while (running_) {
    std::vector<pollfd> fds;
    for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
    // The 50 ms limit brings the loop back to check running_ when nobody connects.
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    for (const pollfd& p : fds) {
      if ((p.revents & POLLIN) == 0) continue;
      int fd = velkor::net::Accept(p.fd, 0);
      if (fd < 0) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
      }
      Serve(fd);
      ::close(fd);
    }
  }
}

// Waits up to ms, ending early when stopped; false once stopped.
bool OFDServer::Pause(int ms) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (running_ && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return running_;
}

// Here count is the total size of out, not the bytes to add: Serve asks for 30, then 30 + length,
// on the same string. The stall time restarts with each chunk, so a slow but steady peer is not
// dropped.
bool OFDServer::ReadExactly(int fd, std::string& out, size_t count, int stallMs) {
  auto last = Clock::now();
  char buf[4096];
  while (out.size() < count && running_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) {
      if (Clock::now() - last > std::chrono::milliseconds(stallMs)) return false;
      continue;
    }
    ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - out.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out.append(buf, static_cast<size_t>(n));
    last = Clock::now();
  }
  return out.size() == count;
}

void OFDServer::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(line);
}

void OFDServer::Serve(int fd) {
  std::string message;
  if (!ReadExactly(fd, message, kHeader, kStallMs)) return;
  const size_t length = Le2(message, kLengthAt);
  if (!ReadExactly(fd, message, kHeader + length, kStallMs)) return;
  const std::string number = message.substr(kNumberAt, kNumberSize);
  Behaviour b;
  size_t n = 0;
  {
    // One copy of the behaviour serves the whole exchange, so a later SetBehaviour affects only
    // later messages. Recording before judging keeps refused messages too.
    std::lock_guard<std::mutex> lock(mutex_);
    b = behaviour_;
    messages_.push_back(message);
    n = messages_.size();
  }
  uint8_t type = 0;
  uint32_t document = 0;
  const std::string why = Judge(message, type, document);
  if (!why.empty()) {
    Log("OFD: refused message " + std::to_string(n) + ": " + why);
    return;
  }
  uint32_t sign = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refused messages use up no sign; accepted ones do, even when raw or body replaces it.
    sign = ++signs_;
  }
  Log("OFD: message " + std::to_string(n) + " from FN " + number + ", document " +
      std::to_string(type) + " number " + std::to_string(document) + ", " +
      std::to_string(message.size()) + " bytes");
  std::string answer;
  if (b.raw) {
    answer = *b.raw;
  } else {
    using Spoil = Behaviour::Spoil;
    std::string fn = number;
    // Changes only the last digit in tag 1041, keeping the length: a final 5 becomes 0, a final 0
    // becomes 1. The session header still carries the real number.
    if (b.spoil == Spoil::FN) fn[kNumberSize - 1] = fn[kNumberSize - 1] == '0' ? '1' : '0';
    std::string tags = Tlv(1017, b.inn);
    tags += Tlv(1041, fn);
    tags += Tlv(1040, LeBytes(b.spoil == Spoil::Document ? document + 1 : document, 4));
    tags += Tlv(1012, LeBytes(static_cast<uint32_t>(std::time(nullptr)), 4));
    tags += Tlv(1068, Tlv(1022, std::string(1, '\0')));
    std::string operatorSign;
    if (b.body) {
      operatorSign = *b.body;
    } else {
      // Nine characters, nine digits and the terminator make 19; sign 1 gives OFD-SIGN-000000001.
      char text[19];
      std::snprintf(text, sizeof text, "OFD-SIGN-%09u", sign);
      operatorSign = text;
    }
    if (!operatorSign.empty()) tags += Tlv(1078, operatorSign);
    // The container: its header as the message's, the ticket's type, then
    // tag 7.
    std::string c = Le2Bytes(0) + Le2Bytes(0);
    c += static_cast<char>(kMessageType);
    c += static_cast<char>(kTicketType);
    c += static_cast<char>(kVersion);
    c += message.substr(kHeader + kServiceAt, 2);
    c += message.substr(kHeader + kBcdAt, 8);
    // Most significant byte first, unlike tag 1040: document 300 gives 00 01 2C.
    for (int i = 2; i >= 0; --i) c += static_cast<char>((document >> (8 * i)) & 0xFF);
    c += std::string(12, '\0');
    c += Tlv(kTicketType, tags);
    // The length goes in before the CRC, which covers it.
    c.replace(0, 2, Le2Bytes(c.size()));
    uint16_t crc = CrcOf(c);
    if (b.spoil == Spoil::Crc) crc ^= 0x0001;
    c.replace(2, 2, Le2Bytes(crc));
    answer = kSignature + kSVersion + message.substr(kAVersionAt, 2) + number;
    if (b.spoil == Spoil::Signature) answer[0] = static_cast<char>(answer[0] ^ 0x01);
    // A set announce alters only the session header; the container's own length stays true, so the
    // two can disagree.
    answer += Le2Bytes(b.announce >= 0 ? static_cast<size_t>(b.announce) : c.size());
    answer += std::string("\x14\x00\x00\x00", 4);
    answer += c;
  }
  // Applies to a raw answer as well; 0 sends nothing.
  if (b.sendBytes >= 0 && static_cast<size_t>(b.sendBytes) < answer.size())
    answer.resize(static_cast<size_t>(b.sendBytes));
  if (b.silent) {
    // Until the client gives up and closes, or the server stops.
    std::string rest;
    ReadExactly(fd, rest, 1, kHoldMs);
    return;
  }
  // A release given beforehand counts, so the answer may pass at once. Each held answer uses one
  // up, and lifting the hold frees the waiting answer without one.
  if (held_) {
    holding_ = true;
    while (running_ && held_ && permits_ == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    holding_ = false;
    if (!running_) return;
    if (permits_ > 0) --permits_;
  }
  if (b.delayMs > 0 && !Pause(b.delayMs)) return;
  if (b.byteByByte) {
    for (char c : answer) {
      if (!SendAll(fd, &c, 1) || !Pause(b.byteGapMs)) return;
    }
  } else if (!SendAll(fd, answer.data(), answer.size())) {
    return;
  }
  // Ends when the client closes or sends a byte, after kHoldMs of quiet, or on stop.
  if (b.keepOpen) {
    std::string rest;
    ReadExactly(fd, rest, 1, kHoldMs);
  }
}

}  // namespace velkor::emu
