// One OFD exchange pass over a pty in protocol 2 and loopback TCP: the
// engine's OFDExchange (the OFD table read, a 1 KB message in four blocks,
// the stand-in's answer written back) beside a bare loop that sends the same
// frames and makes the same socket exchange without any driver code.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorFN.h"
#include "emulator/OFDServer.h"
#include "emulator/tests/OFDTestFrames.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "link/tests/BareLine.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/net/TcpSocket.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"

namespace {

using namespace linkbench;
using velkor::emu::DeviceState;

// 1 KB (1000 bytes) in four blocks of the FN's.
constexpr size_t kMessageSize = 1000;
constexpr uint8_t kBlock = 250;
const std::string kPw("\x1E\x00\x00\x00", 4);

// A receipt's message as the OFD takes it: session header, container, the
// document's TLV padded to the size, the sign.
const std::string& Message() {
  namespace o = velkor::emu::ofdtest;
  static const std::string m =
      o::DocumentMessage(3, 1, o::Tlv(1192, std::string(kMessageSize - 86, 'b')));
  return m;
}

void SetUp(velkor::emu::Emulator& Emu, uint16_t Port, uint8_t BlockSize) {
  Emu.Device().WithState([&](DeviceState& s) {
    velkor::emu::PointOFDAt(s, Port);
    s.fn.exchange.readBlockSize = BlockSize;
  });
}

void Queue(velkor::emu::Emulator& Emu) {
  Emu.Device().WithState([](DeviceState& s) { s.fn.exchange.rawMessages.push_back(Message()); });
}

// Earlier mappings of the number go: a stale one names another pty.
using linktest::MapCom;

void Driver(benchmark::State& state, bool log) {
  velkor::emu::OFDServer server;
  const uint16_t port = server.Start();
  velkor::emu::Emulator emu(2);
  SetUp(emu, port, kBlock);
  // A number of each run's own: the map keeps the earlier runs' ptys.
  static int runs = 0;
  const int com = 40 + runs++;
  MapCom(com, emu.StartPty());
  TFiscalPrinter printer;
  printer.SetOFDThreadProc([](TNotifyThread&) {});
  printer.Set_ComNumber(com);
  printer.Set_ProtocolType(1);
  printer.Set_BaudRate(6);
  printer.Set_Timeout(500);
  printer.Set_LogOn(log);
  if (printer.Connect() != 0) {
    state.SkipWithError(printer.ResultCodeDescription.c_str());
    return;
  }
  size_t passes = 0;
  for (auto _ : state) {
    Queue(emu);
    printer.OFDExchange();
    ++passes;
  }
  const size_t tickets = emu.Device().State().fn.exchange.answers.size();
  if (tickets != passes)
    state.SkipWithError(
        ("passes " + std::to_string(passes) + ", tickets " + std::to_string(tickets)).c_str());
  printer.Disconnect();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessageSize));
}

// The frames of one pass, as the engine sends them, with the socket
// exchange between the last block read and the answer's write.
void BareLoop(benchmark::State& state) {
  velkor::emu::OFDServer server;
  const uint16_t port = server.Start();
  velkor::emu::Emulator emu(2);
  SetUp(emu, port, kBlock);
  RawLine line(emu.StartPty());
  line.Put(std::string("\x8F\x00\x00\x0F\x1D", 5));
  GetFrame2(line);
  uint16_t number = 1;
  auto ask = [&](const std::string& command) {
    std::string body =
        IntToBin(static_cast<int64_t>(command.size() + 2), 2) + IntToBin(number++, 2) + command;
    uint16_t crc = Crc(body);
    body += IntToBin(crc, 2);
    line.Put("\x8F" + Escaped(body));
    return GetFrame2(line);
  };
  const std::string tableReads[] = {
      std::string("\xFC", 1),
      std::string("\x2E", 1) + kPw + "\x13\x01",
      std::string("\x1F", 1) + kPw + std::string("\x13\x01\x00\x01", 4),
      std::string("\x2E", 1) + kPw + "\x13\x02",
      std::string("\x1F", 1) + kPw + std::string("\x13\x01\x00\x02", 4),
      std::string("\xFF\x30", 2) + kPw};
  for (auto _ : state) {
    Queue(emu);
    for (const auto& c : tableReads) benchmark::DoNotOptimize(ask(c));
    std::string message;
    for (size_t at = 0; at < kMessageSize; at += kBlock)
      message += ask(std::string("\xFF\x31", 2) + kPw + IntToBin(static_cast<int64_t>(at), 2) +
                     std::string(1, static_cast<char>(kBlock)))
                     .substr(3);
    velkor::net::TcpClient client;
    client.Connect("127.0.0.1", port, 5000, velkor::net::Family::Any);
    client.Write(message);
    // The ticket: its header, then the length at 24; one block of the FN's.
    std::string answer;
    for (int i = 0; i < 30; ++i) answer += static_cast<char>(client.ReadByte());
    const size_t rest = velkor::emu::Le(answer, 24, 2);
    for (size_t i = 0; i < rest; ++i) answer += static_cast<char>(client.ReadByte());
    client.Close();
    const auto size = static_cast<int64_t>(answer.size());
    ask(std::string("\xFF\x32", 2) + kPw + IntToBin(size, 2));
    ask(std::string("\xFF\x33", 2) + kPw + IntToBin(0, 2) + IntToBin(size, 1) + answer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessageSize));
}

void DriverLog(benchmark::State& state) {
  Driver(state, true);
}
void DriverNoLog(benchmark::State& state) {
  Driver(state, false);
}

BENCHMARK(BareLoop)->UseRealTime();
BENCHMARK(DriverLog)->UseRealTime();
BENCHMARK(DriverNoLog)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return linkbench::RunBenchmarks(argc, argv);
}
