#include "foundation/TextCase.h"

#include <cstdint>

namespace velkor {
namespace {

// Decodes one UTF-8 character at pos; returns its length, 0 when invalid.
size_t Decode(std::string_view s, size_t pos, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

void Encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x0410 && c <= 0x042F) return c + 32;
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

template <typename F>
std::string Map(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    char32_t cp = 0;
    const size_t len = Decode(s, pos, cp);
    if (len == 0) {
      out += s[pos++];
      continue;
    }
    Encode(f(cp), out);
    pos += len;
  }
  return out;
}

}  // namespace

std::string LowerCase(std::string_view Text) {
  return Map(Text, ToLower);
}
std::string UpperCase(std::string_view Text) {
  return Map(Text, ToUpper);
}

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() == B.size() && A == B) return true;
  return LowerCase(A) == LowerCase(B);
}

}  // namespace velkor
