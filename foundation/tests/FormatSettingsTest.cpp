/*
 * Pins the Russian text form of dates, times and numbers, and the reading of times back from text.
 * One fixed moment goes through a table of patterns and then the default conversions. The parsing
 * test keeps accepted and refused texts in one table.
 */
#include "foundation/FormatSettings.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"

namespace {

TEST(FormatSettings, RussianFormsWhateverTheProcessLocale) {
  setlocale(LC_ALL, "C");  // the record, not the locale, decides
  const TDateTime dt = EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 4, 32);
  struct Case {
    std::string format, expected;
  };
  const Case cases[] = {
      {"dd.mm.yyyy", "07.03.2026"},
      {"d/m/yy", "7.3.26"},
      {"h:mm:ss", "9:05:04"},  // "m" after an hour is minutes
      {"hh:nn:ss.zzz", "09:05:04.032"},
      {"yyyymmddhhnnss", "20260307090504"},
      {"'d' d", "d 7"},
      {"\"at\" hh", "at 09"},
      {"DD.MM.YYYY", "07.03.2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, dt), c.expected) << c.format;
  EXPECT_EQ(DateToStr(dt), "07.03.2026");
  EXPECT_EQ(TimeToStr(dt), "9:05:04");
  EXPECT_EQ(DateTimeToStr(dt), "07.03.2026 9:05:04");
  // Day zero is 30.12.1899, and a time of exactly midnight is left out of the text.
  EXPECT_EQ(DateTimeToStr(0), "30.12.1899");

  struct Number {
    double value;
    std::string expected;
  };
  // 0.1 + 0.2 must print as 0,3, so noise past the fifteenth digit is rounded off.
  const Number numbers[] = {
      {2.5, "2,5"},       {-0.125, "-0,125"},
      {3, "3"},           {0.1 + 0.2, "0,3"},
      {1e20, "1E20"},     {1.5e-7, "1,5E-7"},
      {0.0001, "0,0001"}, {123456789012345.0, "123456789012345"},
  };
  for (const auto& n : numbers) EXPECT_EQ(FloatToStr(n.value), n.expected) << n.value;
}

TEST(FormatSettings, TimesOfDayParseOrAreRefused) {
  struct TCase {
    const char* text;
    double seconds;  // -1: refused
  };
  const TCase cases[] = {
      {"18:00:00", 18 * 3600},
      {"9:05", 9 * 3600 + 300},
      {" 23 : 59 : 59 ", 86399},
      {"0:0:0", 0},
      {"24:00:00", -1},
      {"12:60", -1},
      {"12", -1},
      {"12:30:", -1},
      {"abc", -1},
      {"", -1},
      {"1:2:3:4", -1},
      {"12.30", -1},
  };
  for (const auto& c : cases) {
    if (c.seconds < 0) {
      EXPECT_THROW(StrToTime(c.text), EConvertError) << c.text;
    } else {
      // The result is a fraction of a day: 9:05 is 32700 / 86400, and the tolerance absorbs the
      // rounding.
      EXPECT_NEAR(StrToTime(c.text) * 86400, c.seconds, 1e-6) << c.text;
    }
  }
  // The table already proves the refusal; this checks only its wording.
  try {
    StrToTime("abc");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid time");
  }
}

}  // namespace
