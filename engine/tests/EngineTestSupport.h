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
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"
#include "platform/testing/TestSupport.h"

namespace enginetest {

inline void MapCom(int number, const std::string& path) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey(velkor::serial::kSerialCommKey, true);
  std::vector<std::string> names;
  reg.GetValueNames(names);
  std::string port = "COM" + std::to_string(number);
  for (const auto& n : names)
    if (reg.ReadString(n) == port) reg.DeleteValue(n);
  reg.WriteString(path, port);
}

inline void ClearComMap() {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.DeleteKey(velkor::serial::kSerialCommKey);
}

// Bytes from "02 01 FC FD".
inline std::string Bytes(const std::string& hex) {
  std::string out;
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) out += static_cast<char>(std::stoi(pair, nullptr, 16));
  return out;
}

inline std::string Hex(const std::string& s) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    if (!out.empty()) out += ' ';
    out += d[static_cast<uint8_t>(c) >> 4];
    out += d[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

inline std::vector<std::string> HexList(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(Hex(s));
  return out;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The engine with its protected parts in reach of the tests.
class TTestPrinter : public TFiscalPrinter {
 public:
  using TFiscalPrinter::FDisconnectTimerLastCommandTime;
  using TFiscalPrinter::FDriver;
  using TFiscalPrinter::FLDIsEnteredTaxPassword;
  using TFiscalPrinter::FLDTaxPassword;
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
