/*
 * Table-driven checks of small driver helpers: string clean-up, one-byte codes for timeouts and
 * TCP ports, model lookup, time formatting and registry access. The two byte codes are tested in
 * both directions, so a change to an encoder has to be matched in its decoder. The registry tests
 * write real keys under HKEY_CURRENT_USER and expect to start without values left there.
 */
#include "foundation/untUtil.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "platform/registry/Registry.h"

namespace {

using namespace std::string_literals;

TEST(untUtil, Trim2) {
  // The s suffix keeps the zero bytes inside the literals; a plain literal would end at the first
  // one.
  const struct {
    std::string In, Out;
  } Cases[] = {
      {"  Name\0rest"s, "Name"},
      {"Table\0\0\0\0"s, "Table"},
      {"\0Lead"s, "Lead"},  // a leading zero byte is trimmed like a blank
      {"\t\r\n Касса \x01"s, "Касса"},
      {"A \0B"s, "A "},  // cut after trimming: the blank before the zero stays
      {""s, ""},
      {"\0\0"s, ""},
  };
  for (const auto& c : Cases) EXPECT_EQ(Trim2(c.In), c.Out) << c.In;
}

TEST(untUtil, GetTableName) {
  // Only the first letter stays or becomes a capital and the rest goes to lower case, for Cyrillic
  // too, including ё, which lies outside the main run of letters.
  EXPECT_EQ(GetTableName("ТИП И РЕЖИМ КАССЫ"), "Тип и режим кассы");
  EXPECT_EQ(GetTableName("password"), "Password");
  EXPECT_EQ(GetTableName("ёлка"), "Ёлка");
  EXPECT_EQ(GetTableName(""), "");
}

TEST(untUtil, ByteToTimeout) {
  const struct {
    uint8_t B;
    // Up to 150 the byte is the time itself. From there to 249 it is (B - 149) * 150, so 151 gives
    // 300, and from 250 it is (B - 248) * 15000, so 251 gives 45000.
    uint32_t Ms;
  } Cases[] = {{0, 0},       {150, 150},   {151, 300},   {152, 450},
               {249, 15000}, {250, 30000}, {251, 45000}, {255, 105000}};
  for (const auto& c : Cases) EXPECT_EQ(ByteToTimeout(c.B), c.Ms) << int(c.B);
}

TEST(untUtil, TimeoutToByte) {
  const struct {
    uint32_t Ms;
    uint8_t B;
  } Cases[] = {
      {0, 0},
      {150, 150},
      {151, 150},
      {200, 150},
      {225, 151},
      {300, 151},
      {15000, 249},
      {15001, 249},
      {22499, 249},
      {22500, 250},
      {30000, 250},
      {105000, 255},
      // Longer than the longest code: the longest code, not a wrapped byte.
      {105001, 255},
      {0xFFFFFFFF, 255},
  };
  for (const auto& c : Cases) EXPECT_EQ(TimeoutToByte(c.Ms), c.B) << c.Ms;
  // Every code survives the round trip.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(TimeoutToByte(ByteToTimeout(static_cast<uint8_t>(b))), b) << b;
  }
}

TEST(untUtil, TCPPortCode) {
  // The high half of the byte becomes the top four bits of the port, the low half the bottom four,
  // with 03 between them: 0x12 gives 0x1032 = 4146.
  const struct {
    uint8_t B;
    uint16_t Port;
  } Cases[] = {{0x12, 4146}, {0x00, 48}, {0x0F, 63}, {0xF0, 61488}, {0xFF, 61503}};
  for (const auto& c : Cases) {
    EXPECT_EQ(DecodeTCPPort(c.B), c.Port) << int(c.B);
    EXPECT_EQ(EncodeTCPPort(c.Port), c.B) << c.Port;
  }
  // Only the top and the bottom four bits of a port are coded.
  EXPECT_EQ(EncodeTCPPort(0x1FF2), 0x12);
}

TEST(untUtil, DeviceTCPPortList) {
  const std::vector<uint16_t> ports = DeviceTCPPorts();
  ASSERT_EQ(ports.size(), 256u);
  // 48 to 63 in every block of 4096, rising, each line its own code.
  EXPECT_EQ(ports[0], 48);
  EXPECT_EQ(ports[15], 63);
  EXPECT_EQ(ports[16], 4144);
  EXPECT_EQ(ports[255], 61503);
  for (size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(EncodeTCPPort(ports[i]), i) << ports[i];
    // The eight middle bits are the same in every port, which is what lets one byte name it.
    EXPECT_EQ(ports[i] & 0x0FF0, 0x0030) << ports[i];
    if (i > 0) {
      EXPECT_LT(ports[i - 1], ports[i]) << i;
    }
  }
}

