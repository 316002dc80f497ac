// The device's service side: the authorisation challenge and answer, the
// user font and its reset, and the download mode in which the device falls
// silent.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::kPw;
using velkor::emu::Le;
using velkor::emu::TPtyHost;
using velkor::emu::Z;

// Drives an emulated device with raw command strings and checks both the answers and the state the
// device keeps. A command starts with its code bytes, then a password or sub-command byte follows.
// The answer echoes the code, which for the 0xFE family is that single byte, and adds an error
// byte before the data. Most steps call the device directly, while the download test also opens a
// pty so that silence is seen on the line. State carries over inside a test, so its steps depend
// on their order.
TEST(Service, CommandsAndTheirRefusals) {
  EmulatorDevice dev;
  struct TCase {
    const char* What;
    std::string Command;
    std::string Answer;  // code echo and error byte; data checked apart
  };
  const std::vector<TCase> cases = {
      {"random, wrong password", B({0xFF, 0x65}) + Le(99, 4), B({0xFF, 0x65, 0x4F})},
      {"random, no password", B({0xFF, 0x65}), B({0xFF, 0x65, 0x4F})},
      {"authorisation without data", B({0xFF, 0x66}) + kPw, B({0xFF, 0x66, 0x33})},
      {"authorisation, wrong password", B({0xFF, 0x66}) + Le(99, 4) + "x", B({0xFF, 0x66, 0x4F})},
      {"font reset, short", B({0xFE, 0x0A, 0, 0}), B({0xFE, 0x33})},
      {"font reset", B({0xFE, 0x0A}) + Z(4), B({0xFE, 0x00})},
      // The sub-commands of the other handler still reach it.
      {"plain transfer on", B({0xFE, 0x05}), B({0xFE, 0x00})},
      {"unknown sub-command", B({0xFE, 0x77}) + Z(4), B({0xFE, 0x37})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(dev.Execute(c.Command), c.Answer);
  }
  // The table sends the font reset twice, and the one with two data bytes instead of four is
  // refused, so it must not count.
  EXPECT_EQ(dev.State().service.fontResets, 1);
  EXPECT_TRUE(dev.State().service.authorizationData.empty());

  // A zero byte and 0xFF inside the data show that it is kept by length, not cut at a terminator.
  const std::string data = B({0x00, 0xFF, 0x10});
  EXPECT_EQ(dev.Execute(B({0xFF, 0x66}) + kPw + data), B({0xFF, 0x66, 0x00}));
  EXPECT_EQ(dev.State().service.authorizationData, data);
}

// The user font: glyphs that fill their cells, the hash following the font
// in use (a glyph loaded again replaces the earlier one), the built-in font
// back after the reset.
TEST(Service, UserFontGlyphsHashAndReset) {
  EmulatorDevice dev;
  // Width and height are two bytes each, low byte first. Rows follows as given, so a case can pass
  // a length that does not fit the size.
  const auto glyph = [](int Code, int Width, int Height, const std::string& Rows) {
    return B({0xFE, 0x03, Code}) + Le(Width, 2) + Le(Height, 2) + Rows;
  };
  const auto hash = [&] {
    const std::string a = dev.Execute(B({0xFE, 0x09}) + Z(4));
    EXPECT_EQ(a.substr(0, 2), B({0xFE, 0x00}));
    return a.substr(2);
  };
  const std::string builtIn = hash();
  EXPECT_EQ(builtIn, std::string(32, '\x5A'));
  EXPECT_EQ(dev.Execute(B({0xFE, 0x09, 0, 0})), B({0xFE, 0x33}));

  // A row takes whole bytes: 12 dots need 2, so 24 rows make 48 bytes and 47 or 49 are refused; 9
  // dots over 3 rows make 6.
  const std::vector<std::pair<std::string, uint8_t>> glyphs = {
      {glyph('A', 12, 24, std::string(48, 'a')), 0x00},
      {glyph('B', 12, 24, std::string(47, 'b')), 0x33},  // a row short
      {glyph('B', 12, 24, std::string(49, 'b')), 0x33},
      {glyph('C', 0, 24, ""), 0x33},
      {B({0xFE, 0x03, 'D', 8, 0}), 0x33},
      {glyph('B', 9, 3, std::string(6, 'b')), 0x00},
  };
  for (const auto& [command, error] : glyphs) EXPECT_EQ(dev.Execute(command), B({0xFE, error}));
  const std::string loaded = hash();
  EXPECT_EQ(loaded.size(), 32u);
  EXPECT_NE(loaded, builtIn);
  EXPECT_EQ(dev.Execute(glyph('A', 12, 24, std::string(48, 'z'))), B({0xFE, 0x00}));
  EXPECT_NE(hash(), loaded);
  EXPECT_EQ(dev.Execute(glyph('A', 12, 24, std::string(48, 'a'))), B({0xFE, 0x00}));
  // The same glyph data brings the same hash back, so it depends on the font's content, not on how
  // often glyphs were loaded.
  EXPECT_EQ(hash(), loaded);
  // Four loads were accepted (A, B, A with z, A with a) and each is listed, while the font in use
  // holds one entry each for A and B.
  EXPECT_EQ(dev.State().fonts.glyphs.size(), 4u);
  EXPECT_EQ(dev.State().fonts.userFont.size(), 2u);

  EXPECT_EQ(dev.Execute(B({0xFE, 0x0A, 0, 0})), B({0xFE, 0x33}));
  EXPECT_EQ(hash(), loaded) << "a refused reset keeps the font";
  EXPECT_EQ(dev.Execute(B({0xFE, 0x0A}) + Z(4)), B({0xFE, 0x00}));
  EXPECT_EQ(hash(), builtIn);
}

TEST(Service, RandomSequenceIsNewEachTimeAndShortOnRequest) {
  EmulatorDevice dev;
  const std::string first = dev.Execute(B({0xFF, 0x65}) + kPw);
  const std::string second = dev.Execute(B({0xFF, 0x65}) + kPw);
  ASSERT_EQ(first.size(), 3u + 16u);
  ASSERT_EQ(second.size(), 3u + 16u);
  EXPECT_EQ(first.substr(0, 3), B({0xFF, 0x65, 0x00}));
  EXPECT_NE(first.substr(3), second.substr(3));
  EXPECT_EQ(dev.State().service.randomSequence, second.substr(3));
  dev.WithState([](DeviceState& s) { s.service.randomLength = 15; });
  EXPECT_EQ(dev.Execute(B({0xFF, 0x65}) + kPw).size(), 3u + 15u);
}

TEST(Service, DownloadModeSilencesTheDeviceUntilRestarted) {
  struct TCase {
    int Protocol;
    std::string Probe;  // protocol 1's ENQ, protocol 2's frame-number request
    std::string Answer;
  };
  const std::vector<TCase> cases = {
      {1, B({0x05}), B({0x15})},
      {2, B({0x8F, 0x00, 0x00, 0x0F, 0x1D}), B({0x8F, 0x02, 0x00, 0x00, 0x00, 0xA8, 0x69})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Protocol);
    velkor::emu::Emulator emu(c.Protocol);
    TPtyHost line(emu.StartPty(), B115200);
    EmulatorDevice& dev = emu.Device();
    // The switch itself is answered; the loader takes over after it.
    EXPECT_EQ(dev.Execute(B({0xFE, 0xED}) + Z(4)), B({0xFE, 0x00}));
    EXPECT_TRUE(dev.Silent());
    EXPECT_EQ(dev.Execute(B({0x13}) + kPw), "");
    // The same probe is answered after the restart below, so this silence comes from the mode and
    // not from a dead line.
    EXPECT_EQ(line.Ask(c.Probe, 1, 200), "");
    dev.Restart();
    EXPECT_FALSE(dev.Silent());
    EXPECT_EQ(line.Ask(c.Probe, c.Answer.size(), 500), c.Answer);
    EXPECT_EQ(dev.Execute(B({0x13}) + kPw), B({0x13, 0x00, 30}));
  }
}

}  // namespace
