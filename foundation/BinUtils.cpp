/*
 * Converts between the raw bytes of device payloads and numbers, text, amounts and dates. Integer
 * and BCD routines work on unsigned values, so that shifts and wrap-around stay defined for
 * negative input. Hex dumps share one table built at compile time, and both hex readers rest on
 * TryHexToStr. Dates and times pass through DoEncodeDate and DoEncodeTime, which check the ranges;
 * the wrappers around them turn a refusal into 0 or into EConvertError. Decoding goes the other
 * way through ToTimeStamp, which rounds to whole milliseconds once for both the date and the time.
 */
#include "foundation/BinUtils.h"

#include <sys/time.h>

#include <array>
#include <cmath>
#include <ctime>
#include <limits>

#include "foundation/DriverError.h"
#include "platform/text/Calendar.h"

namespace {

// "000102...FF": the pair of byte B at 2 * B.
constexpr auto kHexPairs = [] {
  constexpr char digits[] = "0123456789ABCDEF";
  std::array<char, 512> pairs{};
  // The upper four bits choose the first digit: byte 0xA0 puts 'A' at index 320 and '0' at 321.
  for (size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = digits[b >> 4];
    pairs[2 * b + 1] = digits[b & 0x0F];
  }
  return pairs;
}();
constexpr int64_t kMSecsPerDay = 86400000;

// Accepts both letter cases. Value stays untouched when the result is false.
bool HexValue(char C, int& Value) {
  if (C >= '0' && C <= '9') {
    Value = C - '0';
  } else if (C >= 'a' && C <= 'f') {
    Value = C - 'a' + 10;
  } else if (C >= 'A' && C <= 'F') {
    Value = C - 'A' + 10;
  } else {
    return false;
  }
  return true;
}

// A group of hex digits as a number; false when it is not one.
bool ParseHexGroup(const std::string& Group, uint8_t& Byte) {
  if (Group.empty()) return false;
  unsigned value = 0;
  for (char c : Group) {
    int digit = 0;
    if (!HexValue(c, digit)) return false;
    value = (value << 4) | static_cast<unsigned>(digit);
  }
  // TryHexToStr passes one or two digits, so the mask loses nothing there; a longer group would
  // keep its last two digits.
  Byte = static_cast<uint8_t>(value & 0xFF);
  return true;
}

std::string TrimBlanks(const std::string& S) {
  // Blanks alone are trimmed. A tab or line break stays in the group and makes it fail as
  // hexadecimal.
  size_t b = S.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = S.find_last_not_of(' ');
  return S.substr(b, e - b + 1);
}

// Three bytes at the 1-based Position, or false when they are not all there.
bool ThreeBytes(const std::string& Data, int Position, int& A, int& B, int& C, bool Bcd) {
  // The last byte used has the zero-based index Position + 1, so Position 1 needs a size of at
  // least 3.
  if (Position < 1 || static_cast<size_t>(Position) + 2 > Data.size()) return false;
  auto get = [&](size_t i) {
    const uint8_t b = static_cast<uint8_t>(Data[i]);
    return Bcd ? ByteBCDToInt(b) : static_cast<int>(b);
  };
  A = get(Position - 1);
  B = get(Position);
  C = get(Position + 1);
  return true;
}

}  // namespace

