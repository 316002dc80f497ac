// The FN's marking notifications through the automation interface as a
// client reads them: the registered driver run by velkor-script against the
// emulator's FN over a pty, in frame protocols 1 and 2. The client gathers a
// notification from its blocks by DataOffset, checks its CRC-16 and confirms
// it with that checksum.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "emulator/Emulator.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

using librarytest::Capture;
using librarytest::ConnectLines;
using librarytest::Lines;
using librarytest::Outcome;
using librarytest::RunScript;
using velkor::emu::DeviceState;

// The client's CRC-16/CCITT-FALSE: bytes 0-1 and 4 onward of a notification.
uint16_t ClientCrc(const std::string& Data) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < Data.size(); ++i) {
    if (i == 2 || i == 3) continue;
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(Data[i]) << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return crc;
}

uint16_t StoredCrc(const std::string& Data) {
  return static_cast<uint16_t>(static_cast<uint8_t>(Data[2]) | static_cast<uint8_t>(Data[3]) << 8);
}

bool Printable(uint8_t Byte) {
  return Byte > 0x20 && Byte < 0x7F;
}

// Letters and digits whose notification's checksum bytes print as well, so
// that every block reads back through the script as it is.
std::string PrintableContent(size_t Size) {
  for (char last = '0'; last <= 'z'; ++last) {
    std::string s;
    for (size_t i = 0; i + 1 < Size; ++i) s += static_cast<char>('A' + i % 26);
    s += last;
    const uint16_t crc = velkor::emu::NotificationCrc(s);
    if (Printable(crc & 0xFF) && Printable(crc >> 8)) return s;
  }
  ADD_FAILURE() << "no printable content";
  return {};
}

// A content whose checksum is 70000's low 16 bits.
std::string ContentWithCrc1170(size_t Size) {
  std::string s(Size, 'n');
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      s[Size - 2] = static_cast<char>(a);
      s[Size - 1] = static_cast<char>(b);
      if (velkor::emu::NotificationCrc(s) == 0x1170) return s;
    }
  ADD_FAILURE() << "no content";
  return s;
}

// The value of "Name = value" lines, in order.
std::vector<std::string> Values(const std::vector<std::string>& Lines, const std::string& Name) {
  std::vector<std::string> out;
  const std::string head = Name + " = ";
  for (const std::string& line : Lines)
    if (line.rfind(head, 0) == 0) out.push_back(line.substr(head.size()));
  return out;
}

class FNNotificationsScriptTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
    linktest::MapCom(1, emu.StartPty());
  }
  void TearDown() override { emu.Stop(); }

  velkor::emu::Emulator emu{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Protocols, FNNotificationsScriptTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(FNNotificationsScriptTest, GatheredByOffsetAndConfirmedWithItsCrcIsReleased) {
  std::vector<std::string> stored;
  emu.Device().WithState([&](DeviceState& s) {
    velkor::emu::AddFNNotification(s, PrintableContent(60));
    velkor::emu::AddFNNotification(s, ContentWithCrc1170(40));
    // 25, 25 and a short 12 for the first; 25 of the second, then an empty
    // block (a 10-byte answer).
    s.fn.notifications.blockPlan = {25, 25, 25, 25, 0};
    for (const auto& n : s.fn.notifications.waiting) stored.push_back(n.data);
  });
  std::string script = ConnectLines(GetParam()) +
                       "FNBeginReadNotifications\nNotificationCount\nNotificationNumber\n"
                       "NotificationSize\n";
  for (int i = 0; i < 5; ++i)
    script +=
        "FNReadNotificationBlock\nNotificationNumber\nNotificationSize\nDataOffset\nDataBlock\n";
  Outcome run = RunScript(script + "Disconnect\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_EQ(Values(lines, "NotificationCount"), (std::vector<std::string>{"2"}));
  const std::vector<std::string> numbers = Values(lines, "NotificationNumber");
  const std::vector<std::string> sizes = Values(lines, "NotificationSize");
  const std::vector<std::string> offsets = Values(lines, "DataOffset");
  const std::vector<std::string> blocks = Values(lines, "DataBlock");
  ASSERT_EQ(numbers.size(), 6u) << run.out;
  ASSERT_EQ(blocks.size(), 5u) << run.out;
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "1", "1", "1", "2", "2"}));
  EXPECT_EQ(sizes, (std::vector<std::string>{"62", "62", "62", "62", "42", "42"}));
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "25", "50", "0", "25"}));

  // The first notification from its three blocks, placed by their offsets.
  std::string gathered(62, '\0');
  for (size_t i = 0; i < 3; ++i)
    gathered.replace(std::stoul(offsets[i]), blocks[i].size(), blocks[i]);
  ASSERT_EQ(gathered, stored[0]);
  const uint16_t crc = ClientCrc(gathered);
  EXPECT_EQ(crc, StoredCrc(gathered));
  // The empty block left the second one's first block in DataBlock.
  EXPECT_EQ(blocks[4], blocks[3]);
  EXPECT_EQ(blocks[3], stored[1].substr(0, 25));

  const size_t before = emu.Device().Received().size();
  run = RunScript(ConnectLines(GetParam()) +
                  fmt::format("NotificationNumber = 1\nCheckSum = {}\nFNConfirmNotificationRead\n"
                              "CheckSum = {}\nFNConfirmNotificationRead\n"
                              "NotificationNumber = 2\nCheckSum = 70000\n"
                              "FNConfirmNotificationRead\nDisconnect\n",
                              crc ^ 0x8000, crc));
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::vector<std::string> confirmed = Lines(run.out);
  ASSERT_EQ(confirmed.size(), 5u) << run.out;
  EXPECT_EQ(confirmed[1].rfind("FNConfirmNotificationRead: 9 ", 0), 0u) << confirmed[1];
  EXPECT_EQ(confirmed[2], "FNConfirmNotificationRead: 0 Ошибок нет");
  EXPECT_EQ(confirmed[3], "FNConfirmNotificationRead: 0 Ошибок нет");
  emu.Device().WithState([](DeviceState& s) {
    EXPECT_EQ(s.fn.notifications.released, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(s.fn.notifications.waiting.empty());
  });
  // 70000 went out as its low 16 bits.
  std::vector<std::string> received = emu.Device().Received();
  received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(before));
  std::vector<std::string> sent;
  for (const std::string& c : received)
    if (c.size() > 2 && c.compare(0, 2, "\xFF\x73") == 0) sent.push_back(c.substr(6));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], std::string("\x02\x00\x00\x00\x70\x11", 6));
}

}  // namespace
