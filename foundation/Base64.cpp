#include "foundation/Base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr uint8_t kNotBase64 = 64;

// The value of each alphabet character; kNotBase64 for every other byte.
constexpr auto kValues = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t v = kNotBase64;
    if (c >= 'A' && c <= 'Z') v = static_cast<uint8_t>(c - 'A');
    if (c >= 'a' && c <= 'z') v = static_cast<uint8_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9') v = static_cast<uint8_t>(c - '0' + 52);
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    table[static_cast<size_t>(c)] = v;
  }
  return table;
}();

uint32_t Value(char c) {
  return kValues[static_cast<unsigned char>(c)];
}

}  // namespace

bool DecodeBase64(std::string_view Text, std::string& Data) {
  Data.clear();
  size_t size = Text.size();
  size_t pad = 0;
  while (size > 0 && Text[size - 1] == '=' && pad < 2) {
    --size;
    ++pad;
  }
  // Padding, when given, completes the last group exactly.
  if (size % 4 == 1) return false;
  if (pad != 0 && (size + pad) % 4 != 0) return false;
  if (size == 0) return true;
  // Each character gives six bits; the bits of a last short group beyond its
  // whole bytes are dropped, whatever they are. A character outside the
  // alphabet sets bit 6 of the group's values.
  Data.resize(size * 3 / 4);
  auto* out = reinterpret_cast<unsigned char*>(Data.data());
  const char* in = Text.data();
  const size_t whole = size / 4 * 4;
  for (size_t i = 0; i < whole; i += 4, in += 4, out += 3) {
    const uint32_t a = Value(in[0]), b = Value(in[1]), c = Value(in[2]), d = Value(in[3]);
    if ((a | b | c | d) & kNotBase64) {
      Data.clear();
      return false;
    }
    const uint32_t v = a << 18 | b << 12 | c << 6 | d;
    out[0] = static_cast<unsigned char>(v >> 16);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v);
  }
  const size_t tail = size - whole;
  if (tail > 0) {
    const uint32_t a = Value(in[0]), b = Value(in[1]), c = tail == 3 ? Value(in[2]) : 0;
    if ((a | b | c) & kNotBase64) {
      Data.clear();
      return false;
    }
    const uint32_t v = a << 18 | b << 12 | c << 6;
    out[0] = static_cast<unsigned char>(v >> 16);
    if (tail == 3) out[1] = static_cast<unsigned char>(v >> 8);
  }
  return true;
}
