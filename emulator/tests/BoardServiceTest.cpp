// The device's one-off service commands: the 100 Mbit switch, the board's
// version, the OSU support, and the two commands that need the guard, the
// key update with or without its outcome byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::Z;

const std::string kGuard = B({0x5A, 0xC3, 0x01, 0x9E});

TEST(BoardService, CommandsAnswersAndRefusals) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) {
    s.board.boardVersion = std::string(" 3.1 ") + std::string(2, '\0');
    s.board.osuState = B({0x05});
  });
  struct TCase {
    const char* What;
    std::string Command;
    std::string Answer;
  };
  const std::vector<TCase> cases = {
      {"100 Mbit on", B({0xFE, 0x0E, 0x01, 0x01, 0, 0}), B({0xFE, 0x00})},
      {"100 Mbit, short", B({0xFE, 0x0E, 0x01, 0x01}), B({0xFE, 0x33})},
      {"100 Mbit, another parameter", B({0xFE, 0x0E, 0x02, 0x01, 0, 0}), B({0xFE, 0x33})},
      {"board version", B({0xFE, 0xEB}) + Z(4), B({0xFE, 0x00}) + " 3.1 " + Z(2)},
      {"board version, short", B({0xFE, 0xEB}), B({0xFE, 0x33})},
      {"OSU support", B({0xFE, 0x0F, 0x02, 0, 0, 0}), B({0xFE, 0x00, 0x05})},
      {"FN state, another request", B({0xFE, 0x0F, 0x01, 0, 0, 0}), B({0xFE, 0x33})},
      // Without a guard set, nothing opens the guarded commands.
      {"key update, no guard set", B({0xFE, 0xE1}) + kGuard, B({0xFE, 0x4F})},
      {"last FD date, no guard set", B({0xFE, 0xE2}) + Z(4), B({0xFE, 0x4F})},
      // The other sub-commands still reach the handlers before.
      {"font reset", B({0xFE, 0x0A}) + Z(4), B({0xFE, 0x00})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(dev.Execute(c.Command), c.Answer);
  }
  EXPECT_EQ(dev.State().board.ethernet100, 1);
  EXPECT_EQ(dev.Execute(B({0xFE, 0x0E, 0x01, 0x00, 0, 0})), B({0xFE, 0x00}));
  EXPECT_EQ(dev.State().board.ethernet100, 0);

  dev.WithState([](DeviceState& s) { s.board.guard = kGuard; });
  const std::vector<TCase> guarded = {
      {"key update", B({0xFE, 0xE1}) + kGuard, B({0xFE, 0x00})},
      {"last FD date", B({0xFE, 0xE2}) + kGuard, B({0xFE, 0x00})},
      {"last FD date, wrong guard", B({0xFE, 0xE2, 0x5A, 0xC3, 0x01, 0x9F}), B({0xFE, 0x4F})},
      {"last FD date, short guard", B({0xFE, 0xE2, 0x5A, 0xC3, 0x01}), B({0xFE, 0x4F})},
  };
  for (const auto& c : guarded) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(dev.Execute(c.Command), c.Answer);
  }
  EXPECT_EQ(dev.State().board.keyUpdates, 1);
  EXPECT_EQ(dev.State().board.lastFDDateSets, 1);

  // The key update's outcome follows its error byte when the board gives
  // one; a refused guard still gets none, the other command never.
  for (int result : {0x01, 0xFE, 0xFF}) {
    SCOPED_TRACE(result);
    dev.WithState([result](DeviceState& s) { s.board.keyUpdateResult = result; });
    EXPECT_EQ(dev.Execute(B({0xFE, 0xE1}) + kGuard), B({0xFE, 0x00, result}));
    EXPECT_EQ(dev.Execute(B({0xFE, 0xE1, 0x5A, 0xC3, 0x01, 0x9F})), B({0xFE, 0x4F}));
    EXPECT_EQ(dev.Execute(B({0xFE, 0xE2}) + kGuard), B({0xFE, 0x00}));
  }
  EXPECT_EQ(dev.State().board.keyUpdates, 4);
  // What arrived is kept as it came.
  EXPECT_EQ(dev.Received()[10], B({0xFE, 0x0E, 0x01, 0x00, 0, 0}));
}

}  // namespace
