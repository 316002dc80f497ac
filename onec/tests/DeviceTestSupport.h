#pragma once
// The 1C driver objects against the real driver and the emulator: the
// driver library registered in the test's root (so that the objects make
// their private automation object through COM, as in the add-ins), the
// emulator on a pty mapped as a COM port, and a values array aimed at it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "foundation/LogFile.h"
#include "link/tests/LinkTestSupport.h"
#include "onec/Devices1C.h"
#include "onec/Driver1Cst.h"
#include "onec/Driver1Cst11.h"
#include "onec/tests/TestValuesArray.h"
#include "platform/com/ComServer.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/TestPaths.h"

namespace onectest {

// True once the driver library is registered in the test's root (once for
// each root: every test has its own).
inline bool RegisterDriverLibrary() {
  static std::string root;
  static bool done = false;
  if (root == velkor::testing::Root()) return done;
  root = velkor::testing::Root();
  void* lib = dlopen(VELKOR_LIBRARY, RTLD_NOW);
  auto reg =
      lib ? reinterpret_cast<DllRegisterServerFunc>(dlsym(lib, "DllRegisterServer")) : nullptr;
  done = reg != nullptr && reg() == S_OK;
  return done;
}

inline std::string ReadText(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The interface-1.0 values array of a device on COM Com: protocol 2,
// administrator password 30, taxes 20, 10, 0, 18.
inline void FillDeviceArray(TTestValuesArray& A, int32_t Com, int32_t Speed = 115200) {
  const OleVariant values[] = {
      OleVariant(Com),          OleVariant(Speed),    OleVariant("30"),  OleVariant("30"),
      OleVariant(int32_t(300)), OleVariant(""),       OleVariant(20.0),  OleVariant(10.0),
      OleVariant(0.0),          OleVariant(18.0),     OleVariant(false), OleVariant(false),
      OleVariant("КАРТА"),      OleVariant("КРЕДИТ"), OleVariant(false), OleVariant(int32_t(0)),
      OleVariant(int32_t(0)),   OleVariant(""),       OleVariant(""),    OleVariant(int32_t(211)),
      OleVariant(int32_t(1)),   OleVariant(false)};
  A.Values.clear();
  for (int32_t i = 0; i < 22; ++i) A.Values[i] = values[i];
}

// The commands of one code among those received, and their number.
inline std::vector<std::string> OfCode(const std::vector<std::string>& All, uint8_t Code) {
  std::vector<std::string> out;
  for (const auto& c : All)
    if (!c.empty() && static_cast<uint8_t>(c[0]) == Code) out.push_back(c);
  return out;
}

inline int CountOf(const std::vector<std::string>& All, uint8_t Code) {
  return static_cast<int>(OfCode(All, Code).size());
}

// The emulator (protocol 2) on COM Com, and the logs in the root.
class DeviceTest : public ::testing::Test {
 protected:
  static constexpr int32_t kCom = 5;

  void SetUp() override {
    ASSERT_TRUE(RegisterDriverLibrary());
    linktest::ClearComMap();
    linktest::MapCom(kCom, Emu.StartPty());
    const std::string dir = velkor::testing::MakeTempDir("log");
    LogFile = dir + "/velkor.log";
    // The device engine here logs through this program's own log; in the
    // library both write the one log of the library.
    EngineLogFile = dir + "/onec.log";
    Logger()->SetFileName(EngineLogFile);
    Logger()->SetEnabled(true);
  }

  void TearDown() override { Logger()->SetEnabled(false); }

  // Aims a driver object's automation object at the log and gives its
  // device list a clock Scale times faster than the wall clock.
  template <class T>
  std::unique_ptr<T> Make(uint32_t Scale = 50) {
    auto d = std::make_unique<T>();
    d->Driver().Set_ComLogFile(LogFile);
    d->Driver().Set_LogOn(VARIANT_TRUE);
    d->Devices().SetClock(std::make_shared<TScaledDeviceClock>(Scale));
    return d;
  }

  // Opens a 1.0 device; its DeviceID.
  std::string Open(TDriver1Cst& D) {
    FillDeviceArray(Values, kCom);
    std::string id;
    EXPECT_EQ(D.Open(&Values, id), VARIANT_TRUE) << LastError(D);
    return id;
  }

  static std::string LastError(TDriver1CBase& D) {
    std::string text;
    D.GetLastError(text);
    return text;
  }

  // The commands the device received since the last call, as their codes.
  std::vector<std::string> Commands() {
    std::vector<std::string> out = Emu.Device().Received();
    Emu.Device().ClearReceived();
    return out;
  }

  template <class F>
  void State(F&& Fn) {
    Emu.Device().WithState(Fn);
  }

  velkor::emu::Emulator Emu{2};
  TTestValuesArray Values;
  std::string LogFile;
  std::string EngineLogFile;
};

}  // namespace onectest
