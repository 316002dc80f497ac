// The control tape from the device's side: only the lines sent to the journal
// ribbon are kept, printing puts them on the roll under the title and keeps
// them, clearing empties the tape; a refused command leaves it as it was.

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
using velkor::emu::kControlTapeTitle;
using velkor::emu::Le;

std::string Text(const std::string& Utf8) {
  return UnicodeToAnsi(Utf8, 1251);
}

std::vector<std::string> Paper(const EmulatorDevice& Dev) {
  return Dev.State().cash.paper;
}

TEST(ControlTape, JournalLinesPrintedAndCleared) {
  EmulatorDevice dev;
  // 17h and 12h: flags, text; 2Fh: flags, font, text. Bit 0: journal.
  EXPECT_EQ(Error(dev.Execute(Cmd(0x17, B({0x03}) + Text("Чек и журнал")))), 0);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x17, B({0x02}) + Text("Только чек")))), 0);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x12, B({0x01}) + Text("Жирная")))), 0);
  EXPECT_EQ(Error(dev.Execute(Cmd(0x2F, B({0x01, 0x02}) + Text("Шрифт 2")))), 0);
  // Refused lines stay off the tape: a wrong password, a busy printer.
  EXPECT_EQ(Error(dev.Execute(B({0x17}) + Le(12345, 4) + B({0x01}) + "x")), 0x4F);
  dev.WithState([](DeviceState& s) { s.cash.busyCount = 1; });
  EXPECT_EQ(Error(dev.Execute(Cmd(0x17, B({0x01}) + "busy"))), 0x50);
  const std::vector<std::string> kept = {"Чек и журнал", "Жирная", "Шрифт 2"};
  EXPECT_EQ(dev.State().controlTape.lines, kept);

  // Printed under its title, and still kept.
  const size_t before = Paper(dev).size();
  EXPECT_EQ(Error(dev.Execute(Cmd(0xDF, B({0})))), 0);
  const std::vector<std::string> paper = Paper(dev);
  const std::vector<std::string> printed(paper.begin() + static_cast<long>(before), paper.end());
  std::vector<std::string> expected = {kControlTapeTitle};
  expected.insert(expected.end(), kept.begin(), kept.end());
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(dev.State().controlTape.lines, kept);

  // Refusals change nothing: a wrong operation, a short command, a wrong
  // password, a busy printer.
  for (const std::string& c : {Cmd(0xDF, B({2})), Cmd(0xDF), B({0xDF}) + Le(777, 4) + B({1})}) {
    EXPECT_NE(Error(dev.Execute(c)), 0);
  }
  dev.WithState([](DeviceState& s) { s.cash.busyCount = 1; });
  EXPECT_EQ(Error(dev.Execute(Cmd(0xDF, B({1})))), 0x50);
  EXPECT_EQ(dev.State().controlTape.lines, kept);

  // Cleared: the next print has the title alone.
  EXPECT_EQ(Error(dev.Execute(Cmd(0xDF, B({1})))), 0);
  EXPECT_TRUE(dev.State().controlTape.lines.empty());
  const size_t cleared = Paper(dev).size();
  EXPECT_EQ(Error(dev.Execute(Cmd(0xDF, B({0})))), 0);
  EXPECT_EQ(Paper(dev).size(), cleared + 1);
  EXPECT_EQ(Paper(dev).back(), kControlTapeTitle);
}

}  // namespace
