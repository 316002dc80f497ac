#pragma once
// Little-endian fields of the device's commands and answers, as the device
// reads and writes them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velkor::emu {

// Appends the n low bytes of v, least significant first.
inline void Put(std::string& s, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The n bytes of s at pos, least significant first.
inline uint64_t Le(const std::string& s, size_t pos, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[pos + i]);
  return v;
}

}  // namespace velkor::emu
