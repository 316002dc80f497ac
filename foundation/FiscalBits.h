#pragma once
// The bits of the registration's bit sets and the texts shown for them: tax
// systems, work modes, extended work modes and the extended reason codes of a
// re-registration. The test bench's FN pages and the registration wizard
// show the same texts.

#include <cstdint>
#include <span>

namespace FiscalBits {

struct TBitText {
  int Bit;
  const char* Text;
};

// Tax systems (TaxType), bits 0 to 5.
std::span<const TBitText> TaxSystems();
// Work modes (WorkMode), bits 0 to 7.
std::span<const TBitText> WorkModes();
// Extended work modes (WorkModeEx), bits 0 to 7.
std::span<const TBitText> WorkModesEx();
// Extended reason codes (RegistrationReasonCodeEx): bits 0 to 21 and 31, in
// this order; the reason's number is its bit plus one. Bits 22 to 30 have
// no reason.
std::span<const TBitText> ReasonCodes();

// The text of Bit in Table, or nullptr when the bit has none.
const char* BitText(std::span<const TBitText> Table, int Bit);

}  // namespace FiscalBits