std::string IntToBin(int64_t Value, int Count) {
  if (Count < 1 || Count > 8) return {};
  std::string result(static_cast<size_t>(Count), '\0');
  const uint64_t v = static_cast<uint64_t>(Value);
  // Bytes above Count are dropped without an error: 70000 (0x11170) in two bytes gives 70 11. A
  // negative value gives its two's complement, so -1 gives FF FF.
  for (int i = 0; i < Count; ++i) result[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return result;
}

int64_t BinToInt(const std::string& Data, int Position, int Count) {
  if (Position < 1 || Count < 1 || Count > 8) return 0;
  const size_t start = static_cast<size_t>(Position) - 1;
  // The field is read whole or not at all. Comparing with the bytes left after start avoids a sum
  // that could overflow.
  if (start >= Data.size() || static_cast<size_t>(Count) > Data.size() - start) return 0;
  uint64_t v = 0;
  for (int i = 0; i < Count; ++i) {
    // The cast to uint8_t stops a byte of 0x80 or more from spreading its sign over the higher
    // bits. Fewer than eight bytes therefore never give a negative result: FF FF is 65535.
    v |= static_cast<uint64_t>(static_cast<uint8_t>(Data[start + i])) << (8 * i);
  }
  return static_cast<int64_t>(v);
}

uint8_t SwapByte(uint8_t B) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    // Bit i moves to bit 7 - i: 0x12 (00010010) becomes 0x48 (01001000).
    if (B & (1u << i)) r |= static_cast<uint8_t>(0x80u >> i);
  }
  return r;
}

std::string SwapBytes(const std::string& Data) {
  std::string result(Data);
  for (char& c : result) c = static_cast<char>(SwapByte(static_cast<uint8_t>(c)));
  return result;
}

void SetBit(uint8_t& B, int Bit) {
  const unsigned n = static_cast<unsigned>(Bit) % 32;
  // After the modulo, bits 8 to 31 have no place in a byte and leave it unchanged, while bit 33
  // sets bit 1.
  if (n < 8) B = static_cast<uint8_t>(B | (1u << n));
}

void SetBitInt(int32_t& I, int Bit) {
  const unsigned n = static_cast<unsigned>(Bit) % 32;
  // The work is done unsigned because bit 31 is the sign bit of I.
  I = static_cast<int32_t>(static_cast<uint32_t>(I) | (1u << n));
}

bool TestBit(int32_t Value, int Bit) {
  const unsigned n = static_cast<unsigned>(Bit) % 32;
  return (static_cast<uint32_t>(Value) >> n) & 1u;
}

int32_t Min(int32_t A, int32_t B) {
  return A < B ? A : B;
}

int ByteBCDToInt(uint8_t B) {
  // The digits are not checked: 0x12 gives 12, but 0x1F gives 10 + 15 = 25.
  return (B >> 4) * 10 + (B & 0x0F);
}

uint8_t IntToByteBCD(int N) {
  // Keeps the last two decimal digits and drops the sign: 123 gives 0x23 and -45 gives 0x45.
  int n = N % 100;
  if (n < 0) n = -n;
  return static_cast<uint8_t>(((n / 10) << 4) | (n % 10));
}

std::string Int64ToBCDStr(int64_t V) {
  // Negative values are taken by their magnitude: BCD has no sign.
  uint64_t v = V < 0 ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
  std::string result;
  // The body runs at least once, so 0 gives one zero byte and not an empty string. 12345 gives 45
  // 23 01.
  do {
    const unsigned pair = static_cast<unsigned>(v % 100);
    result += static_cast<char>(((pair / 10) << 4) | (pair % 10));
    v /= 100;
  } while (v != 0);
  return result;
}

std::string Int64ToBCDStr2(int64_t V) {
  std::string s = Int64ToBCDStr(V);
  // Reverses whole bytes, not digits, so 12345 becomes 01 23 45.
  return std::string(s.rbegin(), s.rend());
}

int64_t BCDStrToInt2(const std::string& Data) {
  uint64_t v = 0;
  // Each byte adds two decimal digits: 01 23 45 gives 1, then 123, then 12345. Input too long for
  // 64 bits wraps around without an error.
  for (char c : Data) v = v * 100 + static_cast<uint64_t>(ByteBCDToInt(static_cast<uint8_t>(c)));
  return static_cast<int64_t>(v);
}

const char* HexPair(uint8_t B) {
  return kHexPairs.data() + 2 * B;
}

void AppendSpacedHex(std::string& Out, std::string_view Data) {
  // For empty data the size computed below would come out one short of the old length and cut the
  // last character of Out.
  if (Data.empty()) return;
  const size_t at = Out.size();
  // n bytes take 3n - 1 characters, so three bytes take 8. The resize already writes the blanks,
  // and the loop sets just the digits between them.
  Out.resize(at + Data.size() * 3 - 1, ' ');
  char* out = Out.data() + at;
  for (char c : Data) {
    const char* pair = kHexPairs.data() + 2 * static_cast<uint8_t>(c);
    out[0] = pair[0];
    out[1] = pair[1];
    out += 3;
  }
}

