#pragma once
// Amounts as the receipt services' peers give them: decimal numbers of
// currency units.

#include <cmath>

#include "foundation/DriverTypes.h"

// Value as Currency, halves away from zero.
inline Currency AmountToCurrency(double Value) {
  return static_cast<Currency>(std::llround(Value * static_cast<double>(kCurrencyScale)));
}
