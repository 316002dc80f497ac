#include "emulator/OFDServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/net/TcpSocket.h"

namespace velkor::emu {
namespace {

constexpr size_t kHeader = 30;
constexpr size_t kNumberAt = 8;
constexpr size_t kNumberSize = 16;
constexpr size_t kLengthAt = 24;
// A peer that stops sending mid-message is given up after this long.
constexpr int kStallMs = 5000;
// A connection held open waits this long at most for the client to close.
constexpr int kHoldMs = 60000;

using Clock = std::chrono::steady_clock;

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

}  // namespace

OFDServer::~OFDServer() {
  Stop();
}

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
  running_ = true;
  thread_ = std::thread([this] { Loop(); });
  return port_;
}

void OFDServer::Stop() {
  running_ = false;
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

void OFDServer::Serve(int fd) {
  std::string message;
  if (!ReadExactly(fd, message, kHeader, kStallMs)) return;
  size_t length = static_cast<uint8_t>(message[kLengthAt]) |
                  static_cast<size_t>(static_cast<uint8_t>(message[kLengthAt + 1])) << 8;
  if (!ReadExactly(fd, message, kHeader + length, kStallMs)) return;
  const std::string number = message.substr(kNumberAt, kNumberSize);
  Behaviour b;
  uint32_t sign = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    b = behaviour_;
    sign = ++signs_;
    messages_.push_back(message);
    lines_.push_back("OFD: message " + std::to_string(messages_.size()) + " from FN " + number +
                     ", " + std::to_string(message.size()) + " bytes");
  }
  std::string answer;
  if (b.raw) {
    answer = *b.raw;
  } else {
    std::string body = b.body.value_or(std::string());
    if (!b.body) {
      char text[19];
      std::snprintf(text, sizeof text, "OFD-SIGN-%09u", sign);
      body = text;
    }
    answer = std::string(kNumberAt, '\0');
    answer[0] = 'V';
    answer[1] = 'K';
    answer[2] = 'A';
    answer[3] = 'N';
    answer += number;
    const size_t announced = b.announce >= 0 ? static_cast<size_t>(b.announce) : body.size();
    answer += static_cast<char>(announced & 0xFF);
    answer += static_cast<char>((announced >> 8) & 0xFF);
    answer += std::string(kHeader - kLengthAt - 2, '\0');
    answer += body;
  }
  if (b.sendBytes >= 0 && static_cast<size_t>(b.sendBytes) < answer.size())
    answer.resize(static_cast<size_t>(b.sendBytes));
  if (b.silent) {
    // Until the client gives up and closes, or the server stops.
    std::string rest;
    ReadExactly(fd, rest, 1, kHoldMs);
    return;
  }
  if (b.delayMs > 0 && !Pause(b.delayMs)) return;
  if (b.byteByByte) {
    for (char c : answer) {
      if (!SendAll(fd, &c, 1) || !Pause(b.byteGapMs)) return;
    }
  } else if (!SendAll(fd, answer.data(), answer.size())) {
    return;
  }
  if (b.keepOpen) {
    std::string rest;
    ReadExactly(fd, rest, 1, kHoldMs);
  }
}

}  // namespace velkor::emu
