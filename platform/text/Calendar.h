#pragma once
// The proleptic Gregorian calendar as day numbers: the one calendar behind the
// COM layer's dates and the foundation's date routines.

#include <cstdint>

namespace velkor::calendar {

constexpr bool IsLeapYear(int Year) {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

// 0 for a month outside 1..12.
constexpr int DaysInMonth(int Year, int Month) {
  constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month];
}

// The day number of a valid date, 0001-01-01 being day 1.
constexpr int64_t DayNumber(int Year, int Month, int Day) {
  constexpr int kDaysBefore[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                      {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
  const int64_t y = Year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[IsLeapYear(Year) ? 1 : 0][Month] + Day;
}

// The day number of 30 December 1899, day 0 of a TDateTime or an OLE DATE.
inline constexpr int64_t kDateEpoch = 693594;
static_assert(DayNumber(1899, 12, 30) == kDateEpoch);

// The date of a day number of 1 or more.
constexpr void DateOfDayNumber(int64_t Number, int& Year, int& Month, int& Day) {
  int64_t n = Number - 1;
  const int64_t n400 = n / 146097;  // days of 400 years
  n %= 146097;
  int64_t n100 = n / 36524;
  if (n100 == 4) n100 = 3;  // the last day of a leap 400th year
  n -= n100 * 36524;
  const int64_t n4 = n / 1461;
  n %= 1461;
  int64_t n1 = n / 365;
  if (n1 == 4) n1 = 3;
  n -= n1 * 365;
  Year = static_cast<int>(1 + n400 * 400 + n100 * 100 + n4 * 4 + n1);
  Month = 1;
  while (n >= DaysInMonth(Year, Month)) n -= DaysInMonth(Year, Month++);
  Day = static_cast<int>(n) + 1;
}

}  // namespace velkor::calendar
