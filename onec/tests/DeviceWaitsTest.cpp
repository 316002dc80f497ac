// The waits of the device engine on a fast clock against the emulator: the
// readiness wait of an open through every device state it handles, the
// reconnection wait of a silent device, and the bounded repeats of a busy
// device.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "emulator/EmulatorCashRegister.h"
#include "foundation/DriverError.h"
#include "onec/tests/DeviceTestSupport.h"

namespace {

using onectest::CountOf;
using onectest::DeviceTest;

struct HeldCase {
  const char* name;
  uint8_t mode;
  uint8_t advanced;
  int polls;         // negative: until the command that ends it
  int32_t code;      // 0: the open succeeds
  const char* text;  // the error text, or empty
  uint8_t endsWith;  // the command that must have been sent, or 0
};

void PrintTo(const HeldCase& Case, std::ostream* Out) {
  *Out << Case.name;
}

class DeviceWaitsTest : public DeviceTest, public ::testing::WithParamInterface<HeldCase> {};

const HeldCase kHeld[] = {
    {"PrintingAWhile", 4, 4, 5, 0, "", 0},
    {"PrintingSubMode5", 4, 5, 5, 0, "", 0},
    {"PrintingLongerThanTheWait", 4, 4, 1000, -8, "Таймаут ожидания готовности ФР", 0},
    {"DataStream", 1, 0, -1, 0, "", 0x03},
    {"TestRun", 10, 0, -1, 0, "", 0x2B},
    {"PrintingStopped", 4, 3, -1, 0, "", 0xB0},
    {"Mode11", 11, 0, 3, 0, "", 0},
    {"Mode12", 12, 0, 3, 0, "", 0},
    {"TaxPasswordLock", 5, 0, -1, 5,
     "Принтер заблокирован после ввода неправильного пароля налогового инспектора", 0},
    {"TechnologicalReset", 9, 0, -1, 9, "Принтер находится в режиме технологического обнуления", 0},
    // No paper counts as ready here.
    {"NoPaper", 4, 1, -1, 0, "", 0},
};

INSTANTIATE_TEST_SUITE_P(States, DeviceWaitsTest, ::testing::ValuesIn(kHeld),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DeviceWaitsTest, OpenWaitsForTheDeviceAsItsStateSays) {
  const HeldCase& c = GetParam();
  // Ten times the wall clock: the 30-s wait stays longer than a few polls
  // of a loaded sanitizer build.
  auto d = Make<TDriver1Cst>(10);
  State([&](velkor::emu::DeviceState& s) {
    velkor::emu::HoldMode(s.cash, c.mode, c.advanced, c.polls);
  });
  onectest::FillDeviceArray(Values, kCom);
  const int32_t before = d->Devices().GetCount();
  std::string id;
  const bool ok = d->Open(&Values, id) != VARIANT_FALSE;
  std::string text;
  const int32_t code = d->GetLastError(text);
  if (c.code == 0) {
    EXPECT_TRUE(ok) << text;
    EXPECT_EQ(id, "2");
    // The open went on only once the state had ended (no paper never does).
    if (c.advanced != 1) {
      EXPECT_EQ(Emu.Device().State().cash.heldPolls, 0);
    }
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(code, c.code);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(d->Devices().GetCount(), before) << "a failed open leaves the list as it was";
  }
  const auto sent = Commands();
  if (c.endsWith != 0) {
    EXPECT_EQ(CountOf(sent, c.endsWith), 1);
  }
  if (c.polls > 30) {
    // Each poll of a printing device waits a second: the wait ends after 30.
    const int polls = Emu.Device().State().cash.statusPolls;
    EXPECT_GE(polls, 5);
    EXPECT_LE(polls, 33);
  }
}

class DeviceConnectTest : public DeviceTest {};

TEST_F(DeviceConnectTest, ASilentDeviceEndsTheReconnectionWaitWithTheConnectionError) {
  auto d = Make<TDriver1Cst>(200);
  const std::string id = Open(*d);
  TDevice1C* device = d->Devices().ItemByID(2);
  ASSERT_NE(device, nullptr);
  Emu.StopAnswering(true);
  auto clock = std::make_shared<TScaledDeviceClock>(200);
  d->Devices().SetClock(clock);
  const uint64_t start = clock->Ticks();
  try {
    device->WaitForConnect();
    ADD_FAILURE() << "a silent device connected";
  } catch (const EDriverError& e) {
    EXPECT_NE(e.ErrorCode, 0);
  }
  EXPECT_GE(clock->Ticks() - start, 25000u);
  // Answering again, the wait ends at the first connection.
  Emu.StopAnswering(false);
  EXPECT_NO_THROW(device->WaitForConnect());
}

}  // namespace
