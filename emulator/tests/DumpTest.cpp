// The device's memory dumps: a unit's block count, its blocks in order with
// their numbers, the end of the stream, and the refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::kPw;
using velkor::emu::Le;

std::string Image(size_t Size) {
  std::string image;
  for (size_t i = 0; i < Size; ++i) image += static_cast<char>(i * 7 + 3);
  return image;
}

TEST(Dump, EveryUnitGivesItsImageInBlocks) {
  struct TCase {
    uint8_t Unit;
    size_t Size;
    uint16_t Blocks;
    size_t BlockSize;
  };
  const std::vector<TCase> cases = {
      {0x04, 40 * 32, 40, 32},  // whole blocks
      {0x01, 33, 2, 32},        // the last one filled up with zeros
      {0x86, 300, 2, 248},      // the cash core's blocks are longer
      {0x08, 0, 0, 32},         // an empty image: no block at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Unit));
    EmulatorDevice dev;
    const std::string image = Image(c.Size);
    dev.WithState([&](DeviceState& s) { s.dump.images[c.Unit] = image; });
    EXPECT_EQ(dev.Execute(B({0x01}) + kPw + B({c.Unit})), B({0x01, 0x00}) + Le(c.Blocks, 2));
    std::string got;
    for (uint16_t n = 1; n <= c.Blocks; ++n) {
      const std::string a = dev.Execute(B({0x02}) + kPw);
      ASSERT_EQ(a.size(), 2 + 3 + c.BlockSize);
      EXPECT_EQ(a.substr(0, 5), B({0x02, 0x00, c.Unit}) + Le(n, 2));
      got += a.substr(5);
    }
    std::string padded = image;
    padded.resize(c.Blocks * c.BlockSize, '\0');
    EXPECT_EQ(got, padded);
    // Past the last block the stream has nothing more.
    EXPECT_EQ(dev.Execute(B({0x02}) + kPw), B({0x02, 0x34}));
    EXPECT_EQ(dev.Execute(B({0x03}) + kPw), B({0x03, 0x00, 30}));
    EXPECT_EQ(dev.State().dump.interrupts, 1);
    EXPECT_FALSE(dev.State().dump.streaming);
  }
}

TEST(Dump, RefusalsAndAStreamEndedEarly) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) { s.dump.images[0x06] = Image(96); });
  const struct {
    const char* What;
    std::string Command, Answer;
  } cases[] = {
      {"block before any request", B({0x02}) + kPw, B({0x02, 0x34})},
      {"unit without an image", B({0x01}) + kPw + B({0x07}), B({0x01, 0x33})},
      {"request without a unit", B({0x01}) + kPw, B({0x01, 0x33})},
      {"request, wrong password", B({0x01}) + Le(99, 4) + B({0x06}), B({0x01, 0x4F})},
      {"request", B({0x01}) + kPw + B({0x06}), B({0x01, 0x00, 0x03, 0x00})},
      {"block, wrong password", B({0x02}) + Le(99, 4), B({0x02, 0x4F})},
      {"first block", B({0x02}) + kPw, B({0x02, 0x00, 0x06, 0x01, 0x00}) + Image(32)},
      {"end", B({0x03}) + kPw, B({0x03, 0x00, 30})},
      {"block after the end", B({0x02}) + kPw, B({0x02, 0x34})},
      // A new request starts the unit over.
      {"request again", B({0x01}) + kPw + B({0x06}), B({0x01, 0x00, 0x03, 0x00})},
      {"first block again", B({0x02}) + kPw, B({0x02, 0x00, 0x06, 0x01, 0x00}) + Image(32)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(dev.Execute(c.Command), c.Answer);
  }
}

}  // namespace
