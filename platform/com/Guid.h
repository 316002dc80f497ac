#pragma once
// GUID, IID and CLSID, with the registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/com/HResult.h"

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
  friend constexpr bool operator<(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
    return false;
  }
};

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};

namespace velkor::com {

constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses the registry form, braces required; false on anything else.
constexpr bool ParseGUID(std::string_view s, GUID& g) {
  if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
  if (s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-') return false;
  size_t pos = 1;
  auto hex = [&](int digits, uint64_t& out) {
    out = 0;
    for (int i = 0; i < digits; ++i) {
      int d = HexDigit(s[pos++]);
      if (d < 0) return false;
      out = out * 16 + static_cast<uint64_t>(d);
    }
    return true;
  };
  uint64_t v = 0;
  GUID r;
  if (!hex(8, v)) return false;
  r.Data1 = static_cast<uint32_t>(v);
  ++pos;
  if (!hex(4, v)) return false;
  r.Data2 = static_cast<uint16_t>(v);
  ++pos;
  if (!hex(4, v)) return false;
  r.Data3 = static_cast<uint16_t>(v);
  ++pos;
  for (int i = 0; i < 8; ++i) {
    if (i == 2) ++pos;
    if (!hex(2, v)) return false;
    r.Data4[i] = static_cast<uint8_t>(v);
  }
  g = r;
  return true;
}

// A GUID from a literal; a malformed literal does not compile in a constant expression.
consteval GUID MakeGUID(std::string_view s) {
  GUID g;
  if (!ParseGUID(s, g)) throw "malformed GUID literal";
  return g;
}

struct GUIDHash {
  size_t operator()(const GUID& g) const noexcept {
    uint64_t h = g.Data1;
    h = h * 1000003u ^ g.Data2;
    h = h * 1000003u ^ g.Data3;
    for (uint8_t b : g.Data4) h = h * 1000003u ^ b;
    return static_cast<size_t>(h);
  }
};

}  // namespace velkor::com

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string GUIDToString(const GUID& g);

// The registry form back to a GUID; throws std::invalid_argument on a malformed text.
GUID StringToGUID(std::string_view s);

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
  return a == b;
}

// A new random GUID (version 4, RFC 4122 variant) from the cryptographic
// generator: S_OK, or E_FAIL with the GUID untouched when it fails.
HRESULT CoCreateGuid(GUID* pguid);