std::string StrToHex(const std::string& Data) {
  std::string result;
  AppendSpacedHex(result, Data);
  return result;
}

std::string StrToHex2(const std::string& Data) {
  std::string result;
  result.reserve(Data.size() * 2);
  for (char c : Data) AppendHex(result, static_cast<uint8_t>(c));
  return result;
}

bool TryHexToStr(const std::string& Text, std::string& Data) {
  Data.clear();
  std::string group;
  for (char c : Text) {
    group = TrimBlanks(group + c);
    // A group ends at two digits or at a blank after one digit, so "01A0", "01 A0" and "1 A0" all
    // give 01 A0. Extra blanks are trimmed away and leave the group empty.
    if (group.size() == 2 || (c == ' ' && !group.empty())) {
      uint8_t b = 0;
      // Data keeps the bytes read before the bad group: "01 ZZ" returns false with 01 in Data.
      // HexToStr relies on this.
      if (!ParseHexGroup(group, b)) return false;
      Data += static_cast<char>(b);
      group.clear();
    }
  }
  // A single digit may be left at the end of the text: "123" gives 12 03.
  uint8_t b = 0;
  if (group.empty()) return true;
  if (!ParseHexGroup(group, b)) return false;
  Data += static_cast<char>(b);
  return true;
}

std::string HexToStr(const std::string& Text) {
  std::string result;
  // The success flag is ignored on purpose of the contract: callers that must notice bad text use
  // TryHexToStr.
  TryHexToStr(Text, result);
  return result;
}

std::string BytesToHex(const TBytes& Bytes) {
  return StrToHex(BytesToString(Bytes));
}

TBytes HexToBytes(const std::string& Text) {
  return StringToBytes(HexToStr(Text));
}

std::string BytesToString(const TBytes& Bytes) {
  return std::string(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

TBytes StringToBytes(const std::string& Data) {
  return TBytes(Data.begin(), Data.end());
}

std::string StrToDec(const std::string& Data) {
  std::string result;
  for (size_t i = 0; i < Data.size(); ++i) {
    if (i > 0) result += ';';
    result += std::to_string(static_cast<uint8_t>(Data[i]));
  }
  return result;
}

std::string DecToStr(const std::string& Text) {
  std::string result;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find(';', start);
    if (end == std::string::npos) end = Text.size();
    const std::string item = Text.substr(start, end - start);
    // A decimal integer, optionally signed; anything else ends the list.
    size_t i = 0;
    bool negative = false;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) negative = item[i++] == '-';
    // Ends the list at an empty item, a lone sign or more than 18 digits. Eighteen digits stay
    // below 10^18, so the sum below cannot overflow 64 bits.
    if (i == item.size() || item.size() - i > 18) return result;
    int64_t v = 0;
    for (; i < item.size(); ++i) {
      if (item[i] < '0' || item[i] > '9') return result;
      v = v * 10 + (item[i] - '0');
    }
    if (negative) v = -v;
    // Keeps the low eight bits: "300" gives 2C and "-1" gives FF.
    result += static_cast<char>(static_cast<uint8_t>(v & 0xFF));
    // A semicolon at the very end leaves start at the text's size, so "1;" is read as one number.
    start = end + 1;
  }
  return result;
}

std::string Int64ToStr(int64_t V) {
  return std::to_string(V);
}

