// The service dialog's device data apart from the dialog: picture lines and
// SD-card blocks.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/ServiceData.h"

namespace servicedata {

std::string Hex(const std::string& Bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Reading the bytes as unsigned keeps values from 80 up from turning into negative indexes.
  for (unsigned char b : Bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<bool> Dots(size_t Width, const std::vector<size_t>& Set) {
  std::vector<bool> dots(Width);
  // Positions must be below the width, since this access is not range checked.
  for (size_t x : Set) dots[x] = true;
  return dots;
}

// Dot x goes to bit x % 8 of byte x / 8. Dots 1, 2 and 15 of 16 give 2 + 4 = 06 in the first byte
// and bit 7 = 80 in the second.
TEST(ServiceData, LineBytesPackEightDotsFromTheLeftIntoBitZeroUp) {
  struct TCase {
    std::vector<bool> Dots;
    std::string Hex;
  };
  const std::vector<TCase> cases = {
      {{}, ""},
      {Dots(1, {0}), "01"},
      {Dots(8, {7}), "80"},
      {Dots(9, {0, 8}), "01 01"},
      {Dots(16, {1, 2, 15}), "06 80"},
      // Bits past the last dot stay clear.
      {std::vector<bool>(12, true), "FF 0F"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Hex(service::LineBytes(c.Dots)), c.Hex) << c.Hex;

  // 100 dots: 13 bytes, the last with dots in its four low bits only.
  const std::string hundred = service::LineBytes(std::vector<bool>(100, true));
  ASSERT_EQ(hundred.size(), 13u);
  EXPECT_EQ(hundred.substr(0, 12), std::string(12, '\xFF'));
  EXPECT_EQ(static_cast<uint8_t>(hundred[12]), 0x0F);
  // A wider row gives its first 320 dots: 40 bytes.
  std::vector<bool> wide(400, false);
  wide[319] = true;
  // Dot 319 is bit 7 of byte 39, the last one kept. Dot 320 would need a 41st byte and is cut off.
  wide[320] = true;
  const std::string line = service::LineBytes(wide);
  ASSERT_EQ(line.size(), 40u);
  EXPECT_EQ(static_cast<uint8_t>(line[39]), 0x80);
}

TEST(ServiceData, PictureProgressEndsAtAHundredAlsoForOneLine) {
  EXPECT_EQ(service::PictureProgress(0, 1), 100);
  EXPECT_EQ(service::PictureProgress(0, 200), 0);
  EXPECT_EQ(service::PictureProgress(99, 200), 49);
  EXPECT_EQ(service::PictureProgress(199, 200), 100);
  EXPECT_EQ(service::PictureProgress(1, 2), 100);
}

TEST(ServiceData, SDFileSizesTheDeviceTakes) {
  // The upper limit is 65536 blocks of 128 bytes, 8388608 bytes, and is itself still accepted.
  constexpr uint64_t kMax = 65536ull * 128;
  struct TCase {
    int32_t Type;
    uint64_t Size;
    bool Taken;
  };
  // Type 0 needs at least 28672 bytes and type 1 at least 491520, while type 2 takes even an empty
  // file. The upper limit holds for all three, and 28673 shows that a size need not be a multiple
  // of 128.
  const std::vector<TCase> cases = {
      {0, 28671, false}, {0, 28672, true}, {0, 28673, true},       {1, 491519, false},
      {1, 491520, true}, {1, kMax, true},  {1, kMax + 1, false},   {0, kMax + 1, false},
      {0, 0, false},     {2, 0, true},     {2, kMax + 128, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + " " + std::to_string(c.Size));
    if (c.Taken) {
      EXPECT_NO_THROW(service::CheckSDFileSize(c.Type, c.Size));
      continue;
    }
    try {
      service::CheckSDFileSize(c.Type, c.Size);
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Invalid file size");
    }
  }
}

TEST(ServiceData, SDBlocksSplitTheFileAndTheProgressFollowsTheBytes) {
  std::string data;
  // 251 shares no factor with 128, so the full blocks all start with different bytes and a swapped
  // or repeated block would show in the joined text.
  for (int i = 0; i < 28673; ++i) data += static_cast<char>(i % 251);
  const std::vector<std::string> blocks = service::SDBlocks(data);
  // 28673 is 224 * 128 + 1, so one byte is left for a short last block, which is not padded.
  ASSERT_EQ(blocks.size(), 225u);
  EXPECT_EQ(blocks.front().size(), 128u);
  EXPECT_EQ(blocks.back().size(), 1u);
  std::string joined;
  for (const std::string& b : blocks) joined += b;
  EXPECT_EQ(joined, data);
  EXPECT_EQ(service::SDBlocks(data.substr(0, 28672)).size(), 224u);
  EXPECT_TRUE(service::SDBlocks("").empty());

  EXPECT_EQ(service::SDProgress(128, 28672), 0);
  EXPECT_EQ(service::SDProgress(14336, 28672), 50);
  EXPECT_EQ(service::SDProgress(28672, 28672), 100);
  // 28671 of 28672 is 99.997 percent and has to show as 100, not be cut to 99.
  EXPECT_EQ(service::SDProgress(28671, 28672), 100);
}

}  // namespace servicedata
