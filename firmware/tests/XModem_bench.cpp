// XMODEM data bytes per second over a pty: the sender beside a bare
// stop-and-wait loop (block out, ACK in) against the same emulated loader.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "emulator/Emulator.h"
#include "firmware/XModem.h"
#include "link/tests/BareLine.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"

namespace {

constexpr size_t kFileSize = 32768;

velkor::emu::Emulator& Loader(velkor::emu::Emulator& emu, int number) {
  emu.Device().WithState([](velkor::emu::DeviceState& s) { s.firmware.xmodemLoader = true; });
  const std::string path = emu.StartPty();
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey(velkor::serial::kSerialCommKey, true);
  reg.WriteString(path, "COM" + std::to_string(number));
  return emu;
}

void Sender(benchmark::State& state) {
  velkor::emu::Emulator emu(1);
  Loader(emu, 31);
  const std::string file = std::string(std::getenv("VELKOR_ROOT")) + "/fw.bin";
  std::ofstream(file, std::ios::binary) << std::string(kFileSize, '\x5A');
  for (auto _ : state) {
    TXModem sender;
    sender.SetPortNumber(31);
    sender.SendFile(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BareStopAndWait(benchmark::State& state) {
  velkor::emu::Emulator emu(1);
  Loader(emu, 32);
  const std::string path = velkor::serial::ComPortPath(32);
  const std::string data(128, '\x5A');
  const uint16_t crc = TXModem::CRC16(data);
  for (auto _ : state) {
    linkbench::RawLine line(path);
    line.Put("\x05");
    line.Get(1);
    line.Put(std::string("\x02\x06\xFE\xF3\x00\x00\x00\x00\x0B", 9));
    line.Get(6);
    line.Put("\x06");
    while (line.Get(1) != "C") {
    }
    for (size_t n = 1; n <= kFileSize / 128; ++n) {
      std::string block{'\x01', static_cast<char>(n), static_cast<char>(255 - (n & 0xFF))};
      block += data;
      block += static_cast<char>(crc >> 8);
      block += static_cast<char>(crc & 0xFF);
      line.Put(block);
      line.Get(1);
    }
    line.Put("\x04");
    line.Get(1);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BareStopAndWait)->UseRealTime()->Iterations(5);
BENCHMARK(Sender)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return linkbench::RunBenchmarks(argc, argv);
}
