// The control tape from the device's side: the journal ribbon's lines are
// kept, printed out onto the paper and cleared by DFh.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "foundation/TextEncoding.h"

namespace {

using velkor::emu::B;
using velkor::emu::Cmd;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::Error;
using velkor::emu::Le;

// A text line of 17h, 12h or 2Fh (font 1) with the tape flags.
std::string Line(int code, int flags, const std::string& text) {
  std::string bytes = UnicodeToAnsi(text, 1251);
  bytes.resize(40, '\0');
  return Cmd(code, B({flags}) + (code == 0x2F ? B({1}) : "") + bytes);
}

std::string Tape(int operation) {
  return Cmd(0xDF, B({operation}));
}

TEST(ControlTape, JournalLinesAreKeptPrintedOutAndCleared) {
  EmulatorDevice dev;
  // Journal, receipt, both; a bold line and one in a font on the journal.
  for (const std::string& c :
       {Line(0x17, 0x01, "Журнал 1"), Line(0x17, 0x02, "Чек"), Line(0x17, 0x03, "Оба"),
        Line(0x12, 0x01, "Жирная"), Line(0x2F, 0x01, "Шрифт")})
    ASSERT_EQ(Error(dev.Execute(c)), 0);
  EXPECT_EQ(dev.State().controlTape.lines,
            (std::vector<std::string>{"Журнал 1", "Оба", "Жирная", "Шрифт"}));

  // Printed out: the kept lines follow on the paper, and stay kept.
  size_t before = dev.State().cash.paper.size();
  ASSERT_EQ(Error(dev.Execute(Tape(0))), 0);
  DeviceState s = dev.State();
  EXPECT_EQ(std::vector<std::string>(s.cash.paper.begin() + static_cast<long>(before),
                                     s.cash.paper.end()),
            (std::vector<std::string>{"Журнал 1", "Оба", "Жирная", "Шрифт"}));
  EXPECT_EQ(s.controlTape.printed, 1);
  EXPECT_EQ(s.controlTape.lines.size(), 4u);

  // Cleared: nothing left to print.
  ASSERT_EQ(Error(dev.Execute(Tape(1))), 0);
  EXPECT_TRUE(dev.State().controlTape.lines.empty());
  before = dev.State().cash.paper.size();
  ASSERT_EQ(Error(dev.Execute(Tape(0))), 0);
  EXPECT_EQ(dev.State().cash.paper.size(), before);
  EXPECT_EQ(dev.State().controlTape.cleared, 1);

  // A refused line is kept nowhere.
  dev.WithState([](DeviceState& st) { st.cash.busyCount = 1; });
  EXPECT_EQ(Error(dev.Execute(Line(0x17, 0x01, "Занят"))), 0x50);
  EXPECT_TRUE(dev.State().controlTape.lines.empty());
}

TEST(ControlTape, RefusesWhatTheDeviceDoesNotTake) {
  EmulatorDevice dev;
  ASSERT_EQ(Error(dev.Execute(Line(0x17, 0x01, "Журнал"))), 0);
  struct Case {
    const char* what;
    std::string command;
    uint8_t error;
  };
  const Case cases[] = {
      {"operation 2", Tape(2), 0x33},
      {"no operation", Cmd(0xDF), 0x33},
      {"a byte too many", Tape(0) + B({0}), 0x33},
      {"unknown password", B({0xDF}) + Le(12345, 4) + B({1}), 0x4F},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(dev.Execute(c.command)), c.error) << c.what;
  EXPECT_EQ(dev.State().controlTape.lines.size(), 1u);
  // Printing out waits for a printer that is still busy.
  dev.WithState([](DeviceState& st) { st.cash.busyCount = 1; });
  EXPECT_EQ(Error(dev.Execute(Tape(0))), 0x50);
  EXPECT_EQ(dev.State().controlTape.printed, 0);
}

}  // namespace
