#pragma once
// What the Velprobe benchmarks share: the driver's library registered in the
// benchmark's root, the driver on the emulator's pty, the message boxes of a
// page counted and the rate reported. Each failure skips the benchmark with
// its reason.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>

#include "link/tests/LinkTestSupport.h"
#include "platform/com/ComServer.h"
#include "platform/ui/Forms.h"
#include "testapp/tests/EmulatorLine.h"
#include "testapp/untDriver.h"

namespace velprobebench {

// By the library's own DllRegisterServer, as velkor-regsvr does.
inline bool RegisterDriver(benchmark::State& State) {
  void* lib = dlopen(VELKOR_LIBRARY, RTLD_NOW);
  auto reg = lib == nullptr
                 ? nullptr
                 : reinterpret_cast<DllRegisterServerFunc>(dlsym(lib, "DllRegisterServer"));
  if (reg != nullptr && reg() == S_OK) return true;
  State.SkipWithError("the driver did not register");
  return false;
}

// The driver aimed at the pty Pty mapped as COM Com, its log off.
inline TDriver& OnPty(int Com, const std::string& Pty) {
  linktest::MapCom(Com, Pty);
  TDriver& d = Driver();
  velprobetest::AimAtEmulator(d, Com);
  d.Set_LogOn(VARIANT_FALSE);
  return d;
}

inline bool Connected(benchmark::State& State, TDriver& D) {
  if (D.Connect() == 0) return true;
  State.SkipWithError("no connection to the emulator");
  return false;
}

// Counts the message boxes of the page, each answered OK, while it lives.
class TBoxCounter {
 public:
  TBoxCounter() {
    velkor::ui::SetMessageBoxHook([this](const velkor::ui::TMessageRequest&) {
      ++Count;
      return velkor::ui::mrOk;
    });
  }
  ~TBoxCounter() { velkor::ui::SetMessageBoxHook({}); }
  TBoxCounter(const TBoxCounter&) = delete;
  TBoxCounter& operator=(const TBoxCounter&) = delete;

  int Count = 0;
};

// Name: PerIteration items an iteration, as a rate.
inline void ReportRate(benchmark::State& State, const char* Name, double PerIteration) {
  State.counters[Name] = benchmark::Counter(PerIteration * static_cast<double>(State.iterations()),
                                            benchmark::Counter::kIsRate);
}

}  // namespace velprobebench
