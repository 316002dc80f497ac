// The FN's notifications from the host's side: their checksum, the unloading
// through every waiting notification in blocks, and the release that needs
// both the number and the checksum; an FN that starts a notification past
// its first byte or tells another size than its bytes'.

#include "emulator/EmulatorFNNotifications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "emulator/tests/FNTestSupport.h"

namespace velkor::emu {
namespace {

// FF73h with a number and a checksum.
std::string Confirm(uint32_t Number, uint16_t CheckSum) {
  return Fn(0x73, Le(Number, 4) + Le(CheckSum, 2));
}

uint16_t StoredCrc(const FNNotification& N) {
  return static_cast<uint16_t>(LeAt(N.data, 2, 2));
}

TEST(FNNotifications, ChecksumSitsAtBytesTwoAndThreeAndCoversTheRest) {
  // The published check value of CRC-16/CCITT-FALSE.
  EXPECT_EQ(NotificationCrc("123456789"), 0x29B1);
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) {
    EXPECT_EQ(AddFNNotification(s, "12" + std::string("3456789")), 1u);
    EXPECT_EQ(AddFNNotification(s, "x"), 2u);
    const std::vector<FNNotification>& w = s.fn.notifications.waiting;
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].data, "12" + Le(0x29B1, 2) + "3456789");
    EXPECT_EQ(w[1].data, "x" + B({0}) + Le(NotificationCrc("x" + B({0})), 2));
  });
}

TEST(FNNotifications, UnloadingRunsThroughEveryNotificationInBlocks) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) {
    AddFNNotification(s, "N1abcdefgh");  // 12 bytes
    AddFNNotification(s, "N2xyz");       // 7
    s.fn.notifications.blockSize = 4;
  });
  EXPECT_EQ(dev.Execute(Fn(0x72)), B({0xFF, 0x72, kErrFNState})) << "not begun";
  EXPECT_EQ(dev.Execute(Fn(0x71)), B({0xFF, 0x71, 0}) + Le(2, 2) + Le(1, 4) + Le(12, 2));

  struct Block {
    uint32_t Number;
    size_t Size, Offset, Length;
  };
  const Block blocks[] = {{1, 12, 0, 4}, {1, 12, 4, 4}, {1, 12, 8, 4}, {2, 7, 0, 4}, {2, 7, 4, 3}};
  std::vector<std::string> gathered(3);
  for (const Block& b : blocks) {
    const std::string a = dev.Execute(Fn(0x72));
    ASSERT_EQ(a.size(), 13 + b.Length) << b.Number << " at " << b.Offset;
    EXPECT_EQ(a.substr(0, 13), B({0xFF, 0x72, 0}) + Le(b.Number, 4) + Le(b.Size, 2) +
                                   Le(b.Offset, 2) + Le(b.Length, 2));
    gathered[b.Number].replace(std::min(b.Offset, gathered[b.Number].size()), b.Length,
                               a.substr(13));
  }
  EXPECT_EQ(dev.Execute(Fn(0x72)), B({0xFF, 0x72, kErrFNNoData})) << "none left";
  dev.WithState([&](DeviceState& s) {
    EXPECT_EQ(gathered[1], s.fn.notifications.waiting[0].data);
    EXPECT_EQ(gathered[2], s.fn.notifications.waiting[1].data);
    // Sizes of their own for the next blocks: an empty one moves nothing.
    s.fn.notifications.blockPlan = {0, 5};
  });
  // A new beginning starts over.
  dev.Execute(Fn(0x71));
  EXPECT_EQ(dev.Execute(Fn(0x72)), B({0xFF, 0x72, 0}) + Le(1, 4) + Le(12, 2) + Le(0, 2) + Le(0, 2));
  EXPECT_EQ(dev.Execute(Fn(0x72)).substr(9, 4), Le(0, 2) + Le(5, 2));
  EXPECT_EQ(dev.Execute(Fn(0x72)).substr(9, 4), Le(5, 2) + Le(4, 2));
}

