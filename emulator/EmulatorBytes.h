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

// The byte of s at i.
inline uint8_t At(const std::string& s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

// The n low bytes of v, least significant first.
inline std::string LeBytes(uint64_t v, int n) {
  std::string s;
  Put(s, v, n);
  return s;
}

inline std::string OneByte(uint8_t b) {
  return std::string(1, static_cast<char>(b));
}

// The shortest little-endian bytes of a whole number (at least one), as an
// FFD VLN value.
inline std::string Vln(uint64_t v) {
  std::string s;
  do {
    s += static_cast<char>(v & 0xFF);
    v >>= 8;
  } while (v != 0);
  return s;
}

// Where an FN command's fields start: after FFh, the sub-code and the
// password.
inline constexpr size_t kFNFields = 6;

// The XOR of every byte: the check byte of the first frame protocol and of
// the scanner's frames.
inline uint8_t Xor(const std::string& s) {
  uint8_t x = 0;
  for (char c : s) x ^= static_cast<uint8_t>(c);
  return x;
}

// CRC-16/CCITT-FALSE, bit by bit: the second frame protocol's and the
// marking notifications' checksum.
inline uint16_t Crc16(const std::string& s) {
  uint16_t crc = 0xFFFF;
  for (char c : s) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

}  // namespace velkor::emu
