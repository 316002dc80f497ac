/*
 * Checks the text helpers with tables of inputs and expected results: fixed-width fields,
 * separated parts, strict number parsing, money amounts, and dates packed into characters. The
 * number parsers report bad text with EConvertError instead of returning a substitute, while
 * InvalidProp raises a driver error with a code. The tests are independent of each other, except
 * that the amounts test changes the locale of the whole process and puts it back at the end.
 */
#include "foundation/StringUtils.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "foundation/DriverError.h"
#include "foundation/untUtil.h"

namespace {

TEST(StringUtils, FixedWidthFields) {
  struct Case {
    std::string (*fn)(const std::string&, int);
    std::string data;
    int len;
    std::string expected;
  };
  // A field that is too long loses its end, even when padding goes in front: "123456" cut to 4
  // gives "1234". A width of zero or less gives an empty string. Expected texts with zero bytes
  // need an explicit length, as construction from a plain literal stops at the first zero.
  const Case cases[] = {
      {AddLeadingZeros, "12", 5, "00012"},
      {AddLeadingZeros, "123456", 4, "1234"},
      {AddLeadingZeros, "1", 0, ""},
      {AddLeadingZeros, "1", -3, ""},
      {AddFinalSpaces, "ab", 4, "ab  "},
      {AddFinalSpaces, "abcdef", 3, "abc"},
      {AddFinalZeroByts, "ab", 4, std::string("ab\0\0", 4)},
      {AddFinalZeroByts, "abcdef", 2, "ab"},
      {GetStr2, "ab", 3, std::string("ab\0", 3)},
      {GetStr2, "", 2, std::string("\0\0", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.data, c.len), c.expected) << c.data << " " << c.len;
}

TEST(StringUtils, SeparatedParts) {
  struct Case {
    std::string data;
    int index;
    bool exists;
    std::string part;
  };
  // Parts count from 1, and each character of ";," separates by itself. Two separators in a row,
  // or one at the end, enclose an empty part that does exist, but an empty text has no parts at
  // all.
  const Case cases[] = {
      {"a;b,c", 1, true, "a"}, {"a;b,c", 2, true, "b"}, {"a;b,c", 3, true, "c"},
      {"a;b,c", 4, false, ""}, {"a;;c", 2, true, ""},   {"a;b;", 3, true, ""},
      {"a", 0, false, ""},     {"", 1, false, ""},
  };
  for (const auto& c : cases) {
    std::string part = "unchanged";
    EXPECT_EQ(GetSubString(c.data, part, c.index, ";,"), c.exists) << c.data << " " << c.index;
    if (c.exists) {
      EXPECT_EQ(part, c.part);
    }
    // GetString gives an empty string both for an empty part and for a missing one; only
    // GetSubString tells them apart.
    EXPECT_EQ(GetString(c.data, c.index, ";,"), c.part);
  }
  EXPECT_EQ(GetInteger("10;-20;x", 2, ";"), -20);
  // A missing part counts as 0, but a part that is present and empty or malformed throws, as
  // "10;;x" shows below.
  EXPECT_EQ(GetInteger("10;-20;x", 4, ";"), 0);
  EXPECT_THROW(GetInteger("10;-20;x", 3, ";"), EConvertError);
  EXPECT_THROW(GetInteger("10;;x", 2, ";"), EConvertError);
  EXPECT_THROW(GetInteger("12a", 1, ";"), EConvertError);
}

TEST(StringUtils, SmallHelpers) {
  EXPECT_EQ(BoolToStr(true), "True");
  EXPECT_EQ(BoolToStr(false), "False");
  for (int c = 0; c < 256; ++c) {
    // Besides '0' to '9', the codes 8 and 12 are accepted as digits.
    const bool expected = (c >= '0' && c <= '9') || c == 8 || c == 12;
    EXPECT_EQ(IsDigit(static_cast<char>(c)), expected) << c;
  }
  EXPECT_EQ(ConvertCharCodeString("Текст\x01"), "Текст\x01");
}

TEST(StringUtils, StrToIntTakesOnlyADecimal32BitNumber) {
  const std::pair<const char*, int32_t> good[] = {
      {"0", 0}, {"+7", 7}, {"-15", -15}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
  for (const auto& [text, value] : good) EXPECT_EQ(StrToInt(text), value) << text;
  // No blanks, hexadecimal prefixes or fractions are accepted, and the two long numbers lie one
  // beyond each end of the range.
  for (const char* bad : {"", "abc", " 1", "1 ", "+", "-", "+-1", "1.5", "0x10", "$10",
                          "2147483648", "-2147483649", "12a"}) {
    // Caught by hand rather than with EXPECT_THROW, because the message must quote the rejected
    // text.
    try {
      StrToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

TEST(StringUtils, StrToInt64TakesOnlyADecimal64BitNumber) {
  const std::pair<const char*, int64_t> good[] = {{"4294967296", 4294967296LL},
                                                  {"+1000", 1000},
                                                  {"-9223372036854775808", INT64_MIN},
                                                  {"9223372036854775807", INT64_MAX}};
  for (const auto& [text, value] : good) EXPECT_EQ(StrToInt64(text), value) << text;
  for (const char* bad : {"", " 1", "1.5", "+-1", "9223372036854775808", "12a"}) {
    try {
      StrToInt64(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

TEST(StringUtils, AmountsIgnoreTheProcessLocale) {
  // A locale with "," as decimal separator, where one is installed, must
  // change nothing.
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // Copied into a string because a later setlocale call may overwrite the buffer it returned.
  const std::string saved = old ? old : "C";
  if (!setlocale(LC_NUMERIC, "ru_RU.UTF-8")) setlocale(LC_NUMERIC, "de_DE.UTF-8");

  struct Case {
    Currency value;
    std::string twoDecimals, shortest;
  };
  // A Currency counts ten-thousandths, so 125000 is 12.5. Two decimals are rounded, not cut: 12355
  // is 1.2355 and gives "1.24". An amount that rounds to zero loses its minus sign, as -49 shows.
  // INT64_MIN is included because its positive counterpart does not fit 64 bits.
  const Case cases[] = {
      {125000, "12.50", "12.5"},
      {30000, "3.00", "3"},
      {0, "0.00", "0"},
      {-5000, "-0.50", "-0.5"},
      {12345, "1.23", "1.2345"},
      {12355, "1.24", "1.2355"},
      {-12355, "-1.24", "-1.2355"},
      {49, "0.00", "0.0049"},
      {-49, "0.00", "-0.0049"},
      {INT64_MAX, "922337203685477.58", "922337203685477.5807"},
      {INT64_MIN, "-922337203685477.58", "-922337203685477.5808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CurrencyToStr(c.value), c.twoDecimals) << c.value;
    EXPECT_EQ(DecimalToString(c.value), c.shortest) << c.value;
  }

  struct Parse {
    std::string text;
    Currency expected;
  };
  // Digits beyond the fourth decimal are rounded. The two halfway cases fit rounding to the even
  // neighbour: 0.00005 is 0.5 units and gives 0, 0.00075 is 7.5 units and gives 8.
  const Parse parses[] = {
      {"12.50", 125000}, {"3", 30000},     {"-0.5", -5000},  {" 1.5 ", 15000},   {"0.00005", 0},
      {"0.00075", 8},    {"1e2", 1000000}, {"+2.25", 22500}, {"1.23456", 12346},
  };
  for (const auto& p : parses) EXPECT_EQ(StrToCurrency(p.text), p.expected) << p.text;
  for (const char* bad : {"", "abc", "1,5", "1.5x", "inf", "nan", "1e300", "+-1"}) {
    EXPECT_THROW(StrToCurrency(bad), EConvertError) << bad;
  }
  // EXPECT failures do not leave the test, so the locale is restored after them too.
  setlocale(LC_NUMERIC, saved.c_str());
}

TEST(StringUtils, InvalidPropRaisesMinusNine) {
  try {
    InvalidProp("Password");
    FAIL();
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, -9);
    // The property name takes the place of %s in SInvalidPropValue.
    EXPECT_EQ(e.WideMessage, "Неверное значение свойства Password.");
  }
}

TEST(StringUtils, EcrDateFromCharacters) {
  // Position 2 skips the "x"; the next three characters are day, month and two-digit year: 1Fh is
  // 31, 0Ch is 12, 19h is 25.
  const TECRDate d = Str2EcrDate("x\x1F\x0C\x19y", 2);
  EXPECT_EQ(d.Day, 31);
  EXPECT_EQ(d.Month, 12);
  EXPECT_EQ(d.Year, 25);
  // Positions count characters, not UTF-8 bytes, so the two-byte letter is one position. The day
  // 47 passes through without a range check.
  const TECRDate c = Str2EcrDate("Я\x01", 1);  // U+042F: low byte 2Fh
  EXPECT_EQ(c.Day, 0x2F);
  EXPECT_EQ(c.Month, 1);
  EXPECT_EQ(c.Year, 0);  // missing character
}

}  // namespace
