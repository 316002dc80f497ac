#pragma once
// The real driver object for the dialog tests: the driver library
// registered in the test's root and its object made by ProgID.

#include <dlfcn.h>

#include <string>

#include "automation/VelkorInterfaces.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComServer.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/TestPaths.h"

namespace settingstest {

inline ComPtr<IVelkor49> MakeDriver() {
  void* lib = dlopen(VELKOR_LIBRARY, RTLD_NOW);
  if (lib == nullptr) return {};
  auto reg = reinterpret_cast<DllRegisterServerFunc>(dlsym(lib, "DllRegisterServer"));
  if (reg == nullptr || reg() != S_OK) return {};
  ComPtr<IDispatch> disp = CreateOleObject("Addin.Velkor");
  ComPtr<IVelkor49> driver;
  if (disp) disp->QueryInterface(IID_IVelkor49, driver.PutVoid());
  return driver;
}

// Points the driver at the emulator mapped to COM Com (protocol 2, 115200
// baud) with its log on in a file of the test's root; returns the log's name.
inline std::string UseEmulator(IVelkor49& Driver, int Com) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/velkor.log";
  Driver.Set_ComLogFile(log);
  Driver.Set_LogOn(VARIANT_TRUE);
  Driver.Set_ComNumber(Com);
  Driver.Set_ProtocolType(1);
  Driver.Set_BaudRate(6);
  Driver.Set_Timeout(500);
  return log;
}

}  // namespace settingstest