TEST(FNNotifications, AMisbehavingFNStartsPastZeroOrTellsAnotherSize) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) {
    AddFNNotification(s, "N1abcdefgh");  // 12 bytes, told as 20
    AddFNNotification(s, "N2xyz");       // 7, unloaded from byte 3
    s.fn.notifications.waiting[0].declaredSize = 20;
    s.fn.notifications.waiting[1].startAt = 3;
  });
  EXPECT_EQ(dev.Execute(Fn(0x71)).substr(3), Le(2, 2) + Le(1, 4) + Le(20, 2));
  const std::string first = dev.Execute(Fn(0x72));
  EXPECT_EQ(first.substr(3, 10), Le(1, 4) + Le(20, 2) + Le(0, 2) + Le(12, 2));
  const std::string second = dev.Execute(Fn(0x72));
  EXPECT_EQ(second.substr(3, 10), Le(2, 4) + Le(7, 2) + Le(3, 2) + Le(4, 2));
  dev.WithState([&](DeviceState& s) {
    EXPECT_EQ(first.substr(13), s.fn.notifications.waiting[0].data);
    EXPECT_EQ(second.substr(13), s.fn.notifications.waiting[1].data.substr(3));
  });
  EXPECT_EQ(dev.Execute(Fn(0x72)), B({0xFF, 0x72, kErrFNNoData}));
}

TEST(FNNotifications, ReleaseNeedsTheNumberAndTheChecksumOfAWaitingOne) {
  EmulatorDevice dev;
  uint16_t crc1 = 0, crc2 = 0;
  dev.WithState([&](DeviceState& s) {
    AddFNNotification(s, "N1abcdefgh");
    AddFNNotification(s, "N2xyz");
    crc1 = StoredCrc(s.fn.notifications.waiting[0]);
    crc2 = StoredCrc(s.fn.notifications.waiting[1]);
  });
  struct Case {
    std::string Command;
    uint8_t Error;
  };
  const Case refused[] = {
      {Confirm(1, static_cast<uint16_t>(crc1 ^ 0x0100)), kErrFNBadValue},
      // The checksum as it would read big-endian.
      {Confirm(1, static_cast<uint16_t>((crc1 >> 8) | (crc1 << 8))), kErrFNBadValue},
      {Confirm(2, crc1), kErrFNBadValue},
      {Confirm(3, crc1), kErrFNNoData},
      {Fn(0x73, Le(1, 4) + Le(crc1, 1)), kErrFNBadFormat},
      {B({0xFF, 0x73, 1, 2, 3, 4}) + Le(1, 4) + Le(crc1, 2), kErrBadPassword},
  };
  for (const Case& c : refused) EXPECT_EQ(dev.Execute(c.Command), B({0xFF, 0x73, c.Error}));
  dev.WithState([](DeviceState& s) { EXPECT_EQ(s.fn.notifications.waiting.size(), 2u); });

  // The first one read whole and released: the reading goes on with the
  // second from its start.
  dev.WithState([](DeviceState& s) { s.fn.notifications.blockSize = 12; });
  dev.Execute(Fn(0x71));
  ASSERT_EQ(dev.Execute(Fn(0x72)).size(), 25u);
  EXPECT_EQ(dev.Execute(Confirm(1, crc1)), B({0xFF, 0x73, 0}));
  EXPECT_EQ(dev.Execute(Fn(0x72)).substr(3, 10), Le(2, 4) + Le(7, 2) + Le(0, 2) + Le(7, 2));
  EXPECT_EQ(dev.Execute(Confirm(2, crc2)), B({0xFF, 0x73, 0}));
  EXPECT_EQ(dev.Execute(Confirm(2, crc2)), B({0xFF, 0x73, kErrFNNoData})) << "released once";
  EXPECT_EQ(dev.Execute(Fn(0x71)), B({0xFF, 0x71, 0}) + Z(8));
  dev.WithState([](DeviceState& s) {
    EXPECT_EQ(s.fn.notifications.released, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(s.fn.notifications.waiting.empty());
  });
}

}  // namespace
}  // namespace velkor::emu
