/*
 * Checks the helpers for byte strings, BCD, hex, rounding and dates against literal results. The
 * tests share no state: most hold a local table that a loop runs through, with the input streamed
 * into the failure text. Unusable input mostly gives a neutral result (empty string, 0 or false),
 * and only Round2 and EncodeDate are expected to throw EConvertError. Some inverse pairs are also
 * run as round trips.
 */
#include "foundation/BinUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/FormatSettings.h"
#include "foundation/tests/FoundationTestSupport.h"

using foundationtest::B;

namespace {

TEST(BinUtils, LittleEndianIntegers) {
  // Four bytes are asked for, so the top byte 0x01 is dropped and the rest come out lowest first.
  // A count outside 1..8 gives an empty string.
  EXPECT_EQ(IntToBin(0x0102030405, 4), B({0x05, 0x04, 0x03, 0x02}));
  EXPECT_EQ(IntToBin(-2, 8), B({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(IntToBin(1, 0), "");
  EXPECT_EQ(IntToBin(1, 9), "");
  EXPECT_EQ(IntToBin(1, -1), "");

  struct Case {
    std::string data;
    int position, count;
    int64_t expected;
  };
  // Positions count from 1: position 2, count 2 over 10 20 30 reads 20 30, low byte first, hence
  // 0x3020. A bad position or count gives 0, the same as a stored zero.
  const Case cases[] = {
      {B({0x10, 0x20, 0x30}), 2, 2, 0x3020},
      {B({0x10, 0x20}), 2, 2, 0},  // runs past the end
      {B({0x10, 0x20, 0x30}), 0, 1, 0},
      {B({0x10, 0x20, 0x30}), 4, 1, 0},
      {B({0x10, 0x20, 0x30}), 1, 0, 0},
      {B({0x10, 0x20, 0x30}), 1, 3, 0x302010},
      {B({0x10, 0x20, 0x30}), 1, -1, 0},
      {IntToBin(-5, 8), 1, 8, -5},
      {IntToBin(INT64_MIN, 8) + "x", 1, 9, 0},
      {B({0xFF, 0xFF}), 1, 2, 0xFFFF},  // unsigned below eight bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BinToInt(c.data, c.position, c.count), c.expected)
        << "position " << c.position << " count " << c.count;
  }
}

TEST(BinUtils, BitsAndBitOrder) {
  EXPECT_EQ(SwapByte(0x01), 0x80);
  // 0xB0 is 1011 0000, mirrored 0000 1101. SwapBytes mirrors inside each byte and keeps the byte
  // order.
  EXPECT_EQ(SwapByte(0xB0), 0x0D);
  EXPECT_EQ(SwapBytes(B({0x01, 0x03, 0xFF})), B({0x80, 0xC0, 0xFF}));
  uint8_t b = 0;
  SetBit(b, 3);
  SetBit(b, 32);  // bit 0: taken modulo 32
  SetBit(b, 9);   // beyond a byte: nothing
  EXPECT_EQ(b, 0x09);
  int32_t i = 0;
  SetBitInt(i, 31);
  SetBitInt(i, 33);
  // 33 wraps to bit 1, which with bit 31 makes 0x80000002. Bit 31 is the sign bit, hence the
  // unsigned cast.
  EXPECT_EQ(static_cast<uint32_t>(i), 0x80000002u);
  EXPECT_TRUE(TestBit(i, 31));
  EXPECT_TRUE(TestBit(i, 1));
  EXPECT_TRUE(TestBit(i, 33));
  EXPECT_FALSE(TestBit(i, 0));
  EXPECT_EQ(Min(-3, 2), -3);
}

TEST(BinUtils, PackedBcd) {
  EXPECT_EQ(ByteBCDToInt(0x45), 45);
  EXPECT_EQ(ByteBCDToInt(0x1A), 20);  // nibbles are not checked
  EXPECT_EQ(IntToByteBCD(1234), 0x34);
  EXPECT_EQ(Int64ToBCDStr(0), B({0x00}));
  // 12345 is padded to 01 23 45. Int64ToBCDStr writes the lowest pair first, Int64ToBCDStr2 the
  // highest first, and BCDStrToInt2 reads the latter order.
  EXPECT_EQ(Int64ToBCDStr(12345), B({0x45, 0x23, 0x01}));
  EXPECT_EQ(Int64ToBCDStr2(0), B({0x00}));
  EXPECT_EQ(Int64ToBCDStr2(123), B({0x01, 0x23}));
  EXPECT_EQ(Int64ToBCDStr2(12345), B({0x01, 0x23, 0x45}));
  EXPECT_EQ(BCDStrToInt2(B({0x01, 0x23})), 123);
  EXPECT_EQ(BCDStrToInt2(""), 0);
  for (int64_t v :
       {int64_t{0}, int64_t{7}, int64_t{100}, int64_t{7707083893}, int64_t{999999999999999999}}) {
    EXPECT_EQ(BCDStrToInt2(Int64ToBCDStr2(v)), v);
  }
}

TEST(BinUtils, HexAndDecimalText) {
  struct Case {
    std::string text, bytes;
  };
  struct HexCase {
    std::string text, bytes;
    bool whole;  // every group hexadecimal
  };
  // A blank ends a group early, so a lone 1 reads as 01. Decoding stops at the first bad group and
  // keeps what came before: "41 4G 42" gives only 41.
  const HexCase hex[] = {
      {"01A0FF", B({0x01, 0xA0, 0xFF}), true},
      {"01 A0 FF", B({0x01, 0xA0, 0xFF}), true},
      {"1 a0 ff", B({0x01, 0xA0, 0xFF}), true},
      {"01 2", B({0x01, 0x02}), true},
      {"0G 01", "", false},
      {"0102zz", B({0x01, 0x02}), false},
      {"", "", true},
      {"  0a  ", B({0x0A}), true},
      {"F", B({0x0F}), true},
      {"01 -2", B({0x01}), false},
      {"41 4G 42", B({0x41}), false},
      {"41 G", B({0x41}), false},
  };
  for (const auto& c : hex) {
    EXPECT_EQ(HexToStr(c.text), c.bytes) << c.text;
    EXPECT_EQ(HexToBytes(c.text), StringToBytes(c.bytes)) << c.text;
    // Shows that the output is overwritten even on failure, with an empty string for "0G 01".
    std::string data = "old";
    EXPECT_EQ(TryHexToStr(c.text, data), c.whole) << c.text;
    EXPECT_EQ(data, c.bytes) << c.text;
  }
  EXPECT_EQ(StrToHex(B({0x01, 0xA0, 0xFF})), "01 A0 FF");
  EXPECT_EQ(StrToHex(""), "");
  EXPECT_EQ(StrToHex2(B({0x01, 0xA0, 0xFF})), "01A0FF");
  EXPECT_EQ(BytesToHex({0x00, 0x7F}), "00 7F");
  EXPECT_EQ(BytesToString(StringToBytes(B({0, 1, 0xFF}))), B({0, 1, 0xFF}));

  EXPECT_EQ(StrToDec(B({0x01, 0x02, 0x0A})), "1;2;10");
  EXPECT_EQ(StrToDec(""), "");
  // Reading stops at the first item that is no number, an empty one included. Values keep their
  // low byte: 300 is 0x12C and leaves 0x2C.
  const Case dec[] = {
      {"1;2;10", B({0x01, 0x02, 0x0A})},
      {"300;", B({0x2C})},
      {"1;x;3", B({0x01})},
      {"1;;3", B({0x01})},
      {"", ""},
      {"255;256", B({0xFF, 0x00})},
  };
  for (const auto& c : dec) EXPECT_EQ(DecToStr(c.text), c.bytes) << c.text;
  EXPECT_EQ(Int64ToStr(-9223372036854775807 - 1), "-9223372036854775808");
}

TEST(BinUtils, MoneyRounding) {
  struct Case {
    double value, step, expected;
  };
  // Halves go away from zero, with a small tolerance: 1.005 is stored slightly below its decimal
  // value and 2.5 - 1e-10 misses the half, yet both round up. 2.49999998 is 2e-8 short and rounds
  // down.
  const Case cases[] = {
      {2.5, 1, 3},         {-2.5, 1, -3},
      {1.005, 0.01, 1.01}, {2.5 - 1e-10, 1, 3},
      {2.49999998, 1, 2},  {-2.49999998, 1, -2},
      {0.0, 1, 0},         {7.0, 1, 7},
      {1.015, 0.01, 1.02}, {123.4549999, 0.01, 123.45},
      {5, 0, 5},  // no step: unchanged
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ExRound(c.value, c.step), c.expected, 1e-12) << c.value << " step " << c.step;
  }
  EXPECT_EQ(Round2(2.5), 3);
  EXPECT_EQ(Round2(-2.5), -3);
  EXPECT_EQ(Round2(99.49999999), 100);  // inside the tolerance
  EXPECT_EQ(Round2(1e15 + 0.5), 1000000000000001);
  EXPECT_THROW(Round2(1e30), EConvertError);
  EXPECT_THROW(Round2(NAN), EConvertError);

  // Currency counts ten-thousandths in an integer. Ties go to the even unit, unlike in ExRound:
  // 0.00025 is 2.5 units and gives 2, 0.00075 is 7.5 and gives 8.
  EXPECT_EQ(DoubleToCurrency(12.5), 125000);
  EXPECT_EQ(DoubleToCurrency(0.00005), 0);  // tie to even
  EXPECT_EQ(DoubleToCurrency(0.00025), 2);  // tie to even
  EXPECT_EQ(DoubleToCurrency(0.00075), 8);
  EXPECT_EQ(DoubleToCurrency(-0.00025), -2);
  EXPECT_EQ(DoubleToCurrency(2.00025), 20002);
  EXPECT_EQ(DoubleToCurrency(-1.23456), -12346);
  EXPECT_EQ(DoubleToCurrency(1e20), 0);
  EXPECT_EQ(DoubleToCurrency(-1e20), 0);
  EXPECT_EQ(DoubleToCurrency(NAN), 0);
  // Where 0 is no answer: what does not fit is told apart from a true 0.
  Currency c = 7;
  // 1e15 scales to 1e19, past the int64_t limit of about 9.22e18; 9e14 below scales to 9e18 and
  // fits.
  EXPECT_FALSE(TryDoubleToCurrency(1e15, c));
  EXPECT_FALSE(TryDoubleToCurrency(-1e15, c));
  EXPECT_FALSE(TryDoubleToCurrency(NAN, c));
  EXPECT_FALSE(TryDoubleToCurrency(INFINITY, c));
  // A failed call leaves the target as it was.
  EXPECT_EQ(c, 7);
  EXPECT_TRUE(TryDoubleToCurrency(9e14, c));
  EXPECT_EQ(c, 9000000000000000000);
  EXPECT_TRUE(TryDoubleToCurrency(0, c));
  EXPECT_EQ(c, 0);
}

TEST(BinUtils, DeviceDatesAndTimes) {
  struct Case {
    std::string data;
    bool bcd;
    std::string expected;  // "" for 0
  };
  // Day, month and years after 2000, one byte each: 24 is 0x18 in plain form and 0x24 in BCD.
  const Case dates[] = {
      {B({0x1F, 0x02, 0x19}), false, ""},  // 31 February
      {B({0x1D, 0x02, 0x18}), false, "29.02.2024"},
      {B({0x1D, 0x02, 0x19}), false, ""},  // 2025 is no leap year
      {B({0x1F, 0x0C, 0x63}), false, "31.12.2099"},
      {B({0x00, 0x01, 0x18}), false, ""},
      {B({0x01, 0x0D, 0x18}), false, ""},
      {B({0x29, 0x02, 0x24}), true, "29.02.2024"},
      {B({0x01, 0x02}), false, ""},  // too short
  };
  for (const auto& c : dates) {
    const TDateTime dt = c.bcd ? Str2DateBCD(c.data, 1) : Str2Date(c.data, 1);
    // 0 marks a failed decode but is also a real date, 30.12.1899, so it is not passed to
    // DateToStr.
    EXPECT_EQ(dt == 0 ? std::string() : DateToStr(dt), c.expected) << StrToHex(c.data);
  }
  EXPECT_EQ(DateToStr(Str2Date(B({0xAA, 0x0F, 0x03, 0x1A}), 2)), "15.03.2026");
  EXPECT_EQ(Str2Date(B({0x0F, 0x03, 0x1A}), 0), 0);

  EXPECT_EQ(Str2Time(B({0x18, 0x00, 0x00}), 1), 0);  // hour 24
  EXPECT_EQ(Str2Time(B({0x17, 0x3C, 0x00}), 1), 0);
  EXPECT_EQ(Str2Time(B({0x17, 0x3B, 0x3C}), 1), 0);
  EXPECT_EQ(TimeToStr(Str2Time(B({0x17, 0x3B, 0x3B}), 1)), "23:59:59");
  EXPECT_EQ(TimeToStr(Str2TimeBCD(B({0x09, 0x05, 0x30}), 1)), "9:05:30");
  EXPECT_DOUBLE_EQ(Str2Time(B({0x0C, 0x00, 0x00}), 1), 0.5);

  TDateTime dt = -1;
  EXPECT_TRUE(DoEncodeDate(1899, 12, 30, dt));
  EXPECT_EQ(dt, 0);
  EXPECT_TRUE(DoEncodeDate(2000, 1, 1, dt));
  EXPECT_EQ(dt, 36526);
  EXPECT_TRUE(DoEncodeDate(1, 1, 1, dt));
  EXPECT_EQ(dt, -693593);
  EXPECT_FALSE(DoEncodeDate(0, 1, 1, dt));
  EXPECT_FALSE(DoEncodeDate(10000, 1, 1, dt));
  EXPECT_FALSE(DoEncodeDate(1900, 2, 29, dt));  // century rule
  EXPECT_TRUE(DoEncodeDate(2000, 2, 29, dt));
  EXPECT_FALSE(DoEncodeTime(12, 0, 0, 1000, dt));
  EXPECT_FALSE(DoEncodeTime(-1, 0, 0, 0, dt));

  TECRDateTime rec{};
  rec.Day = 31;
  rec.Month = 12;
  rec.Year = 25;
  rec.Hour = 18;
  rec.Min = 30;
  rec.Sec = 5;
  EXPECT_EQ(DateTimeToStr(ECRDateTimeToDateTime(rec)), "31.12.2025 18:30:05");
  rec.Sec = 60;
  EXPECT_EQ(ECRDateTimeToDateTime(rec), 0);
  // Seconds are valid again, so only 31 February can make the next result 0.
  rec.Sec = 0;
  rec.Month = 2;
  EXPECT_EQ(ECRDateTimeToDateTime(rec), 0);
}

TEST(BinUtils, DateTimeRoundTrip) {
  // Every day of 1899..2101 and a spread of times decode to what encoded them.
  for (TDateTime d = EncodeDate(1899, 1, 1); d <= EncodeDate(2101, 12, 31); d += 1) {
    int y = 0, m = 0, day = 0;
    DecodeDate(d, y, m, day);
    ASSERT_EQ(EncodeDate(y, m, day), d);
  }
  // The step of 604793 ms is no whole number of seconds, so all four parts vary.
  for (int ms = 0; ms < 86400000; ms += 86399 * 7) {
    const TDateTime t = EncodeTime(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    int h = 0, n = 0, s = 0, z = 0;
    // Adding a date costs the fraction some precision, so DecodeTime must round to the nearest
    // millisecond; cutting off could give one too few.
    DecodeTime(EncodeDate(2026, 3, 1) + t, h, n, s, z);
    ASSERT_EQ(((h * 60 + n) * 60 + s) * 1000 + z, ms);
  }
  EXPECT_EQ(
      FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 6)),
      "02.01.2026 03:04:05.006");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 1, 2)), "02.01.2026");
  EXPECT_THROW(EncodeDate(2026, 2, 30), EConvertError);
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

}  // namespace
