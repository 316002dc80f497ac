/*
 * Turns dates, times and numbers into text, and a time of day back from text, with the separators
 * and formats of the record the caller passes. DateToStr and TimeToStr run one of the record's
 * formats through FormatDateTime, and DateTimeToStr joins their results. FormatFixed and
 * FloatToStr format with a point and then swap in the record's decimal separator. Nothing is kept
 * between calls.
 */
#include "foundation/FormatSettings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"

namespace {

char Lower(char C) {
  // The cast matters: tolower is undefined for negative values other than EOF, and a plain char
  // above 127 may be negative.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
}

std::string Number(int Value, int Digits) {
  return fmt::format("{:0{}d}", Value, Digits);
}

}  // namespace

std::string FormatDateTime(std::string_view Format, TDateTime DateTime,
                           const TFormatSettings& Settings) {
  int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
  DecodeDate(DateTime, year, month, day);
  DecodeTime(DateTime, hour, min, sec, msec);
  std::string result;
  bool afterHour = false;  // "m" right after an hour means minutes
  size_t i = 0;
  while (i < Format.size()) {
    const char c = Format[i];
    const char lc = Lower(c);
    if (c == '\'' || c == '"') {
      const size_t end = Format.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? Format.size() : end;
      // Text without its closing quote runs to the end of the format; stop is then Format.size()
      // and ends the loop.
      result.append(Format.substr(i + 1, stop - i - 1));
      i = stop == Format.size() ? stop : stop + 1;
      continue;
    }
    size_t count = 1;
    while (i + count < Format.size() && Lower(Format[i + count]) == lc) ++count;
    // A run of one letter, in either case, is one field: "h:mm:ss" at 9:05:07 gives "9", ":",
    // "05", ":", "07". Separators, quoted text and other characters leave afterHour alone, which
    // is how the "mm" behind "h:" still reads as minutes.
    switch (lc) {
      case 'd':
        result += count >= 2 ? Number(day, 2) : std::to_string(day);
        afterHour = false;
        break;
      case 'm':
        if (afterHour) {
          result += count >= 2 ? Number(min, 2) : std::to_string(min);
        } else {
          result += count >= 2 ? Number(month, 2) : std::to_string(month);
        }
        afterHour = false;
        break;
      case 'y':
        // One or two letters show 2024 as "24", three or more as "2024".
        result += count <= 2 ? Number(year % 100, 2) : Number(year, 4);
        afterHour = false;
        break;
      case 'h':
        result += count >= 2 ? Number(hour, 2) : std::to_string(hour);
        afterHour = true;
        break;
      case 'n':
        result += count >= 2 ? Number(min, 2) : std::to_string(min);
        afterHour = false;
        break;
      case 's':
        result += count >= 2 ? Number(sec, 2) : std::to_string(sec);
        afterHour = false;
        break;
      case 'z':
        result += count >= 3 ? Number(msec, 3) : std::to_string(msec);
        afterHour = false;
        break;
      case '/':
        result.append(count, Settings.DateSeparator);
        break;
      case ':':
        result.append(count, Settings.TimeSeparator);
        break;
      default:
        result.append(count, c);
        break;
    }
    i += count;
  }
  return result;
}

// The dots of the default "dd.mm.yyyy" are plain characters to FormatDateTime; only a "/" in the
// format would follow DateSeparator.
std::string DateToStr(TDateTime DateTime, const TFormatSettings& Settings) {
  return FormatDateTime(Settings.ShortDateFormat, DateTime, Settings);
}

std::string TimeToStr(TDateTime DateTime, const TFormatSettings& Settings) {
  return FormatDateTime(Settings.LongTimeFormat, DateTime, Settings);
}

TDateTime StrToTime(const std::string& Text, const TFormatSettings& Settings) {
  int parts[3] = {0, 0, 0};
  int count = 0;
  size_t i = 0;
  bool dangling = false;  // a separator with no number after it
  auto skipBlanks = [&] {
    while (i < Text.size() && Text[i] == ' ') ++i;
  };
  skipBlanks();
  while (count < 3) {
    const size_t start = i;
    // At most four digits are taken per field, so value stays below 10000; a fifth digit stays
    // unread and fails the final check on i.
    int64_t value = 0;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9' && i - start < 4)
      value = value * 10 + (Text[i++] - '0');
    if (i == start) break;
    dangling = false;
    parts[count++] = static_cast<int>(value);
    skipBlanks();
    if (i < Text.size() && Text[i] == Settings.TimeSeparator && count < 3) {
      ++i;
      dangling = true;
      skipBlanks();
    } else {
      break;
    }
  }
  // "9:05" passes as 9, 5, 0. "9" has too few fields, "9:05:" ends on a separator, "9:05:07:"
  // leaves one unread and "24:00" is out of range, so these throw.
  if (count < 2 || dangling || i != Text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
    throw EConvertError("'" + Text + "' is not a valid time");
  return EncodeTime(parts[0], parts[1], parts[2], 0);
}

std::string DateTimeToStr(TDateTime DateTime, const TFormatSettings& Settings) {
  int hour = 0, min = 0, sec = 0, msec = 0;
  DecodeTime(DateTime, hour, min, sec, msec);
  std::string result = DateToStr(DateTime, Settings);
  // One millisecond past midnight is enough to show the time, though the default format prints it
  // as "0:00:00".
  if (hour != 0 || min != 0 || sec != 0 || msec != 0) result += " " + TimeToStr(DateTime, Settings);
  return result;
}

std::string FormatFixed(double Value, int Decimals, const TFormatSettings& Settings) {
  // fmt writes a point whatever the process locale is, so the loop below finds it: 1234.5 with 2
  // decimals becomes "1234,50".
  std::string s = fmt::format("{:.{}f}", Value, Decimals);
  for (char& c : s) {
    if (c == '.') c = Settings.DecimalSeparator;
  }
  return s;
}

std::string FloatToStr(double Value, const TFormatSettings& Settings) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  std::string s = fmt::format("{:.15G}", Value);
  // "1.5E+20" -> "1.5E20", "1E-05" -> "1E-5".
  const size_t e = s.find('E');
  if (e != std::string::npos) {
    std::string mantissa = s.substr(0, e);
    const char sign = s[e + 1];
    std::string exp = s.substr(e + 2);
    // Strips leading zeros, "05" to "5"; the min leaves one digit standing if there are only
    // zeros.
    exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
    s = mantissa + "E" + (sign == '-' ? "-" : "") + exp;
  }
  for (char& c : s) {
    if (c == '.') c = Settings.DecimalSeparator;
  }
  return s;
}
