#pragma once
// The monitoring system's side of the event export, written from its own
// side: it splits what arrives at CR LF, decodes the code page with iconv,
// checks every checksum and the empty line after each Cash Control frame,
// and hands the fields out split at ";".

#include <arpa/inet.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cashpeer {

inline std::string Convert(const std::string& In, const char* From, const char* To) {
  iconv_t cd = iconv_open(To, From);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string out(In.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(In.data());
  size_t srcLeft = In.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("iconv");
  out.resize(out.size() - dstLeft);
  return out;
}

// The XOR of the low bytes of the UTF-16 units of Text (UTF-8).
inline uint8_t Checksum(const std::string& Text) {
  const std::string units = Convert(Text, "UTF-8", "UTF-16LE");
  uint8_t x = 0;
  for (size_t i = 0; i < units.size(); i += 2) x ^= static_cast<uint8_t>(units[i]);
  return x;
}

struct Frame {
  std::string Raw;                  // the bytes as received, CR LF included
  std::string Text;                 // decoded, without the checksum and CR LF
  std::vector<std::string> Fields;  // split at ";", quotes kept
  bool ChecksumOk = false;
  bool ExtraLine = false;
  int Kind() const {
    if (Fields.size() < 2) return -1;
    // 2.11 carries its version before the kind.
    return Fields[1] == "211" ? std::stoi(Fields.at(2)) : std::stoi(Fields[1]);
  }
};

inline std::vector<std::string> Split(const std::string& Text, char Sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = Text.find(Sep, start);
    out.push_back(Text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Cash Control frames in a byte stream: "...*XX" CR LF, then CR LF.
inline std::vector<Frame> ParseCashControl(const std::string& Bytes) {
  std::vector<Frame> frames;
  size_t pos = 0;
  while (pos < Bytes.size()) {
    size_t end = Bytes.find("\r\n", pos);
    if (end == std::string::npos) break;
    Frame f;
    f.Raw = Bytes.substr(pos, end + 2 - pos);
    const std::string line = Convert(Bytes.substr(pos, end - pos), "CP866", "UTF-8");
    pos = end + 2;
    f.ExtraLine = Bytes.compare(pos, 2, "\r\n") == 0;
    if (f.ExtraLine) pos += 2;
    const size_t star = line.rfind('*');
    if (star == std::string::npos || line.size() != star + 3) {
      frames.push_back(f);
      continue;
    }
    f.Text = line.substr(0, star);
    // From the field after "#CREP;" through the "*".
    const std::string counted = line.substr(6, star + 1 - 6);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", Checksum(counted));
    f.ChecksumOk = line.substr(star + 1, 2) == hex;
    f.Fields = Split(f.Text, ';');
    frames.push_back(f);
  }
  return frames;
}

// Pos Control lines in CP1251, each ended by CR LF.
inline std::vector<std::string> ParsePosControl(const std::string& Bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (size_t end; (end = Bytes.find("\r\n", pos)) != std::string::npos; pos = end + 2)
    lines.push_back(Convert(Bytes.substr(pos, end - pos), "CP1251", "UTF-8"));
  return lines;
}

// A TCP listener on 127.0.0.1 that takes every connection and keeps what
// arrives; Reading(false) stops reading, so that the sender's socket fills.
class TcpPeer {
 public:
  explicit TcpPeer(uint16_t Port = 0, int Backlog = 8) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, Backlog) != 0)
      throw std::runtime_error("listen");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TcpPeer() { Stop(); }
  uint16_t Port() const { return port_; }
  int ListenFd() const { return fd_; }
  // Starts accepting and reading on a thread of its own.
  void Start() {
    running_ = true;
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    for (int c : clients_) ::close(c);
    clients_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Reading(bool On) { reading_ = On; }
  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  // Waits until at least Count bytes came, or two seconds passed.
  std::string WaitBytes(size_t Count) {
    for (int i = 0; i < 400 && Bytes().size() < Count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Bytes();
  }
  // Waits until the stream ends with Tail, or two seconds passed.
  std::string WaitTail(const std::string& Tail) {
    for (int i = 0; i < 400; ++i) {
      std::string b = Bytes();
      if (b.size() >= Tail.size() && b.compare(b.size() - Tail.size(), Tail.size(), Tail) == 0)
        return b;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Bytes();
  }
  int Connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(clients_.size());
  }

 private:
  void Run() {
    while (running_) {
      std::vector<pollfd> p{{fd_, POLLIN, 0}};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reading_)
          for (int c : clients_) p.push_back({c, POLLIN, 0});
      }
      if (::poll(p.data(), p.size(), 5) <= 0) continue;
      if (p[0].revents & POLLIN) {
        int c = ::accept(fd_, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        if (c >= 0) clients_.push_back(c);
      }
      for (size_t i = 1; i < p.size(); ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t n = ::read(p[i].fd, buf, sizeof buf);
        std::lock_guard<std::mutex> lock(mutex_);
        if (n > 0) bytes_.append(buf, static_cast<size_t>(n));
      }
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> reading_{true};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::string bytes_;
};

// A UDP socket on 127.0.0.1 that keeps every datagram.
class UdpPeer {
 public:
  UdpPeer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~UdpPeer() { ::close(fd_); }
  uint16_t Port() const { return port_; }
  // The datagrams that came within Ms of each other.
  std::vector<std::string> Datagrams(int Ms = 200) {
    std::vector<std::string> out;
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, Ms) > 0) {
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0) break;
      out.emplace_back(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace cashpeer
