// The graphics memories read back as the host loaded them, and the block
// loading commands held to the model's longest command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorPictureMemory.h"
#include "emulator/tests/EmulatorTestSupport.h"

namespace picturememorytest {
namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::Error;
using velkor::emu::kPw;
using velkor::emu::Le;
using velkor::emu::LongestCommand;
using velkor::emu::MemoryPicture;
using velkor::emu::SetLongestCommand;

// Loads dot lines into the device's two line memories and checks what is stored. Lines and
// Lines512 build the C4h and 4Eh block loads, which both tests send through Execute. One test
// unpacks the stored bytes into strings of 0 and 1 with MemoryPicture; the other moves the limit
// with SetLongestCommand and expects a refused load to store nothing.
std::string Lines(int First, const std::string& Data) {
  return B({0xC4}) + kPw + Le(First, 2) + Data;
}
// Data should hold Length * Count bytes. The header takes 1 + 4 + 1 + 2 + 2 + 1 = 11 bytes, and
// its last byte, 1, matches the lines512[1] read by the tests.
std::string Lines512(int Length, int First, int Count, const std::string& Data) {
  return B({0x4E}) + kPw + B({Length}) + Le(First, 2) + Le(Count, 2) + B({1}) + Data;
}

TEST(PictureMemory, LinesReadBackAsDotsLeftmostInTheLowestBit) {
  EmulatorDevice dev;
  ASSERT_EQ(Error(dev.Execute(B({0xC0}) + kPw + B({3, 0x81}) + std::string(39, '\0'))), 0);
  ASSERT_EQ(Error(dev.Execute(Lines(4, B({0x02}) + std::string(39, '\0') + B({0x00, 0x80})))), 0);
  ASSERT_EQ(Error(dev.Execute(Lines512(2, 7, 2, B({0x01, 0x00, 0x00, 0xC0})))), 0);
  const DeviceState s = dev.State();
  const std::vector<std::string> classic = MemoryPicture(s.graphics.lines, 2, 4);
  ASSERT_EQ(classic.size(), 4u);
  EXPECT_EQ(classic[0], "");  // never loaded
  EXPECT_EQ(classic[1], "10000001" + std::string(312, '0'));
  EXPECT_EQ(classic[2], "01" + std::string(318, '0'));
  // The short last line of a block is filled with white.
  EXPECT_EQ(classic[3], std::string(15, '0') + "1" + std::string(304, '0'));
  EXPECT_EQ(MemoryPicture(s.graphics.lines512[1], 7, 2),
            (std::vector<std::string>{"1" + std::string(15, '0'), std::string(14, '0') + "11"}));
}

TEST(PictureMemory, BlockLoadsLongerThanTheLongestCommandAreRefused) {
  EmulatorDevice dev;
  EXPECT_EQ(LongestCommand(dev.State()), 255);
  // The limit counts the whole command. C4h has 7 bytes before its data, so 248 data bytes make
  // 255 and pass, while 249 make 256 and fail; 4Eh with 40 data bytes is 51 long.
  struct TCase {
    int Longest;
    std::string Command;
    uint8_t Error;
  } const kCases[] = {
      {255, Lines(1, std::string(248, '\1')), 0},
      {255, Lines(1, std::string(249, '\1')), 0x33},
      {48, Lines(1, std::string(41, '\1')), 0},
      {48, Lines(1, std::string(42, '\1')), 0x33},
      {51, Lines512(40, 1, 1, std::string(40, '\1')), 0},
      {50, Lines512(40, 1, 1, std::string(40, '\1')), 0x33},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Command.size());
    // Both memories are emptied for each row, or an earlier accepted load would hide what this one
    // did.
    dev.WithState([&](DeviceState& s) {
      SetLongestCommand(s, static_cast<uint16_t>(c.Longest));
      s.graphics.lines.clear();
      s.graphics.lines512[1].clear();
    });
    EXPECT_EQ(Error(dev.Execute(c.Command)), c.Error);
    const DeviceState s = dev.State();
    // Holds both ways: a refused load leaves both memories empty, an accepted one fills one of
    // them.
    EXPECT_EQ(s.graphics.lines.empty() && s.graphics.lines512[1].empty(), c.Error != 0);
  }
}

}  // namespace
}  // namespace picturememorytest
