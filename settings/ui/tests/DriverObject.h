#pragma once
// The real driver object for the settings tests: the driver library
// registered in the test's root and its object made by ProgID.

#include <dlfcn.h>

#include "automation/VelkorInterfaces.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComServer.h"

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

}  // namespace settingstest
