// A 4 KB FN document read as text (FF0Ah, FF3Ah, then FF3Bh in 250-byte
// blocks) over a pty, protocol 1 and 2: the engine's FNGetDocumentAsString
// beside bare loops that write and read the same frames against the same
// scripted FN without any driver code.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "emulator/Emulator.h"
#include "engine/FiscalPrinter.h"
#include "fiscal/FormatTLV.h"
#include "foundation/BinUtils.h"
#include "link/tests/BareLine.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"

namespace {

using namespace linkbench;

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;

constexpr size_t kBlockSize = 250;
const std::string kPw("\x1E\x00\x00\x00", 4);

std::string Item(int Tag, const std::string& Value) {
  return IntToBin(Tag, 2) + IntToBin(static_cast<int64_t>(Value.size()), 2) + Value;
}

// A receipt of as many items as fill 4 KB.
const std::string& Body() {
  static const std::string Data = [] {
    std::string body = Item(1012, IntToBin(1714998840, 4)) + Item(1040, IntToBin(7, 4)) +
                       Item(1041, "9999078900001234") + Item(1054, "\x01");
    const std::string tail =
        Item(1020, TFormatTLV::VLN2ValueTLVLen(4500, 6)) + Item(1077, IntToBin(0x12345678, 6));
    for (int i = 1;; ++i) {
      std::string item =
          Item(1059, Item(1030, TFormatTLV::ASCII2ValueTLV("Товар номер " + std::to_string(i))) +
                         Item(1079, TFormatTLV::VLN2ValueTLVLen(1000 + i, 6)) +
                         Item(1023, TFormatTLV::FVLND2ValueTLVLen(1.5, 8)) +
                         Item(1043, TFormatTLV::VLN2ValueTLVLen(1500 + i, 6)));
      if (body.size() + item.size() + tail.size() > 4096) break;
      body += item;
    }
    body += tail;
    return body;
  }();
  return Data;
}

// The FN's side of the reading, the same for the engine and the bare loops.
void InstallFN(EmulatorDevice& Device) {
  struct TReading {
    std::mutex Lock;
    size_t Position = 0;
  };
  auto reading = std::make_shared<TReading>();
  Device.SetHandler(0xFF0A, [](const std::string& c, DeviceState&) {
    std::string data = std::string("\x18\x05\x06\x0C\x22", 5) + c.substr(6, 4) +
                       IntToBin(0x12345678, 4) + std::string(1, '\x01') + IntToBin(4500, 5);
    return EmulatorDevice::Answer(c, 0, std::string("\x03\x01", 2) + data);
  });
  Device.SetHandler(0xFF3A, [reading](const std::string& c, DeviceState&) {
    std::lock_guard<std::mutex> guard(reading->Lock);
    reading->Position = 0;
    return EmulatorDevice::Answer(c, 0, IntToBin(3, 2) + IntToBin(Body().size(), 2));
  });
  Device.SetHandler(0xFF3B, [reading](const std::string& c, DeviceState&) {
    std::lock_guard<std::mutex> guard(reading->Lock);
    std::string block = Body().substr(std::min(reading->Position, Body().size()), kBlockSize);
    reading->Position += block.size();
    return EmulatorDevice::Answer(c, 0, block);
  });
}

// The commands of one reading, as the engine sends them.
std::vector<std::string> Commands() {
  std::vector<std::string> list;
  list.push_back(std::string("\xFF\x0A", 2) + kPw + IntToBin(7, 4));
  list.push_back(std::string("\xFF\x3A", 2) + kPw + IntToBin(7, 4));
  const size_t blocks = (Body().size() + kBlockSize - 1) / kBlockSize + 1;  // and the empty one
  for (size_t i = 0; i < blocks; ++i) list.push_back(std::string("\xFF\x3B", 2) + kPw);
  return list;
}

// Earlier mappings of the number go: a stale one names another pty.
using linktest::MapCom;

// What failed in a run of the engine's benchmarks, by protocol and log. The
// later runs of that benchmark fail at once the same way: a first repetition
// that failed with later ones measured makes the benchmark library's
// statistics abort instead of reporting.
std::map<std::pair<int, bool>, std::string>& Failures() {
  static std::map<std::pair<int, bool>, std::string> failures;
  return failures;
}

void Driver(benchmark::State& state, int protocol, bool log) {
  std::string& failure = Failures()[{protocol, log}];
  const auto fail = [&](const std::string& why) {
    failure = why;
    state.SkipWithError(failure.c_str());
  };
  if (!failure.empty()) return fail(failure);
  velkor::emu::Emulator emu(protocol);
  InstallFN(emu.Device());
  MapCom(30 + protocol, emu.StartPty());
  TFiscalPrinter printer;
  printer.Set_ComNumber(30 + protocol);
  printer.Set_ProtocolType(protocol == 2 ? 1 : 0);
  printer.Set_BaudRate(6);
  printer.Set_Timeout(500);
  printer.Set_LogOn(log);
  if (printer.Connect() != 0) return fail(printer.ResultCodeDescription);
  printer.DocumentNumber = 7;
  if (printer.FNGetDocumentAsString() != 0) return fail(printer.ResultCodeDescription);
  for (auto _ : state) {
    printer.DocumentNumber = 7;
    if (printer.FNGetDocumentAsString() != 0) {
      fail("reading failed: " + printer.ResultCodeDescription);
      break;
    }
    benchmark::DoNotOptimize(printer.StringForPrinting);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Body().size()));
}

