/*
 * Checks CRC16CCITT against fixed values and a bit-by-bit reference.
 */
#include "foundation/CRC16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The definition, bit by bit, beside the byte-wise form the code uses.
uint16_t BitwiseCRC(const std::string& Data) {
  uint16_t crc = 0xFFFF;
  for (char c : Data) {
    // A byte enters at the top because bits leave through 0x8000, highest first; the uint8_t cast
    // prevents sign extension from 0x80 up.
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

TEST(CRC16, IsCCITTFalse) {
  EXPECT_EQ(CRC16CCITT("123456789"), 0x29B1);
  EXPECT_EQ(CRC16CCITT(""), 0xFFFF);
  std::string all;
  // 53 is odd, so 256 steps give every byte value once.
  for (int i = 0; i < 600; ++i) all += static_cast<char>(i * 53 % 256);
  for (const std::string& data :
       {std::string(1, '\0'), std::string(42, '0'), std::string(3, '\xFF'), all}) {
    SCOPED_TRACE(data.size());
    EXPECT_EQ(CRC16CCITT(data), BitwiseCRC(data));
  }
}

}  // namespace