TEST(untUtil, MetricsToModel) {
  // Model 0 is told apart by version, major number first: 0.9 gives 1 although its minor number is
  // above 4, 1.4 gives 2, and 2.0 does too. Type 5.0 counts only together with model 0, and a
  // combination not known gives 0.
  const struct {
    int Model, MajorType, MinorType, Major, Minor;
    int Kind;
  } Cases[] = {
      {0, 0, 0, 1, 3, 1},    {0, 0, 0, 1, 4, 2},   {0, 0, 0, 1, 9, 2},    {0, 0, 0, 0, 9, 1},
      {0, 0, 0, 2, 0, 2},    {1, 0, 0, 1, 0, 3},   {6, 0, 0, 0, 0, 9},    {11, 0, 0, 0, 0, 8},
      {13, 0, 0, 0, 0, 0},   {14, 0, 0, 0, 0, 11}, {19, 0, 0, 0, 0, 22},  {20, 0, 0, 0, 0, 21},
      {26, 0, 0, 0, 0, 28},  {27, 0, 0, 0, 0, 0},  {248, 0, 0, 0, 0, 20}, {249, 0, 0, 0, 0, 19},
      {250, 0, 0, 0, 0, 17}, {251, 0, 0, 0, 0, 0}, {252, 0, 0, 0, 0, 18}, {5, 5, 0, 1, 4, 0},
      {0, 5, 0, 1, 4, 16},   {0, 5, 1, 1, 4, 0},   {0, 0, 1, 1, 4, 0},    {0, 4, 0, 1, 4, 0},
  };
  for (const auto& c : Cases) {
    EXPECT_EQ(MetricsToModel(c.Model, c.MajorType, c.MinorType, c.Major, c.Minor), c.Kind)
        << c.Model << " " << c.MajorType << "." << c.MinorType << " v" << c.Major << "." << c.Minor;
  }
}

TEST(untUtil, TimeToStr1C) {
  EXPECT_EQ(TimeToStr1C(0), "00:00:00");
  // Days with a fraction, so 1.0 / 86400 is one second. The sum is a rounded double that can land
  // just under the full second, yet the second must show.
  EXPECT_EQ(TimeToStr1C(45000.5 + 1.0 / 86400), "12:00:01");
  EXPECT_EQ(TimeToStr1C(0.999999999), "23:59:59");  // never "24:00:00"
}

TEST(untUtil, NamesOfProgramAndComputer) {
  EXPECT_EQ(GetAppName(), program_invocation_short_name);
  EXPECT_LE(GetCompName().size(), 15u);
}

TEST(untUtil, NTDeleteRegKeyRemovesTheWholeTree) {
  {
    // In a block of its own, so this object is gone before the tree it opened is deleted.
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Korvath\\Test\\A\\B", true));
    reg.WriteInteger("X", 1);
    // A sibling of the deleted key, there to show that the deletion stays inside the named tree.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Korvath\\Keep", true));
  }
  NTDeleteRegKey("\\Software\\Korvath\\Test", HKEY_CURRENT_USER);
  NTDeleteRegKey("\\Software\\Korvath\\Missing", HKEY_CURRENT_USER);  // no effect, no error
  TRegistry reg(HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.KeyExists("\\Software\\Korvath\\Test"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Korvath\\Keep"));
}

TEST(untUtil, TableWindowParamsApplyOnlyWhenAllFourExist) {
  // Filled with values of its own, so that a failed read which touched it would show.
  TWindowPlacement p{1, 2, 3, 4};
  EXPECT_FALSE(ReadTableWindowParams(5, p, HKEY_CURRENT_USER));
  SaveTableWindowParams(5, {10, 20, 300, 400}, HKEY_CURRENT_USER);
  ASSERT_TRUE(ReadTableWindowParams(5, p, HKEY_CURRENT_USER));
  EXPECT_EQ(p.Left, 10);
  EXPECT_EQ(p.Height, 400);
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Korvath\\Ostvel\\TableParams", false));
  // The value name must be spelled exactly as it is stored, or the height is not found.
  EXPECT_EQ(reg.ReadInteger("Table5.Heigth"), 400);
  reg.DeleteValue("Table5.Top");
  TWindowPlacement q{1, 2, 3, 4};
  EXPECT_FALSE(ReadTableWindowParams(5, q, HKEY_CURRENT_USER));
  // Three of the four values still exist, yet not even Left was copied: the placement is filled
  // completely or left alone.
  EXPECT_EQ(q.Left, 1);
  EXPECT_FALSE(ReadTableWindowParams(6, q, HKEY_CURRENT_USER));
}

}  // namespace