namespace {

// Splits Value into whole steps q and a remainder, and adds one step when the remainder exceeds
// Half. Half lies slightly under 0.5 because decimal halves are often inexact in binary: 1.005 in
// steps of 0.01 is about 100.49999999999999 steps and still becomes 1.01. Eps is in units of
// Value, whereas Half is in steps.
double RoundToStep(double Value, double Step, double Eps, double Half) {
  // A step of zero (or a value that is not a number) leaves nothing to round to.
  if (Step == 0 || !std::isfinite(Value) || !std::isfinite(Step)) return Value;
  if (Value >= 0) {
    const double q = std::trunc((Value + Eps) / Step);
    const double d = std::fabs(Value / Step - q) > Half ? 1 : 0;
    return (q + d) * Step;
  }
  // Mirrors the positive case, so halves move away from zero: -2.5 in steps of 1 has q = -2 and d
  // = 1 and gives -3.
  const double q = std::trunc((Value - Eps) / Step);
  const double d = std::fabs(Value / Step - q) > Half ? 1 : 0;
  return (q - d) * Step;
}

}  // namespace

double ExRound(double Value, double Step) {
  return RoundToStep(Value, Step, 1e-8, 0.5 - 1e-8);
}

double ExRoundLoose(double Value, double Step) {
  // The wider tolerance changes results near a half: 2.499995 in steps of 1 gives 3 here but 2
  // with ExRound.
  return RoundToStep(Value, Step, 1e-5, 0.49999);
}

int64_t Round2(double Value) {
  // ExRound returns infinities and NaN unchanged, and the range test below then turns them into
  // the exception.
  const double r = std::trunc(ExRound(Value, 1));
  // 2^63 is the first double past the range; a NaN fails both tests.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
    throw EConvertError("Invalid floating point operation");
  }
  return static_cast<int64_t>(r);
}

bool TryDoubleToCurrency(double Value, Currency& Result) {
  // nearbyint follows the current rounding mode, by default ties to even: 0.03125 scales to 312.5
  // and becomes 312. The conversion to an integer must wait for the range test, as it is undefined
  // for a value that does not fit.
  const double scaled = std::nearbyint(Value * 10000.0);
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return false;
  Result = static_cast<Currency>(scaled);
  return true;
}

Currency DoubleToCurrency(double Value) {
  Currency result = 0;
  // A failed conversion looks the same as a real zero; callers that must tell them apart use
  // TryDoubleToCurrency.
  return TryDoubleToCurrency(Value, result) ? result : 0;
}

TDateTime Str2Date(const std::string& Data, int Position) {
  int d = 0, m = 0, y = 0;
  TDateTime result = 0;
  if (!ThreeBytes(Data, Position, d, m, y, false)) return 0;
  // The bytes are day, month and a year counted from 2000: 02 01 18 in hex is 2 January 2024.
  return DoEncodeDate(y + 2000, m, d, result) ? result : 0;
}

TDateTime Str2DateBCD(const std::string& Data, int Position) {
  int d = 0, m = 0, y = 0;
  TDateTime result = 0;
  if (!ThreeBytes(Data, Position, d, m, y, true)) return 0;
  // Differs from Str2Date in the packed digits: the same day is 02 01 24 here.
  return DoEncodeDate(y + 2000, m, d, result) ? result : 0;
}

TDateTime Str2Time(const std::string& Data, int Position) {
  int h = 0, n = 0, s = 0;
  TDateTime result = 0;
  if (!ThreeBytes(Data, Position, h, n, s, false)) return 0;
  // Midnight is also 0, so the result alone does not separate it from invalid bytes.
  return DoEncodeTime(h, n, s, 0, result) ? result : 0;
}

TDateTime Str2TimeBCD(const std::string& Data, int Position) {
  int h = 0, n = 0, s = 0;
  TDateTime result = 0;
  if (!ThreeBytes(Data, Position, h, n, s, true)) return 0;
  return DoEncodeTime(h, n, s, 0, result) ? result : 0;
}

bool IsLeapYear(int Year) {
  return velkor::calendar::IsLeapYear(Year);
}

int DaysInMonth(int Year, int Month) {
  return velkor::calendar::DaysInMonth(Year, Month);
}