void BareLoop1(benchmark::State& state) {
  velkor::emu::Emulator emu(1);
  InstallFN(emu.Device());
  RawLine line(emu.StartPty());
  const std::vector<std::string> commands = Commands();
  for (auto _ : state) {
    for (const auto& command : commands) {
      line.Put("\x05");
      line.Get(1);  // NAK
      const std::string body = std::string(1, static_cast<char>(command.size())) + command;
      line.Put("\x02" + body + static_cast<char>(Xor(body)));
      line.Get(1);  // ACK
      std::string head = line.Get(2);
      std::string answer = line.Get(static_cast<uint8_t>(head[1]) + 1u);
      line.Put("\x06");
      benchmark::DoNotOptimize(answer);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Body().size()));
}

void BareLoop2(benchmark::State& state) {
  velkor::emu::Emulator emu(2);
  InstallFN(emu.Device());
  RawLine line(emu.StartPty());
  line.Put(std::string("\x8F\x00\x00\x0F\x1D", 5));
  GetFrame2(line);
  const std::vector<std::string> commands = Commands();
  uint16_t number = 1;
  for (auto _ : state) {
    for (const auto& command : commands) {
      std::string body =
          IntToBin(static_cast<int64_t>(command.size() + 2), 2) + IntToBin(number, 2) + command;
      uint16_t crc = Crc(body);
      body += IntToBin(crc, 2);
      line.Put("\x8F" + Escaped(body));
      benchmark::DoNotOptimize(GetFrame2(line));
      ++number;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Body().size()));
}

// The engine as it runs by default, with its log, and with the log off.
void Driver1(benchmark::State& state) {
  Driver(state, 1, true);
}
void Driver1NoLog(benchmark::State& state) {
  Driver(state, 1, false);
}
void Driver2(benchmark::State& state) {
  Driver(state, 2, true);
}
void Driver2NoLog(benchmark::State& state) {
  Driver(state, 2, false);
}

BENCHMARK(BareLoop1)->UseRealTime();
BENCHMARK(Driver1)->UseRealTime();
BENCHMARK(Driver1NoLog)->UseRealTime();
BENCHMARK(BareLoop2)->UseRealTime();
BENCHMARK(Driver2)->UseRealTime();
BENCHMARK(Driver2NoLog)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return linkbench::RunBenchmarks(argc, argv);
}
