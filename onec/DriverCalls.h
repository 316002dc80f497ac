#pragma once
// Calls on the main driver's automation interface for the device engine's
// files: every HRESULT checked, so that a failed COM call raises; and the
// scope guard that gives the port back on every way out.

#include <cstdint>
#include <utility>

#include "automation/VelkorInterfaces.h"
#include "platform/com/HResult.h"

namespace drivercalls {

// TagType values of the main driver's tag calls.
inline constexpr int32_t kTagByte = 0;
inline constexpr int32_t kTagVLN = 3;
inline constexpr int32_t kTagUnixTime = 6;
inline constexpr int32_t kTagString = 7;
inline constexpr int32_t kTagByteArray = 9;

// Model parameters: the model's identifier, the number of its FN table and
// of its embedded table.
inline constexpr int32_t kModelID = 32;
inline constexpr int32_t kFSTableNumber = 72;
inline constexpr int32_t kEmbeddedTableNumber = 75;
// The model that keeps its agent signs in tag 1057, not in the FN table.
inline constexpr int32_t kModelAgentTag = 16;

// Table 17, row 1, field 7 keeps the next document off the paper.
inline constexpr int32_t kPrintTable = 17;
inline constexpr int32_t kPrintRow = 1;
inline constexpr int32_t kPrintSuppressField = 7;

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

// A model parameter as an integer, its read's result not examined.
inline int32_t ModelParamUnchecked(IVelkor49& D, int32_t Param) {
  Put(D, &IVelkor49::Set_ModelParamNumber, Param);
  Call(D, &IVelkor49::ReadModelParamValue);
  return Get(D, &IVelkor49::Get_ModelParamValue).AsInteger();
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
