// Exchanges per second of a one-byte command over a pty: the local driver with
// protocol 1 and 2, beside bare loops that write and read the same bytes
// against the same emulator without any driver code.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "emulator/Emulator.h"
#include "link/LocalDriver.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"

namespace {

void MapCom(int number, const std::string& path) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey(velkor::serial::kSerialCommKey, true);
  reg.WriteString(path, "COM" + std::to_string(number));
}

void DriverLoop(benchmark::State& state, int protocolType) {
  velkor::emu::Emulator emu(protocolType == 1 ? 2 : 1);
  MapCom(20 + protocolType, emu.StartPty());
  TConnectionParams params;
  params.ComNumber = 20 + protocolType;
  params.BaudRate = 6;
  params.Timeout = 500;
  params.ProtocolType = protocolType;
  TLocalDriver driver(params);
  driver.OpenPort();
  for (auto _ : state) {
    TCommandRec rec;
    rec.Code = 0xFC;
    rec.Command = "\xFC";
    rec.Timeout = 1000;
    driver.Send(rec);
    benchmark::DoNotOptimize(rec.Answer);
  }
  state.SetItemsProcessed(state.iterations());
}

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
    char buf[300];
    while (got.size() < n) {
      ssize_t r = ::read(fd, buf, n - got.size());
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

void BareLoop1(benchmark::State& state) {
  velkor::emu::Emulator emu(1);
  RawLine line(emu.StartPty());
  for (auto _ : state) {
    line.Put("\x05");
    line.Get(1);  // NAK
    line.Put(std::string("\x02\x01\xFC\xFD", 4));
    line.Get(1);  // ACK
    std::string head = line.Get(2);
    std::string body = line.Get(static_cast<uint8_t>(head[1]) + 1u);
    line.Put("\x06");
    benchmark::DoNotOptimize(body);
  }
  state.SetItemsProcessed(state.iterations());
}

uint16_t Crc(const std::string& s) {
  uint16_t crc = 0xFFFF;
  for (char c : s) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

std::string Escaped(const std::string& s) {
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
std::string GetFrame2(RawLine& line) {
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

void BareLoop2(benchmark::State& state) {
  velkor::emu::Emulator emu(2);
  RawLine line(emu.StartPty());
  line.Put(std::string("\x8F\x00\x00\x0F\x1D", 5));
  GetFrame2(line);
  uint16_t number = 1;
  for (auto _ : state) {
    std::string body = std::string("\x03\x00", 2) + static_cast<char>(number & 0xFF) +
                       static_cast<char>(number >> 8) + '\xFC';
    uint16_t crc = Crc(body);
    body += static_cast<char>(crc & 0xFF);
    body += static_cast<char>(crc >> 8);
    line.Put("\x8F" + Escaped(body));
    benchmark::DoNotOptimize(GetFrame2(line));
    ++number;
  }
  state.SetItemsProcessed(state.iterations());
}

void Driver1(benchmark::State& state) {
  DriverLoop(state, 0);
}
void Driver2(benchmark::State& state) {
  DriverLoop(state, 1);
}

BENCHMARK(BareLoop1)->UseRealTime();
BENCHMARK(Driver1)->UseRealTime();
BENCHMARK(BareLoop2)->UseRealTime();
BENCHMARK(Driver2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Registry writes go to a throw-away root, never to the user's settings.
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
