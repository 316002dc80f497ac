// XMODEM data bytes per second over a pty: the sender beside a bare
// stop-and-wait loop (block out, ACK in) against the same emulated loader.
// SD-card blocks per second: the driver's block command, as the SD-card
// updater calls it on its private object, beside the link's bare exchange
// loop sending the same frames of protocol 2.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "emulator/Emulator.h"
#include "firmware/FWDriver.h"
#include "firmware/XModem.h"
#include "foundation/TextEncoding.h"
#include "link/tests/BareLine.h"
#include "link/tests/SearchTestSupport.h"
#include "link/untVelkor.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"

namespace {

// This is 256 blocks of 128 bytes, so the bare loop has no short last block and its one-byte block
// number wraps once, on the final block.
constexpr size_t kFileSize = 32768;

// Puts the emulated device into its XMODEM loader and records its pty in the registry as a COM
// port, which lets TXModem find it by number alone. The two callers use different numbers, 31 and
// 32.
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
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // first SendFile reads it.
  std::ofstream(file, std::ios::binary) << std::string(kFileSize, '\x5A');
  // One iteration is a whole transfer including the restart handshake, as in BareStopAndWait,
  // while the reported rate counts file bytes only.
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
    // The count of 9 keeps the zero bytes, which would otherwise end the literal. The last byte is
    // the XOR of those after 02: 06 ^ FE ^ F3 = 0B.
    line.Put(std::string("\x02\x06\xFE\xF3\x00\x00\x00\x00\x0B", 9));
    line.Get(6);
    line.Put("\x06");
    // Bytes that come before the loader's "C" are dropped, because blocks may start only once it
    // has asked for them.
    while (line.Get(1) != "C") {
    }
    for (size_t n = 1; n <= kFileSize / 128; ++n) {
      // Block 1 starts 01 01 FE and block 256 starts 01 00 FF. The CRC covers the data without
      // this header, so the one value computed before the loop serves each block.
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

constexpr size_t kSDBlock = 128;
const std::string kSDData(kSDBlock, '\x5A');

// Args: 1 with the driver's log on (its default), 0 with it off, as the bare
// loop runs.
void SDBlocks(benchmark::State& state) {
  if (linktest::RegisterDriverLibrary() != 0) {
    state.SkipWithError("the driver library is not registered");
    return;
  }
  velkor::emu::Emulator emu(2);
  const std::string path = emu.StartPty();
  // A port number of its own for each run: an earlier run's pty may have
  // the same path.
  static int run = 0;
  const int com = 40 + run++;
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey(velkor::serial::kSerialCommKey, true);
  reg.WriteString(path, "COM" + std::to_string(com));
  ComPtr<IVelkor49> object;
  OleCheck(CoCreateInstance(kVelkorClassID, nullptr, CLSCTX_INPROC_SERVER, IVelkor49::iid,
                            object.PutVoid()));
  TFWDriver d(object);
  d.Set(&IVelkor49::Set_ComNumber, com);
  d.Set(&IVelkor49::Set_BaudRate, 6);
  d.Set(&IVelkor49::Set_ProtocolType, 1);
  d.Set(&IVelkor49::Set_Password, 30);
  d.Set(&IVelkor49::Set_Timeout, 1000);
  d.SetBool(&IVelkor49::Set_LogOn, state.range(0) != 0);
  if (d.Call(&IVelkor49::Connect) != 0) {
    state.SkipWithError(("no connection: " + d.Get(&IVelkor49::Get_ResultCodeDescription)).c_str());
    return;
  }
  d.Set(&IVelkor49::Set_FileType, 1);
  const std::string text = AnsiToUnicode(kSDData, 1251);
  int32_t number = 0;
  for (auto _ : state) {
    // The mask wraps the number from 65535 to 0, as the uint16_t counter in BareSDBlocks does.
    d.Set(&IVelkor49::Set_BlockNumber, number++ & 0xFFFF);
    d.Set(&IVelkor49::Set_BlockData, text);
    if (d.Call(&IVelkor49::LoadBlockOnSDCard) != 0) {
      state.SkipWithError(
          ("block refused: " + d.Get(&IVelkor49::Get_ResultCodeDescription)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BareSDBlocks(benchmark::State& state) {
  velkor::emu::Emulator emu(2);
  linkbench::RawLine line(emu.StartPty());
  line.Put(std::string("\x8F\x00\x00\x0F\x1D", 5));
  linkbench::GetFrame2(line);
  uint16_t frame = 1;
  uint16_t number = 0;
  for (auto _ : state) {
    const std::string command = std::string("\xFF\x4E\x1E\x00\x00\x00\x01", 7) +
                                static_cast<char>(number & 0xFF) + static_cast<char>(number >> 8) +
                                kSDData;
    std::string body;
    // The length counts the two-byte frame number and the command, but neither itself nor the CRC:
    // 7 + 2 + 128 = 137 command bytes give 139, sent as 8B 00.
    const size_t len = command.size() + 2;
    body += static_cast<char>(len & 0xFF);
    body += static_cast<char>(len >> 8);
    body += static_cast<char>(frame & 0xFF);
    body += static_cast<char>(frame >> 8);
    body += command;
    const uint16_t crc = linkbench::Crc(body);
    body += static_cast<char>(crc & 0xFF);
    body += static_cast<char>(crc >> 8);
    // Escaping comes after the CRC, so the CRC is taken over the plain bytes and is itself
    // escaped. The leading 8F stays outside, since it marks the start of the frame.
    line.Put("\x8F" + linkbench::Escaped(body));
    benchmark::DoNotOptimize(linkbench::GetFrame2(line));
    ++frame;
    ++number;
  }
  state.SetItemsProcessed(state.iterations());
}

// Wall time is measured because these loops mostly wait for the emulator's answers, which the CPU
// time of the calling thread would leave out.
BENCHMARK(BareSDBlocks)->UseRealTime()->MinTime(2.0);
BENCHMARK(SDBlocks)->UseRealTime()->MinTime(2.0)->Arg(0)->Arg(1);
// The count is fixed because one iteration here is a full 32 KiB transfer, not a single block as
// in the SD-card runs.
BENCHMARK(BareStopAndWait)->UseRealTime()->Iterations(5);
BENCHMARK(Sender)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return linkbench::RunBenchmarks(argc, argv);
}