bool DoEncodeDate(int Year, int Month, int Day, TDateTime& DateTime) {
  // The month is checked before it reaches DaysInMonth. DateTime is written after both checks, so
  // a refusal leaves it as it was.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12) return false;
  if (Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  DateTime = static_cast<double>(velkor::calendar::DayNumber(Year, Month, Day) -
                                 velkor::calendar::kDateEpoch);
  return true;
}

bool DoEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& DateTime) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 ||
      MSec > 999) {
    return false;
  }
  // A time is a fraction of a day: 06:00 is 21600000 / 86400000 = 0.25. Adding it to a whole-day
  // date gives the combined TDateTime.
  DateTime = (Hour * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime result = 0;
  if (!DoEncodeDate(Year, Month, Day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime result = 0;
  if (!DoEncodeTime(Hour, Min, Sec, MSec, result)) {
    throw EConvertError("Invalid argument to time encode");
  }
  return result;
}

namespace {

// A date-time split into whole days since 0001-01-01 and milliseconds of the day.
void ToTimeStamp(TDateTime DateTime, int64_t& Days, int64_t& MSecs) {
  // Infinities, NaN and values far past the year 9999 become 0, which keeps the integer
  // conversions below defined.
  if (!std::isfinite(DateTime) || std::fabs(DateTime) > 3.0e6) DateTime = 0;
  double whole = std::trunc(DateTime);
  // The fraction counts forward from midnight even for negative values: -1.25 is day -1 at 06:00,
  // not 18:00 of the day before. Rounding is needed because most times have no exact binary
  // fraction.
  MSecs = static_cast<int64_t>(std::llround(std::fabs(DateTime - whole) * kMSecsPerDay));
  if (MSecs >= kMSecsPerDay) {  // rounding reached the next day
    MSecs -= kMSecsPerDay;
    // The day moves away from zero, the direction in which the magnitude was rounded. Without the
    // carry DecodeTime would report hour 24.
    whole += DateTime < 0 ? -1 : 1;
  }
  Days = static_cast<int64_t>(whole) + velkor::calendar::kDateEpoch;
}

}  // namespace

void DecodeDate(TDateTime DateTime, int& Year, int& Month, int& Day) {
  int64_t days = 0, msecs = 0;
  ToTimeStamp(DateTime, days, msecs);
  // Day numbers start at 1 for 0001-01-01; earlier dates come back as all zeros.
  if (days <= 0) {
    Year = Month = Day = 0;
    return;
  }
  velkor::calendar::DateOfDayNumber(days, Year, Month, Day);
}

void DecodeTime(TDateTime DateTime, int& Hour, int& Min, int& Sec, int& MSec) {
  int64_t days = 0, msecs = 0;
  // The same rounding as in DecodeDate keeps the two in step: a moment just under midnight that
  // rounds up gives 00:00 here and the next day there.
  ToTimeStamp(DateTime, days, msecs);
  Hour = static_cast<int>(msecs / 3600000);
  Min = static_cast<int>(msecs / 60000 % 60);
  Sec = static_cast<int>(msecs / 1000 % 60);
  MSec = static_cast<int>(msecs % 1000);
}

TDateTime Now() {
  timeval tv{};
  // Date and time come from one clock reading, so they cannot fall on different sides of midnight.
  gettimeofday(&tv, nullptr);
  tm local{};
  const time_t secs = tv.tv_sec;
  localtime_r(&secs, &local);
  TDateTime date = 0, time = 0;
  DoEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // tm_sec may be 60 in a leap second, which DoEncodeTime refuses; without the cap the time would
  // stay 0, that is midnight.
  DoEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
               static_cast<int>(tv.tv_usec / 1000), time);
  return date + time;
}

TDateTime Date() {
  return std::trunc(Now());
}

TDateTime ECRDateTimeToDateTime(const TECRDateTime& Value) {
  TDateTime date = 0, time = 0;
  // An invalid date or time makes the whole result 0, so a valid date is not returned with a false
  // midnight.
  if (!DoEncodeDate(Value.Year + 2000, Value.Month, Value.Day, date)) return 0;
  if (!DoEncodeTime(Value.Hour, Value.Min, Value.Sec, 0, time)) return 0;
  return date + time;
}
