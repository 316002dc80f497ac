// Reading the FN's marking notifications against the emulator's FN over a
// pty, in frame protocols 1 and 2: each notification gathered from its
// blocks and released by its checksum, the answers' edge cases, and what
// goes out for the confirmation.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emulator/EmulatorFN.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/tests/EngineTestSupport.h"

namespace {

using velkor::emu::AddFNNotification;
using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::kPw;
using velkor::emu::Le;

// CRC-16/CCITT-FALSE over bytes 0-1 and 4 onward, as the caller computes it.
uint16_t CallersCrc(const std::string& Data) {
  const std::string covered = Data.substr(0, 2) + (Data.size() > 4 ? Data.substr(4) : "");
  uint16_t crc = 0xFFFF;
  for (char ch : covered) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(ch) << 8);
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return crc;
}

std::string Content(size_t Size, char First) {
  std::string s;
  for (size_t i = 0; i < Size; ++i) s += static_cast<char>(First + i % 23);
  return s;
}

class FNNotifications : public enginetest::TProtocolTest {};

INSTANTIATE_TEST_SUITE_P(Protocols, FNNotifications, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

// Two notifications, one of them longer than two blocks with a short last
// one: the blocks placed at their offsets give each whole, and its checksum
// releases it.
TEST_P(FNNotifications, GatheredFromTheBlocksAndReleasedByTheChecksum) {
  std::vector<std::string> stored;
  Connect([&](DeviceState& s) {
    AddFNNotification(s, Content(450, 'A'));
    AddFNNotification(s, Content(20, 'a'));
    s.fn.notifications.blockSize = 200;
    for (const auto& n : s.fn.notifications.waiting) stored.push_back(n.data);
  });
  ASSERT_EQ(P.FNBeginReadNotifications(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.NotificationCount, 2);
  EXPECT_EQ(P.NotificationNumber, 1);
  EXPECT_EQ(P.NotificationSize, 452);

  std::map<int32_t, std::string> gathered;
  int32_t r = 0;
  int blocks = 0;
  while ((r = P.FNReadNotificationBlock()) == 0 && blocks++ < 10) {
    std::string& n = gathered[P.NotificationNumber];
    n.resize(static_cast<size_t>(P.NotificationSize));
    ASSERT_LE(static_cast<size_t>(P.DataOffset) + P.DataBlock.size(), n.size());
    n.replace(static_cast<size_t>(P.DataOffset), P.DataBlock.size(), P.DataBlock);
  }
  EXPECT_EQ(r, 8) << "the FN has none left";
  EXPECT_EQ(blocks, 4);
  ASSERT_EQ(gathered.size(), 2u);
  EXPECT_EQ(gathered[1], stored[0]);
  EXPECT_EQ(gathered[2], stored[1]);

  for (const auto& [number, data] : gathered) {
    P.NotificationNumber = number;
    P.CheckSum = CallersCrc(data);
    EXPECT_EQ(P.FNConfirmNotificationRead(), 0) << number << ": " << P.ResultCodeDescription;
  }
  emu.Device().WithState([](DeviceState& s) {
    EXPECT_EQ(s.fn.notifications.released, (std::vector<uint32_t>{1, 2}));
  });
  EXPECT_EQ(P.FNBeginReadNotifications(), 0);
  EXPECT_EQ(P.NotificationCount, 0);
}

// The confirmation carries the number and the low 16 bits of CheckSum; the
// FN's refusal of a wrong checksum is the result, and the notification
// stays.
TEST_P(FNNotifications, ConfirmationSendsTheLowBitsAndAWrongChecksumIsRefused) {
  uint16_t crc = 0;
  Connect([&](DeviceState& s) {
    AddFNNotification(s, Content(30, 'K'));
    const std::string& data = s.fn.notifications.waiting[0].data;
    crc = static_cast<uint16_t>(static_cast<uint8_t>(data[2]) | static_cast<uint8_t>(data[3]) << 8);
  });
  P.NotificationNumber = 1;
  P.CheckSum = 0x10000 + (crc ^ 0x0001);
  EXPECT_EQ(P.FNConfirmNotificationRead(), 9);
  P.CheckSum = 70000;  // 0x11170
  EXPECT_EQ(P.FNConfirmNotificationRead(), crc == 0x1170 ? 0 : 9);
  const std::vector<std::string> sent = Sent(0xFF);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(enginetest::Hex(sent[1]),
            enginetest::Hex(B({0xFF, 0x73}) + kPw + Le(1, 4) + B({0x70, 0x11})));
  emu.Device().WithState([](DeviceState& s) { EXPECT_EQ(s.fn.notifications.waiting.size(), 1u); });
  P.CheckSum = -65536 + crc;  // the same low bits
  EXPECT_EQ(P.FNConfirmNotificationRead(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.FNConfirmNotificationRead(), 8) << "released once";
}

// An empty block keeps DataBlock; a block cut short keeps what came and the
// size announced; an answer short of its numbers changes nothing.
TEST_P(FNNotifications, BlockAnswersAtTheirEdges) {
  Connect([](DeviceState& s) {
    AddFNNotification(s, Content(40, 'Q'));
    s.fn.notifications.blockPlan = {6, 0, 8};
  });
  ASSERT_EQ(P.FNBeginReadNotifications(), 0);
  ASSERT_EQ(P.FNReadNotificationBlock(), 0);
  const std::string first = P.DataBlock;
  EXPECT_EQ(first.size(), 6u);

  ASSERT_EQ(P.FNReadNotificationBlock(), 0) << "a 10-byte answer";
  EXPECT_EQ(P.DataBlockSize, 0);
  EXPECT_EQ(P.DataOffset, 6);
  EXPECT_EQ(P.NotificationSize, 42);
  EXPECT_EQ(P.DataBlock, first);

  emu.Device().WithState([](DeviceState& s) { s.fn.faults[0xFF72].shortBy = 3; });
  ASSERT_EQ(P.FNReadNotificationBlock(), 0);
  EXPECT_EQ(P.DataBlockSize, 8);
  EXPECT_EQ(P.DataBlock.size(), 5u);

  // Nine bytes of numbers: nothing of them is taken.
  emu.Device().WithState([](DeviceState& s) {
    s.fn.notifications.blockPlan = {0};
    s.fn.faults[0xFF72].shortBy = 1;
    s.fn.faults[0xFF71].shortBy = 1;
  });
  P.DataOffset = 77;
  P.NotificationNumber = 78;
  P.NotificationCount = 79;
  EXPECT_EQ(P.FNReadNotificationBlock(), -7);
  EXPECT_EQ(P.FNBeginReadNotifications(), -7);
  EXPECT_EQ(P.DataOffset, 77);
  EXPECT_EQ(P.NotificationNumber, 78);
  EXPECT_EQ(P.NotificationCount, 79);
}

}  // namespace
