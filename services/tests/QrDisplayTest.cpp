// The QR customer display against the display stand-in on a pty.

#include <gtest/gtest.h>

#include <chrono>

#include "emulator/EmulatorQrDisplay.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/DriverError.h"
#include "services/QrDisplay.h"

namespace {

class QrDisplay : public ::testing::Test {
 protected:
  QrDisplay() {
    enginetest::ClearComMap();
    enginetest::MapCom(9, emu.StartPty());
  }
  velkor::emu::QrDisplayEmulator emu;
  TIkodDisplay display{9, 6};
};

TEST_F(QrDisplay, CommandsGoAsBracketedLinesAndAnswersAreRead) {
  EXPECT_EQ(display.ReadSerialNumber(), "123456");
  emu.SetVersion("2.7");
  EXPECT_EQ(display.ReadVersion(), "2.7");
  display.ShowQr("https://qr.example/Оплата");
  display.SetText1("Итого");
  display.SetText2("");
  display.ClearScreen();
  display.SwitchOff();
  // The whole list is compared, so the order of the commands and the absence of extra ones are
  // checked too.
  EXPECT_EQ(emu.Lines(),
            (std::vector<std::string>{"[ID]\r\n", "[V]\r\n", "[QL]https://qr.example/Оплата\r\n",
                                      "[T1]Итого\r\n", "[T2]\r\n", "[CQ]\r\n", "[OFF]\r\n"}));
  EXPECT_EQ(emu.Lines()[0].size(), 6u);
  // UTF-8: two bytes a Cyrillic letter.
  EXPECT_EQ(emu.Lines()[3].size(), 4u + 10u + 2u);
}

// A command ends at its line end, so one inside the text would cut the command short.
TEST_F(QrDisplay, ALineEndInTheTextIsRefused) {
  for (const char* text : {"a\rb", "a\nb"}) {
    try {
      display.SetText1(text);
      // ADD_FAILURE lets the loop go on to the second text, where FAIL would leave the test.
      ADD_FAILURE() << "sent";
    } catch (const EDriverError& e) {
      EXPECT_EQ(e.ErrorCode, -9);
    }
  }
  EXPECT_TRUE(emu.Lines().empty());
}

TEST_F(QrDisplay, ASilentDisplayFailsAfterASecondAndThePortIsClosed) {
  emu.SetSilent(true);
  const auto start = std::chrono::steady_clock::now();
  try {
    display.ReadSerialNumber();
    FAIL() << "answered";
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, -1);
    EXPECT_NE(std::string(e.what()).find("Нет связи"), std::string::npos) << e.what();
  }
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  // The bounds leave room for one wait of about a second but not for two, so a repeated attempt
  // would fail the test.
  EXPECT_GE(spent, 900);
  EXPECT_LT(spent, 1900);
  // Closed again: the next exchange opens the port anew and works.
  emu.SetSilent(false);
  EXPECT_EQ(display.ReadSerialNumber(), "123456");
}

}  // namespace
