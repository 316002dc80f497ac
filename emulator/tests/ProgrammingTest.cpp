// The device's programming: the service-centre password and the UIN, each
// recorded as the device received it, the factory serial number taken once,
// and their refusals.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "foundation/TextEncoding.h"

namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::kPw;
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

// The serial number the host reads: table 18, row 1, field 1.
std::string SerialField(EmulatorDevice& Dev) {
  const std::string a = Dev.Execute(B({0x1F}) + kPw + B({18, 1, 0, 1}));
  return a.size() > 2 ? a.substr(2, a.substr(2).find('\0')) : std::string();
}

TEST(Programming, SerialNumberTakenOnceWhileTheDeviceHasNone) {
  struct TCase {
    const char* What;
    std::string Before;  // the device's serial number before
    std::string Sent;
    uint8_t Error;
    std::string After;
  };
  const std::vector<TCase> cases = {
      {"zeros: taken", "0000000000", "0000000012345679", 0, "0000000012345679"},
      {"empty: taken", "", "0000000000000123", 0, "0000000000000123"},
      {"there already: refused", "0012345678", "0000000012345679", 0x73, "0012345678"},
      {"fifteen digits", "", "000000012345679", 0x33, ""},
      {"seventeen digits", "", "00000000012345679", 0x33, ""},
      {"not digits", "", "00000000A2345679", 0x33, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EmulatorDevice dev;
    dev.WithState([&](DeviceState& s) { s.SetTableText(18, 1, 1, c.Before); });
    EXPECT_EQ(dev.Execute(B({0xFE, 0xF5}) + c.Sent), B({0xFE, c.Error}));
    EXPECT_EQ(SerialField(dev), c.After);
    if (c.Error == 0) {
      // The long status carries it too.
      EXPECT_EQ(dev.State().serialNumber, std::stoul(c.After));
      // Once: the next one is refused and changes nothing.
      EXPECT_EQ(dev.Execute(B({0xFE, 0xF5}) + "0000000000000999"), B({0xFE, 0x73}));
      EXPECT_EQ(SerialField(dev), c.After);
    }
  }
}

}  // namespace
