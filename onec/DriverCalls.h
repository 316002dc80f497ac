#pragma once
// Calls on the main driver's automation interface for the device engine's
// files: every HRESULT checked, so that a failed COM call raises; and the
// scope guard that gives the port back on every way out.

#include <utility>

#include "automation/VelkorInterfaces.h"
#include "platform/com/HResult.h"

namespace drivercalls {

inline VARIANT_BOOL B(bool Value) {
  return Value ? VARIANT_TRUE : VARIANT_FALSE;
}

// A method: its result code.
template <class C>
int32_t Call(IVelkor49& D, HRESULT (C::*Member)(int32_t*)) {
  int32_t r = 0;
  OleCheck((D.*Member)(&r));
  return r;
}

template <class C, class T>
T Get(IVelkor49& D, HRESULT (C::*Member)(T*)) {
  T v{};
  OleCheck((D.*Member)(&v));
  return v;
}

template <class C, class T, class V>
void Put(IVelkor49& D, HRESULT (C::*Member)(T), V&& Value) {
  OleCheck((D.*Member)(std::forward<V>(Value)));
}

// Runs Fn when the scope ends, on every exit; its failures are dropped.
template <class F>
class TFinally {
 public:
  explicit TFinally(F Fn) : FFn(std::move(Fn)) {}
  ~TFinally() {
    try {
      FFn();
    } catch (...) {
    }
  }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

 private:
  F FFn;
};

}  // namespace drivercalls
