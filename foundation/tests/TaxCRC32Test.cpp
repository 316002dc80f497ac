/*
 * Checks a CRC-32 implementation against its well-known check value and against zlib's crc32,
 * first over whole strings and then over the same strings fed in two pieces.
 */
#include "foundation/TaxCRC32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

uint32_t ZlibCRC(const std::string& Data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(Data.data()), static_cast<uInt>(Data.size())));
}

TEST(TaxCRC32, IsTheStandardCRC32InOnePieceOrMany) {
  EXPECT_EQ(CRC32I_Table("123456789"), 0xCBF43926u);
  std::string All;
  // 37 is odd, so the first 256 steps already give every byte value once, in mixed order.
  for (int i = 0; i < 1000; ++i) All += static_cast<char>(i * 37 % 256);
  const std::string Cases[] = {"", std::string(1, '\0'), std::string(5, '\xFF'), "123456789", All};
  for (const std::string& Data : Cases) {
    SCOPED_TRACE(Data.size());
    EXPECT_EQ(CRC32I_Table(Data), ZlibCRC(Data));
    // Split anywhere, the pieces give the same value.
    for (size_t Split : {size_t{0}, Data.size() / 3, Data.size()}) {
      TTaxCRC32 CRC;
      CRC.Update(std::string_view(Data).substr(0, Split));
      CRC.Update(std::string_view(Data).substr(Split));
      EXPECT_EQ(CRC.Value(), ZlibCRC(Data));
    }
  }
}

}  // namespace
