#pragma once
// Helpers of the dialog library's tests.

#include <dlfcn.h>

#include "platform/com/ComServer.h"

namespace libraryuitest {

// Registers a library in the test's root the way velkor-regsvr would, by
// its own DllRegisterServer.
inline bool Register(const char* Library) {
  void* lib = dlopen(Library, RTLD_NOW);
  if (lib == nullptr) return false;
  auto reg = reinterpret_cast<DllRegisterServerFunc>(dlsym(lib, "DllRegisterServer"));
  return reg != nullptr && reg() == S_OK;
}

}  // namespace libraryuitest
