#pragma once
// The storage of the number types, which C's VARIANT, OleVariant and the
// remote protocol hold alike: the value's bits at the start of the storage,
// so a value crosses between them as a copy of these bytes.

#include <cstddef>

#include "platform/com/OleVariant.h"

namespace velkor::com {

// Bytes of a value of a number type (the integers, VT_R4, VT_R8, VT_CY,
// VT_DATE, VT_BOOL, VT_ERROR); 0 for every other type.
constexpr size_t ScalarSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_R4:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
    case VT_R8:
    case VT_DATE:
      return 8;
    default:
      return 0;
  }
}

}  // namespace velkor::com
