// The cash register from the device's side: the receipt state machine with
// its refusals, the registers it moves, the paper and the printing faults.

#include <gtest/gtest.h>

#include <string>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "foundation/TextEncoding.h"

namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::Error;
using velkor::emu::Le;

// Drives the emulated cash register with whole command strings and checks the error byte, the
// answer's fields and a copy of the device's state. Small builders lay the commands out, with the
// password as four bytes, low byte first. Each test sends its commands in order to one device of
// its own, so a result rests on what the earlier commands left behind.
std::string Pw(uint32_t p) {
  return Le(p, 4);
}

// The quantity counts thousandths: 2000 at a price of 150 makes 300. The 40 zero bytes follow the
// text rather than pad it to 40, so the command grows with the text.
std::string SaleCmd(uint32_t pw, uint64_t qty, uint64_t price, const std::string& text = "x") {
  return B({0x80}) + Pw(pw) + Le(qty, 5) + Le(price, 5) + B({1, 0, 0, 0, 0}) +
         UnicodeToAnsi(text, 1251) + std::string(40, '\0');
}

std::string CloseCmd(uint32_t pw, uint64_t cash, uint64_t card = 0) {
  return B({0x85}) + Pw(pw) + Le(cash, 5) + Le(card, 5) + std::string(10, '\0') + B({0, 0}) +
         B({0, 0, 0, 0}) + std::string(40, '\0');
}

TEST(CashRegister, ReceiptStateMachineAndItsRefusals) {
  EmulatorDevice dev;
  // Whole roubles: the amounts below are in units.
  dev.WithState([](DeviceState& s) { s.flags = static_cast<uint16_t>(s.flags & ~0x10); });
  struct Step {
    const char* what;
    std::string command;
    uint8_t error;
  };
  // The order matters, for each step meets the state the ones before it left, and a refused step
  // must change nothing. The sale comes to 300, so 299 in cash is too little and 301 by card too
  // much. 500 in cash closes the receipt with 200 change and leaves 300 in the drawer, where 301
  // is refused and 300 empties it.
  const Step steps[] = {
      {"sale in a closed session", SaleCmd(1, 1000, 100), 0x3D},
      {"cash out in a closed session", B({0x51}) + Pw(1) + Le(1, 5), 0x3D},
      {"open the session", B({0xE0}) + Pw(30), 0},
      {"open it again", B({0xE0}) + Pw(30), 0x73},
      {"close without a receipt", CloseCmd(1, 100), 0x55},
      {"sale by operator 1", SaleCmd(1, 2000, 150, "Сок"), 0},
      {"sale by operator 2", SaleCmd(2, 1000, 1), 0x59},
      {"cancel by operator 2", B({0x88}) + Pw(2), 0x59},
      {"cash in with a receipt open", B({0x50}) + Pw(1) + Le(1, 5), 0x4A},
      {"close paying too little", CloseCmd(1, 299), 0x45},
      {"close with card above the total", CloseCmd(1, 0, 301), 0x4D},
      {"close", CloseCmd(1, 500), 0},
      {"cash out beyond the drawer", B({0x51}) + Pw(1) + Le(301, 5), 0x46},
      {"cash out", B({0x51}) + Pw(1) + Le(300, 5), 0},
      {"unknown password", B({0x40}) + Pw(12345), 0x4F},
      {"z report", B({0x41}) + Pw(30), 0},
  };
  for (const auto& s : steps) EXPECT_EQ(Error(dev.Execute(s.command)), s.error) << s.what;
  DeviceState st = dev.State();
  EXPECT_EQ(st.mode, 4);
  EXPECT_EQ(st.sessionNumber, 1);
  EXPECT_EQ(st.cash.cash, 0);
  EXPECT_EQ(st.cashRegisters[velkor::emu::kCashInDrawerRegister], 0u);
  // The lines are looked for anywhere on the paper, but each must match whole, so change printed
  // with decimals would fail.
  bool change = false, item = false;
  for (const auto& line : st.cash.paper) {
    change |= line == "СДАЧА =200";
    item |= line == "Сок";
  }
  EXPECT_TRUE(change);
  EXPECT_TRUE(item);
}

TEST(CashRegister, ChangeAnswerAndPasswordTable) {
  EmulatorDevice dev;
  dev.Execute(B({0xE0}) + Pw(30));
  dev.Execute(SaleCmd(30, 1000, 250));
  std::string a = dev.Execute(CloseCmd(30, 1000));
  ASSERT_EQ(Error(a), 0);
  // After the code echo and the error byte come the operator and the change: 1000 paid for 250
  // gives 750.
  EXPECT_EQ(a.substr(2), B({30}) + Le(750, 5));
  // A new password for row 3 is accepted at once, the old one no longer.
  ASSERT_EQ(Error(dev.Execute(B({0x1E}) + Pw(30) + B({2, 3, 0, 1}) + Le(4321, 4))), 0);
  // The short status serves as a probe here, since it needs a valid password.
  EXPECT_EQ(Error(dev.Execute(B({0x10}) + Pw(4321))), 0);
  EXPECT_EQ(Error(dev.Execute(B({0x10}) + Pw(3))), 0x4F);
  // Table and field structures.
  a = dev.Execute(B({0x2D}) + Pw(30) + B({2}));
  ASSERT_EQ(Error(a), 0);
  EXPECT_EQ(AnsiToUnicode(a.substr(2, 40).c_str(), 1251), "Кассиры и администраторы");
  // The 40-byte name ends at offset 42; then come the row count in two bytes, 30, and the field
  // count, 2.
  EXPECT_EQ(a.substr(42), B({30, 0, 2}));
}

TEST(CashRegister, BusyAnswersAndPrintingShownByTheStatus) {
  EmulatorDevice dev;
  dev.WithState([](DeviceState& s) {
    // Each refused command uses up one of the two, so the third try prints.
    s.cash.busyCount = 2;
    s.cash.busyCode = 0x4B;
  });
  const std::string line = B({0x17}) + Pw(30) + B({2}) + "abc" + std::string(37, '\0');
  EXPECT_EQ(Error(dev.Execute(line)), 0x4B);
  EXPECT_EQ(Error(dev.Execute(line)), 0x4B);
  EXPECT_EQ(Error(dev.Execute(line)), 0);
  EXPECT_EQ(dev.State().cash.paper.back(), "abc");
  // After a report the status shows printing twice, then the idle state;
  // printing commands meanwhile are refused as busy.
  dev.WithState([](DeviceState& s) { s.cash.printPollsPerDocument = 2; });
  ASSERT_EQ(Error(dev.Execute(B({0x40}) + Pw(30))), 0);
  // This refusal must not use up a status poll: the loop below still sees printing twice.
  EXPECT_EQ(Error(dev.Execute(line)), 0x50);
  for (int advanced : {5, 5, 0}) {
    std::string status = dev.Execute(B({0x10}) + Pw(30));
    ASSERT_EQ(Error(status), 0);
    EXPECT_EQ(static_cast<uint8_t>(status[2 + 4]), advanced);
  }
  EXPECT_EQ(Error(dev.Execute(line)), 0);
}

}  // namespace
