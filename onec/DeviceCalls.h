#pragma once
// The device engine's calls of main-driver members, each HRESULT checked (a
// failed COM call raises), and a scope guard for the steps that run on every
// way out. Shared by the topic files of TDevice1C.

#include <utility>

#include "automation/VelkorInterfaces.h"
#include "platform/com/HResult.h"

namespace velkor::onec {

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

inline VARIANT_BOOL B(bool Value) {
  return Value ? VARIANT_TRUE : VARIANT_FALSE;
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

}  // namespace velkor::onec
