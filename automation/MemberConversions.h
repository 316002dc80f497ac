#pragma once
// Value conversions between the driver state's storage and the types of the
// automation members, where a plain cast does not do.

#include <string>

#include "foundation/DriverTypes.h"

namespace velkor::automation {

// A double kept in the state read as currency: times 10,000, rounded to the
// nearest integer, a tie going to the even neighbour.
Currency DoubleToCurrency(double Value);
// A currency written into a double: divided by 10,000.
double CurrencyToDouble(Currency Value);
// Text narrowed to the system ANSI code page and widened back: characters the
// code page lacks become "?", as when the engine keeps the value as 8-bit text.
std::string ThroughAnsi(const std::string& Text);

}  // namespace velkor::automation
