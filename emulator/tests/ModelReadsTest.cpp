// The modem, banknote acceptor, long registration number, short reports,
// check codes and non-clearable totals from the device's side: what the
// device answers, what it keeps, and the commands it refuses.

#include <gtest/gtest.h>

#include <string>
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
using velkor::emu::Z;

// Sends raw command strings to an EmulatorDevice and compares whole answers byte for byte. The
// first test seeds the state through WithState, then runs a table of commands on one device, so
// later rows read what earlier rows wrote. State then shows what the answers cannot. The other
// tests follow the check code as text blocks are loaded and cleared, and match refused commands to
// their error bytes. kOp is the byte 30 that many answers carry right after the zero error byte.
const std::string kOp = B({30});

TEST(ModelReadsTest, AnswersAndWhatTheDeviceKeeps) {
  EmulatorDevice dev;
  // Each seeded value sits at an index other than its neighbours' zeros, so a wrong offset shows:
  // banknotes[1][2] must come back as the third counter and nonClearable[5][3] as the fourth sum.
  dev.WithState([](DeviceState& s) {
    s.registrationCount = 1;
    s.sessionNumber = 12;
    s.cash.sessionTotals[0] = 500;
    s.reads.banknotes[1][2] = 9;
    s.reads.nonClearable[5][3] = 0x0102030405ull;
  });
  struct Case {
    const char* Name;
    std::string Command;
    std::string Answer;
  };
  const std::string cp = UnicodeToAnsi("Сеть", 1251);
  // Four header bytes and 24 counters of four bytes, low byte first, make 100 bytes. Only the
  // counter at index 2 is 9, the one seeded above.
  std::string registers = B({0xE6, 0}) + kOp + B({1});
  for (int i = 0; i < 24; ++i) registers += Le(i == 2 ? 9 : 0, 4);
  // The order of rows matters: each "read it back" row depends on the write before it. In the
  // non-clearable row Z(24) stands for three zero sums of 8 bytes ahead of the seeded one.
  const std::vector<Case> cases = {
      {"write a modem parameter", B({0x05}) + kPw + B({4}) + cp, B({0x05, 0}) + kOp},
      {"read it back", B({0x04}) + kPw + B({4}), B({0x04, 0}) + kOp + cp},
      {"a value of 128 bytes", B({0x05}) + kPw + B({5}) + std::string(128, 'v'),
       B({0x05, 0}) + kOp},
      {"write the long RNM", B({0x0E}) + kPw + "1234567890" + Z(6), B({0x0E, 0}) + kOp},
      {"read it back", B({0x0F}) + kPw, B({0x0F, 0}) + "1234567890" + Z(6)},
      {"activation of registration 1", B({0xCD}) + kPw + B({1}),
       B({0xCD, 0}) + B({1, 12, 26}) + Le(1234567890, 5) + Le(1, 2)},
      {"short report by sessions", B({0xD2}) + kPw + Le(1, 2) + Le(12, 2),
       B({0xD2, 0}) + Le(1, 2) + Le(12, 2) + B({15, 12, 26, 15, 12, 26}) + Le(500, 8) + Z(18)},
      {"short report by dates", B({0xD3}) + kPw + B({5, 3, 24, 7, 3, 24}),
       B({0xD3, 0}) + Le(1, 2) + Le(12, 2) + B({5, 3, 24, 7, 3, 24}) + Le(500, 8) + Z(18)},
      {"acceptor status", B({0xE5}) + kPw, B({0xE5, 0}) + kOp + B({1, 0x14, 0})},
      {"acceptor register 1", B({0xE6}) + kPw + B({1}), registers},
      {"acceptor report", B({0xE7}) + kPw, B({0xE7, 0}) + kOp},
      {"last receipt line", B({0xD6}) + kPw, B({0xD6, 0}) + kOp + UnicodeToAnsi("ЧЕК 0001", 1251)},
      {"last receipt check code", B({0xD7}) + kPw, B({0xD7, 0}) + kOp + Le(0x01020304, 4)},
      {"four non-clearable sums of type 5", B({0xFE, 0xF4, 5, 0, 0, 0}),
       B({0xFE, 0}) + Z(24) + Le(0x0102030405ull, 8)},
      {"EEPROM", B({0xFF, 0x16}), B({0xFF, 0x16, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(dev.Execute(c.Command), c.Answer);
  }
  const DeviceState s = dev.State();
  // No row reads parameter 5 back, so the full 128 bytes are checked in the state.
  EXPECT_EQ(s.reads.modemParams.at(5), std::string(128, 'v'));
  // The report and EEPROM answers say only that the command succeeded; these counters show that
  // each ran exactly once.
  EXPECT_EQ(s.reads.acceptorReports, 1);
  EXPECT_EQ(s.reads.eepromInits, 1);
  // Sixteen sums for the other receipt types.
  EXPECT_EQ(dev.Execute(B({0xFE, 0xF4, 0, 0, 0, 0})).size(), 2u + 128u);
}

TEST(ModelReadsTest, CheckCodeCoversTheLoadedBlocks) {
  EmulatorDevice dev;
  auto mac = [&](int number) {
    // The answer is three leading bytes and a four-byte code, 7 in all, and substr(3) keeps the
    // code.
    const std::string a = dev.Execute(B({0xDA}) + kPw + B({number}));
    EXPECT_EQ(a.size(), 7u);
    return a.substr(3);
  };
  // The code with no block loaded is the baseline that clearing must bring back.
  const std::string empty = mac(0);
  ASSERT_EQ(dev.Execute(B({0xD9}) + kPw + B({0}) + "first"), B({0xD9, 0}) + kOp);
  const std::string one = mac(0);
  EXPECT_NE(one, empty);
  // Block 1 must change the code again, which shows that it covers more than block 0.
  ASSERT_EQ(dev.Execute(B({0xD9}) + kPw + B({1}) + "second"), B({0xD9, 0}) + kOp);
  EXPECT_NE(mac(0), one);
  ASSERT_EQ(dev.Execute(B({0xD8}) + kPw), B({0xD8, 0}) + kOp);
  EXPECT_EQ(mac(0), empty);
  // A block of 256 bytes does not fit.
  EXPECT_EQ(dev.Execute(B({0xD9}) + kPw + B({2}) + std::string(256, 'x')), B({0xD9, 0x33}));
  // D8h emptied the blocks above, so an empty container here also proves that the refused block 2
  // was not stored.
  EXPECT_TRUE(dev.State().reads.textBlocks.empty());
}

TEST(ModelReadsTest, RefusedCommands) {
  EmulatorDevice dev;
  struct Case {
    const char* Name;
    std::string Command;
    uint8_t Error;
  };
  // Several rows sit just past a limit: 129 bytes against the 128 accepted in the first test, and
  // 15 bytes against a long RNM of 16. Registration 1 is refused because this device's
  // registrationCount was not seeded.
  const std::vector<Case> cases = {
      {"no such modem parameter", B({0x04}) + kPw + B({200}), 0x33},
      {"a modem value of 129 bytes", B({0x05}) + kPw + B({1}) + std::string(129, 'v'), 0x33},
      {"a long RNM of 15 bytes", B({0x0E}) + kPw + std::string(15, '1'), 0x33},
      {"registration 0", B({0xCD}) + kPw + B({0}), 0x33},
      {"registration never made", B({0xCD}) + kPw + B({1}), 0x33},
      {"sessions the wrong way round", B({0xD2}) + kPw + Le(5, 2) + Le(4, 2), 0x33},
      {"month 13", B({0xD3}) + kPw + B({5, 13, 24, 7, 3, 24}), 0x33},
      {"acceptor register 3", B({0xE6}) + kPw + B({3}), 0x33},
      {"receipt type 6", B({0xFE, 0xF4, 6, 0, 0, 0}), 0x33},
      {"a wrong password", B({0xE5}) + Le(99, 4), 0x4F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string answer = dev.Execute(c.Command);
    // Where the answer echoes a two-byte code, as FF 16 00 does, the error is at index 2. FE
    // answers echo one byte, so theirs is at index 1.
    const size_t at = EmulatorDevice::CodeOf(c.Command) > 0xFF ? 2 : 1;
    ASSERT_GT(answer.size(), at);
    EXPECT_EQ(static_cast<uint8_t>(answer[at]), c.Error);
  }
  const DeviceState s = dev.State();
  // Looking up a missing parameter must not create an entry for it, and the refused 15 bytes must
  // leave the long RNM as 16 zero bytes.
  EXPECT_EQ(s.reads.modemParams.count(200), 0u);
  EXPECT_EQ(s.reads.longRNM, Z(16));
  // The other service sub-commands still answer.
  EXPECT_EQ(dev.Execute(B({0xFE, 0x05})), B({0xFE, 0}));
}

}  // namespace
