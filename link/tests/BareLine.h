#pragma once
// The host's end of a pty without any driver code, for the benchmarks' bare
// loops: raw termios, write and poll, and the frames of protocol 2 built and
// read by hand.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace linkbench {

// The host's end without the driver: raw termios, write and poll.
struct RawLine {
  explicit RawLine(const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  ~RawLine() { ::close(fd); }
  void Put(const std::string& s) {
    if (::write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size()))
      throw std::runtime_error("write");
  }
  std::string Get(size_t n) {
    std::string got;
    char buf[600];
    while (got.size() < n) {
      ssize_t r = ::read(fd, buf, std::min(sizeof(buf), n - got.size()));
      if (r > 0) {
        got.append(buf, static_cast<size_t>(r));
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) throw std::runtime_error("time-out");
    }
    return got;
  }
  int fd = -1;
};

inline uint8_t Xor(const std::string& s) {
  uint8_t x = 0;
  for (char c : s) x ^= static_cast<uint8_t>(c);
  return x;
}

inline uint16_t Crc(const std::string& s) {
  uint16_t crc = 0xFFFF;
  for (char c : s) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

inline std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\x8F') {
      out += "\x9F\x81";
    } else if (c == '\x9F') {
      out += "\x9F\x83";
    } else {
      out += c;
    }
  }
  return out;
}

// Reads one escaped frame of protocol 2 and returns its data.
inline std::string GetFrame2(RawLine& line) {
  std::string raw;
  auto next = [&] {
    char c = line.Get(1)[0];
    if (c == '\x9F') c = line.Get(1)[0] == '\x81' ? '\x8F' : '\x9F';
    return c;
  };
  while (line.Get(1)[0] != '\x8F') {
  }
  for (int i = 0; i < 4; ++i) raw += next();
  size_t len = static_cast<uint8_t>(raw[0]) | (static_cast<uint8_t>(raw[1]) << 8);
  // The data in one read, as a driver does; escapes in it are completed.
  std::string block = line.Get(len - 2);
  std::string data;
  for (size_t i = 0; i < block.size(); ++i) {
    char c = block[i];
    if (c == '\x9F') {
      char n = i + 1 < block.size() ? block[++i] : line.Get(1)[0];
      c = n == '\x81' ? '\x8F' : '\x9F';
    }
    data += c;
  }
  while (data.size() < len - 2) data += next();
  next();
  next();
  return data;
}

// A benchmark program's main: registry writes and the log go to a throw-away
// root, never to the user's settings.
inline int RunBenchmarks(int argc, char** argv) {
  std::string root = (std::filesystem::temp_directory_path() / "velkor-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) return 1;
  ::setenv("VELKOR_ROOT", root.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}

}  // namespace linkbench
