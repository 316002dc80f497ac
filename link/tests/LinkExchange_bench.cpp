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
#include "link/tests/BareLine.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"

namespace {

using namespace linkbench;

// Earlier mappings of the number go: a stale one names another pty.
using linktest::MapCom;

// The driver's protocol type is one below the emulator's number: 0 pairs with Emulator(1) on
// COM20, 1 with Emulator(2) on COM21.
void DriverLoop(benchmark::State& state, int protocolType) {
  velkor::emu::Emulator emu(protocolType == 1 ? 2 : 1);
  MapCom(20 + protocolType, emu.StartPty());
  TConnectionParams params;
  params.ComNumber = 20 + protocolType;
  params.BaudRate = 6;
  params.Timeout = 500;
  params.ProtocolType = protocolType;
  TLocalDriver driver(params);
  // Opened before the timed loop, so only the exchanges are measured.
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

void BareLoop1(benchmark::State& state) {
  velkor::emu::Emulator emu(1);
  RawLine line(emu.StartPty());
  for (auto _ : state) {
    line.Put("\x05");
    line.Get(1);  // NAK
    // Start byte, length 1, the command and the checksum, which is 01 xor FC = FD.
    line.Put(std::string("\x02\x01\xFC\xFD", 4));
    line.Get(1);  // ACK
    std::string head = line.Get(2);
    // The second header byte is the length, and one more byte is the checksum. The cast keeps
    // lengths above 127 from turning negative.
    std::string body = line.Get(static_cast<uint8_t>(head[1]) + 1u);
    line.Put("\x06");
    benchmark::DoNotOptimize(body);
  }
  state.SetItemsProcessed(state.iterations());
}

void BareLoop2(benchmark::State& state) {
  velkor::emu::Emulator emu(2);
  RawLine line(emu.StartPty());
  // The explicit length is needed because the zero bytes would end a plain C string.
  line.Put(std::string("\x8F\x00\x00\x0F\x1D", 5));
  GetFrame2(line);
  uint16_t number = 1;
  for (auto _ : state) {
    // Length 3 covers the two number bytes, low byte first, and the command; number 258 goes out
    // as 02 01.
    std::string body = std::string("\x03\x00", 2) + static_cast<char>(number & 0xFF) +
                       static_cast<char>(number >> 8) + '\xFC';
    uint16_t crc = Crc(body);
    body += static_cast<char>(crc & 0xFF);
    body += static_cast<char>(crc >> 8);
    // The CRC is taken before escaping, and the start byte stays outside Escaped.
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

// Real time is used because an exchange is largely waiting for the emulator, which this thread's
// CPU time would leave out.
BENCHMARK(BareLoop1)->UseRealTime();
BENCHMARK(Driver1)->UseRealTime();
BENCHMARK(BareLoop2)->UseRealTime();
BENCHMARK(Driver2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return linkbench::RunBenchmarks(argc, argv);
}
