#pragma once
// The updaters' private automation object: the driver's own class, made
// through COM and called through its newest interface by member pointer.

#include <cstdint>
#include <utility>

#include "automation/VelkorInterfaces.h"
#include "platform/com/ComObj.h"

// The BaudRate codes of 4800 and 115200 baud.
constexpr int32_t kBaud4800 = 1;
constexpr int32_t kBaud115200 = 6;

// The private automation object, by member pointer of its interfaces.
class TFWDriver {
 public:
  explicit TFWDriver(ComPtr<IVelkor49> AObject) : FObject(std::move(AObject)) {}

  IVelkor49* Object() const { return FObject.Get(); }

  template <class C>
  int32_t Call(HRESULT (C::*Method)(int32_t*)) {
    int32_t result = 0;
    Verify((Object()->*Method)(&result));
    return result;
  }
  template <class C, class T>
  T Get(HRESULT (C::*Method)(T*)) {
    T value{};
    Verify((Object()->*Method)(&value));
    return value;
  }
  template <class C>
  bool GetBool(HRESULT (C::*Method)(VARIANT_BOOL*)) {
    return Get(Method) != 0;
  }
  template <class C, class T, class V>
  void Set(HRESULT (C::*Method)(T), V&& Value) {
    Verify((Object()->*Method)(std::forward<V>(Value)));
  }
  template <class C>
  void SetBool(HRESULT (C::*Method)(VARIANT_BOOL), bool Value) {
    Verify((Object()->*Method)(Value ? VARIANT_TRUE : VARIANT_FALSE));
  }

 private:
  static void Verify(HRESULT Hr) { OleCheck(Hr); }

  ComPtr<IVelkor49> FObject;
};
