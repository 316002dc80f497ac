// The device's programming: the service-centre password and the UIN, each
// recorded as the device received it, and their refusals.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::EmulatorDevice;
using velkor::emu::Le;

TEST(Programming, PasswordAndUINRecordedAndRefusedWhenShort) {
  EmulatorDevice dev;
  struct TCase {
    const char* What;
    std::string Command;
    std::string Answer;
  };
  const std::vector<TCase> cases = {
      {"password", B({0xF3}) + Le(87654321, 4) + Le(12345678, 4), B({0xF3, 0x00})},
      {"password, short", B({0xF3}) + Le(1, 4) + Le(2, 3), B({0xF3, 0x33})},
      {"password, long", B({0xF3}) + Le(1, 4) + Le(2, 5), B({0xF3, 0x33})},
      {"UIN 1", B({0xFE, 0xF7}) + Le(1, 8), B({0xFE, 0x00})},
      {"UIN -2", B({0xFE, 0xF7}) + Le(0xFFFFFFFFFFFFFFFEull, 8), B({0xFE, 0x00})},
      {"UIN, short", B({0xFE, 0xF7}) + Le(1, 7), B({0xFE, 0x33})},
      // The other sub-commands still reach their handlers.
      {"plain transfer on", B({0xFE, 0x05}), B({0xFE, 0x00})},
      {"unknown sub-command", B({0xFE, 0x77}) + Le(0, 4), B({0xFE, 0x37})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(dev.Execute(c.Command), c.Answer);
  }
  const auto state = dev.State().programming;
  EXPECT_EQ(state.scPasswordWrites,
            (std::vector<std::pair<uint32_t, uint32_t>>{{87654321u, 12345678u}}));
  EXPECT_EQ(state.scPassword, 12345678u);
  EXPECT_EQ(state.uins, (std::vector<int64_t>{1, -2}));
}

}  // namespace
