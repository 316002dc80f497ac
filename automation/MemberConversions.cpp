#include "automation/MemberConversions.h"

#include <cfenv>
#include <cmath>

#include "foundation/TextEncoding.h"

namespace velkor::automation {

Currency DoubleToCurrency(double Value) {
  // nearbyint rounds halves to even in the default rounding mode; make sure.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(Value * 10000.0);
  std::fesetround(mode);
  return static_cast<Currency>(r);
}

double CurrencyToDouble(Currency Value) {
  return static_cast<double>(Value) / 10000.0;
}

std::string ThroughAnsi(const std::string& Text) {
  return AnsiToUnicode(UnicodeToAnsi(Text, CP_ACP), CP_ACP);
}

}  // namespace velkor::automation
