#pragma once
// A command engine talking to the emulator over a pty mapped as a COM port,
// with the process log in a file of the test's own, and the small helpers
// the engine's tests share.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/Emulator.h"
#include "engine/FiscalPrinter.h"
#include "foundation/DriverError.h"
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

// The administrator's password, 30, as Hex shows it in a command.
inline const std::string kPwHex = "1E 00 00 00";

// The message of a value a property cannot take.
inline std::string Invalid(const std::string& Name) {
  return "Неверное значение свойства " + Name + ".";
}

// Bytes carried in a byte-string property, one character a byte in the ANSI
// code page, and a text back in that code page.
inline std::string Carried(const std::string& Bytes) {
  return AnsiToUnicode(Bytes, CP_ACP);
}
inline std::string Ansi(const std::string& Text) {
  return UnicodeToAnsi(Text, CP_ACP);
}

// The error code Fn raises; 0 when it raises nothing.
inline int32_t CodeOf(const std::function<void()>& Fn) {
  try {
    Fn();
    return 0;
  } catch (const EDriverError& e) {
    return e.ErrorCode;
  }
}

// Polls until Done holds or the time is up; whether it holds.
inline bool WaitFor(const std::function<bool()>& Done,
                    std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + Limit;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Any three bytes in a row of Data, as the log would write them.
inline bool LogShowsAnyOf(const std::string& Log, const std::string& Data) {
  for (size_t i = 0; i + 3 <= Data.size(); ++i)
    if (Log.find(Hex(Data.substr(i, 3))) != std::string::npos) return true;
  return false;
}

// The engine with its protected parts in reach of the tests.
class TTestPrinter : public TFiscalPrinter {
 public:
  using TFiscalPrinter::FDisconnectTimerLastCommandTime;
  using TFiscalPrinter::FDriver;
  using TFiscalPrinter::FECode;
  using TFiscalPrinter::FLock;
  using TFiscalPrinter::FRandomSequence;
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

  // The log is kept in the code set of the locale.
  std::string Log() { return AnsiToUnicode(ReadFile(logPath), LogFileCodePage()); }
  std::vector<std::string> Received() { return HexList(emu.Device().Received()); }

  velkor::emu::Emulator emu;
  std::unique_ptr<TTestPrinter> printer;
  std::string logPath;
};

// Commands the device received with this code, in order.
inline std::vector<std::string> SentWithCode(velkor::emu::Emulator& Emu, uint8_t Code) {
  std::vector<std::string> out;
  for (const auto& c : Emu.Device().Received())
    if (!c.empty() && static_cast<uint8_t>(c[0]) == Code) out.push_back(c);
  return out;
}

// An engine and the emulator over a pty mapped as COM7, in the frame
// protocol of the test's parameter (1 or 2).
class TProtocolTest : public ::testing::TestWithParam<int> {
 protected:
  // Connects once the device is set up as the test wants it.
  void Connect(const std::function<void(velkor::emu::DeviceState&)>& Setup = {}) {
    ClearComMap();
    MapCom(7, emu.StartPty());
    if (Setup) emu.Device().WithState(Setup);
    P.Set_ComNumber(7);
    P.Set_ProtocolType(GetParam() == 2 ? 1 : 0);
    P.Set_Timeout(500);
    ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
    emu.Device().ClearReceived();
  }
  std::vector<std::string> Sent(uint8_t Code) { return SentWithCode(emu, Code); }

  // A value a member must refuse with -9 naming the property, sending nothing.
  struct TRefusal {
    const char* Name;
    std::function<void(TFiscalPrinter&)> Set;
    std::function<int32_t(TFiscalPrinter&)> Call;
    const char* Property;
  };
  void ExpectRefusals(const std::vector<TRefusal>& Cases) {
    for (const auto& c : Cases) {
      SCOPED_TRACE(c.Name);
      emu.Device().ClearReceived();
      c.Set(P);
      EXPECT_EQ(c.Call(P), -9);
      EXPECT_EQ(P.ResultCode, -9);
      EXPECT_EQ(P.ResultCodeDescription, Invalid(c.Property));
      EXPECT_TRUE(emu.Device().Received().empty());
    }
  }

  velkor::emu::Emulator emu{GetParam()};
  TFiscalPrinter P;
};

}  // namespace enginetest
