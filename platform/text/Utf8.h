#pragma once
// UTF-8 code point walking, shared by the registry, the COM layer and the
// foundation's text converters.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velkor {

constexpr char32_t kReplacementChar = 0xFFFD;

// The length of the well-formed character at Pos and its code point in Cp;
// 0 when the bytes there do not form one.
inline size_t DecodeUtf8At(std::string_view S, size_t Pos, char32_t& Cp) {
  const auto b0 = static_cast<uint8_t>(S[Pos]);
  if (b0 < 0x80) {
    Cp = b0;
    return 1;
  }
  size_t len = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, Cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, Cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, Cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (Pos + len > S.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(S[Pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    Cp = (Cp << 6) | (b & 0x3F);
  }
  return len;
}

// The code point at Pos; Pos moves past it. A byte that does not start a
// well-formed sequence counts as one character U+FFFD.
inline char32_t NextCodePoint(std::string_view S, size_t& Pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(S[i]); };
  const uint8_t b0 = byte(Pos);
  if (b0 < 0x80) {
    ++Pos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++Pos;
    return kReplacementChar;
  }
  if (Pos + len > S.size()) {
    ++Pos;
    return kReplacementChar;
  }
  for (int i = 1; i < len; ++i) {
    const uint8_t b = byte(Pos + i);
    if ((b & 0xC0) != 0x80) {
      ++Pos;
      return kReplacementChar;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++Pos;
    return kReplacementChar;
  }
  Pos += len;
  return cp;
}

// Whether Text is well-formed UTF-8 throughout: no stray or missing
// continuation byte, no overlong form, surrogate or code point past U+10FFFF.
inline bool IsWellFormedUtf8(std::string_view Text) {
  const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
  const auto* const end = p + Text.size();
  const auto tail = [&](int n) {
    for (int k = 1; k <= n; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    return true;
  };
  while (p < end) {
    // Text is mostly ASCII: eight bytes at a time.
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080u) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
    } else if (b >= 0xC2 && b <= 0xDF) {
      if (end - p < 2 || !tail(1)) return false;
      p += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (end - p < 3 || !tail(2)) return false;
      // No overlong form (E0 below A0) and no surrogate (ED from A0).
      if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] >= 0xA0)) return false;
      p += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (end - p < 4 || !tail(3)) return false;
      // No overlong form (F0 below 90) and nothing past U+10FFFF (F4 from 90).
      if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] >= 0x90)) return false;
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

inline void AppendUtf8(std::string& Out, char32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    if (Cp >= 0xD800 && Cp <= 0xDFFF) Cp = kReplacementChar;
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp <= 0x10FFFF) {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    AppendUtf8(Out, kReplacementChar);
  }
}

// S with Fn applied to every well-formed character; bytes that do not form
// one are kept as they are (names stay distinct and stable).
template <typename F>
std::string MapCodePoints(std::string_view S, F&& Fn) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    char32_t cp = 0;
    const size_t len = DecodeUtf8At(S, i, cp);
    if (len == 0) {
      out += S[i++];
      continue;
    }
    AppendUtf8(out, Fn(cp));
    i += len;
  }
  return out;
}

// Calls F(code point) for every character of S.
template <typename F>
void ForEachCodePoint(std::string_view S, F&& Fn) {
  size_t pos = 0;
  while (pos < S.size()) Fn(NextCodePoint(S, pos));
}

// The longest start of S that holds at most Units UTF-16 units, as a wide
// string is cut; a character outside the basic plane (two units) that does
// not fit whole is left out rather than split.
inline std::string_view Utf16Head(std::string_view S, size_t Units) {
  size_t pos = 0;
  size_t used = 0;
  while (pos < S.size()) {
    size_t next = pos;
    const size_t width = NextCodePoint(S, next) >= 0x10000 ? 2 : 1;
    if (used + width > Units) break;
    used += width;
    pos = next;
  }
  return S.substr(0, pos);
}

}  // namespace velkor
