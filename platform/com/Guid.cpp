/*
 * Converts GUIDs to and from their registry text and makes new random ones.
 */
#include "platform/com/Guid.h"

#include <fmt/format.h>
#include <openssl/rand.h>

std::string GUIDToString(const GUID& g) {
  // Doubled braces print one literal brace.
  return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}",
                     g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                     g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

GUID StringToGUID(std::string_view s) {
  GUID g;
  if (!velkor::com::ParseGUID(s, g))
    throw std::invalid_argument("'" + std::string(s) + "' is not a valid GUID value");
  return g;
}

HRESULT CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_POINTER;
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) return E_FAIL;
  GUID& g = *pguid;
  // Sets the version and variant bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
  // 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // Joins the bytes high first, so the version digit from byte 6 leads the third group of the
  // text.
  g.Data1 = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
            static_cast<uint32_t>(b[2]) << 8 | b[3];
  g.Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
  g.Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
  return S_OK;
}
