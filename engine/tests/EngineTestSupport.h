#pragma once
// A command engine talking to the emulator over a pty mapped as a COM port,
// with the process log in a file of the test's own.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "engine/FiscalPrinter.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"
#include "platform/testing/TestSupport.h"

namespace enginetest {

using linktest::Bytes;
using linktest::ClearComMap;
using linktest::Count;
using linktest::Hex;
using linktest::MapCom;
using linktest::ReadFile;

inline std::vector<std::string> HexList(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(Hex(s));
  return out;
}


// The engine with its protected parts in reach of the tests.
class TTestPrinter : public TFiscalPrinter {
 public:
  using TFiscalPrinter::FDisconnectTimerLastCommandTime;
  using TFiscalPrinter::FDriver;
  using TFiscalPrinter::FLock;
};

// One emulator on a pty in frame protocol 2, mapped as COM<number>, and an
// engine set to reach it.
struct Bench {
  explicit Bench(int number = 3, int protocol = 2) : emu(protocol) {
    MapCom(number, emu.StartPty());
    printer = std::make_unique<TTestPrinter>();
    logPath = velkor::testing::MakeTempDir("log") + "/engine.log";
    Logger()->SetFileName(logPath);
    Logger()->SetEnabled(true);
    printer->Set_ComNumber(number);
    printer->Set_ProtocolType(protocol == 2 ? 1 : 0);
    printer->Set_BaudRate(6);
    printer->Set_Timeout(150);
    // Short answer time-outs: a silent device fails fast.
    printer->UseCommandTimeout = true;
    printer->FCommandTimeout = 300;
  }
  ~Bench() { printer.reset(); }

  // The log is kept in the system ANSI code page.
  std::string Log() { return AnsiToUnicode(ReadFile(logPath), CP_ACP); }
  std::vector<std::string> Received() { return HexList(emu.Device().Received()); }

  velkor::emu::Emulator emu;
  std::unique_ptr<TTestPrinter> printer;
  std::string logPath;
};

}  // namespace enginetest
