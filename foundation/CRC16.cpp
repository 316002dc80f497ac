#include "foundation/CRC16.h"

// A byte at a time without a table: the frames are short.
uint16_t UpdateCRC16(uint16_t CRC, uint8_t B) {
  uint16_t x = static_cast<uint16_t>((CRC >> 8) | (CRC << 8));
  x ^= B;
  x ^= static_cast<uint16_t>((x & 0xFF) >> 4);
  x ^= static_cast<uint16_t>(x << 12);
  x ^= static_cast<uint16_t>((x & 0xFF) << 5);
  return x;
}

uint16_t CRC16CCITT(std::string_view Data) {
  uint16_t crc = 0xFFFF;
  for (char c : Data) crc = UpdateCRC16(crc, static_cast<uint8_t>(c));
  return crc;
}
