/*
 * Maps letter case by fixed code point ranges, one character to one. LowerCase and UpperCase pass
 * their mapping function to MapCodePoints, and SameText compares the lower-cased forms.
 */
#include "foundation/TextCase.h"

#include <cstdint>

#include "platform/text/Utf8.h"

namespace velkor {
namespace {

// Paired letters of the extended Cyrillic block: the upper-case letter of a
// pair is even in most ranges and odd in 04C1..04CE.
bool ExtUpper(char32_t c) {
  if ((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) ||
      (c >= 0x04D0 && c <= 0x04FF)) {
    return (c & 1) == 0;
  }
  if (c >= 0x04C1 && c <= 0x04CE) return (c & 1) == 1;
  return false;
}

bool ExtLower(char32_t c) {
  if ((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) ||
      (c >= 0x04D0 && c <= 0x04FF)) {
    return (c & 1) == 1;
  }
  if (c >= 0x04C1 && c <= 0x04CE) return (c & 1) == 0;
  return false;
}

char32_t ToLower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // D7h, the multiplication sign, sits among the letters but has no case; F7h, the division sign,
  // is left out of ToUpper likewise.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x0410 && c <= 0x042F) return c + 32;
  // This row lies 80 from its small letters, not 32: U+0401 becomes U+0451.
  if (c >= 0x0400 && c <= 0x040F) return c + 80;
  if (ExtUpper(c)) return c + 1;
  return c;
}

char32_t ToUpper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c >= 0x0430 && c <= 0x044F) return c - 32;
  if (c >= 0x0450 && c <= 0x045F) return c - 80;
  if (ExtLower(c)) return c - 1;
  return c;
}

}  // namespace

std::string LowerCase(std::string_view Text) {
  return MapCodePoints(Text, ToLower);
}
std::string UpperCase(std::string_view Text) {
  return MapCodePoints(Text, ToUpper);
}

bool SameText(std::string_view A, std::string_view B) {
  // Identical bytes settle the answer without building two lower-cased copies.
  if (A.size() == B.size() && A == B) return true;
  return LowerCase(A) == LowerCase(B);
}

}  // namespace velkor
