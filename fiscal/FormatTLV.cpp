/*
 * Turns numbers, money, times and text into the value bytes of TLV items and back. Fractional
 * values are first reduced to a mantissa and a count of decimals; the count becomes the first byte
 * and the mantissa follows as VLN. Format picks an encoder by kind, while the variants that take a
 * length are not reached from it. The functions share no state, so they can be called in any
 * order.
 */
#include "fiscal/FormatTLV.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/TextEncoding.h"

namespace {

constexpr double kUnixEpoch = 25569.0;  // 1970-01-01 as a date-time
constexpr double kSecondsPerDay = 86400.0;

[[noreturn]] void TooLarge() {
  RaiseError(kTLVErrorCode, kTooLargeData);
}

// Bytes the unsigned value needs, at least one.
int UnsignedSize(uint64_t Value) {
  // 256 gives 2, since 256 >> 8 is 1 and 256 >> 16 is 0. The bound is tested before the shift
  // because shifting 64 bits by 64 is undefined.
  int Size = 1;
  while (Size < 8 && (Value >> (8 * Size)) != 0) ++Size;
  return Size;
}

// Whether Value fits Size bytes, read back unsigned or as two's complement.
bool FitsBytes(int64_t Value, int Size) {
  if (Size >= 8) return true;
  const int Bits = 8 * Size;
  // One byte takes -128 to 255, so 200 and -56 both become C8h and the bytes alone do not tell
  // them apart.
  if (Value >= 0) return static_cast<uint64_t>(Value) >> Bits == 0;
  return Value >= -(int64_t{1} << (Bits - 1));
}

// Decimals (0..4) and mantissa of a currency value: the fewest decimals that
// keep it whole.
void SplitCurrency(Currency Value, int& Decimals, int64_t& Mantissa) {
  // Currency counts ten-thousandths: 12.5 arrives as 125000 and leaves as mantissa 125 with 1
  // decimal. Zero divides by ten without end, so the count of decimals stops the loop, at 0.
  Decimals = 4;
  Mantissa = Value;
  while (Decimals > 0 && Mantissa % 10 == 0) {
    Mantissa /= 10;
    --Decimals;
  }
}

// An FVLN value is the byte of decimals and at least one byte of mantissa. Up to 8 decimals are
// accepted, more than the encoders here write.
void CheckFVLN(const std::string& aData) {
  if (aData.size() < 2 || static_cast<uint8_t>(aData[0]) > 8) {
    RaiseError(kTLVErrorCode, kInvalidFVLNLength);
  }
}

}  // namespace

std::string TFormatTLV::Int2ValueTLV(int64_t aValue, int aSizeInBytes) {
  if (aSizeInBytes < 1 || aSizeInBytes > 8 || !FitsBytes(aValue, aSizeInBytes)) TooLarge();
  return IntToBin(aValue, aSizeInBytes);
}

std::string TFormatTLV::VLN2ValueTLV(int64_t aValue) {
  const int Size = aValue < 0 ? 8 : UnsignedSize(static_cast<uint64_t>(aValue));
  return IntToBin(aValue, Size);
}

std::string TFormatTLV::VLN2ValueTLVLen(int64_t aValue, int ALen) {
  // A negative value keeps all eight bytes of its two's complement.
  const int Needed = aValue < 0 ? 8 : (aValue == 0 ? 0 : UnsignedSize(aValue));
  // Zero needs no bytes here, so it is the one value a field without room can hold.
  if (ALen <= 0) {
    if (Needed > 0) TooLarge();
    return {};
  }
  if (ALen < Needed) TooLarge();
  // The padding goes after the most significant byte and leaves the value unchanged: 5 in three
  // bytes is 05 00 00.
  std::string Result = IntToBin(aValue, std::min(ALen, 8));
  Result.resize(static_cast<size_t>(ALen), '\0');
  return Result;
}

std::string TFormatTLV::FVLN2ValueTLV(Currency aValue) {
  int Decimals = 0;
  int64_t Mantissa = 0;
  SplitCurrency(aValue, Decimals, Mantissa);
  return static_cast<char>(Decimals) + VLN2ValueTLV(Mantissa);
}

std::string TFormatTLV::FVLN2ValueTLVLen(Currency aValue, int ALength) {
  if (ALength < 1) TooLarge();  // not even the byte of decimals fits
  int Decimals = 0;
  int64_t Mantissa = 0;
  SplitCurrency(aValue, Decimals, Mantissa);
  // The byte of decimals uses one byte of the length, so with ALength 1 only zero passes.
  return static_cast<char>(Decimals) + VLN2ValueTLVLen(Mantissa, ALength - 1);
}

void ParseDoubleValue(double Value, int64_t& Mantissa, int& Decimals) {
  // Beyond 2^63 the whole part has no 64-bit form.
  if (!std::isfinite(Value) || std::fabs(Value) >= 9223372036854775808.0) TooLarge();
  const bool Negative = Value < 0;
  const double Magnitude = std::fabs(Value);
  double WholePart = std::trunc(Magnitude);
  std::string Fraction = fmt::format("{:.6f}", ExRound(Magnitude - WholePart, 0.000001));
  // The fraction rounded up to a whole unit.
  if (Fraction[0] != '0') {
    // 3.9999997 has a fraction that rounds to "1.000000"; the unit is carried, giving 4 with no
    // decimals.
    WholePart += 1;
    Fraction = "0.000000";
  }
  // Skips "0."; once the trailing zeros are gone, -2.5 leaves the digit "5", hence Decimals 1 and
  // Mantissa -25.
  std::string Digits = Fraction.substr(2);
  while (!Digits.empty() && Digits.back() == '0') Digits.pop_back();
  Decimals = static_cast<int>(Digits.size());

  if (WholePart >= 9223372036854775808.0) TooLarge();
  // Built in unsigned arithmetic; a mantissa past 2^63 - 1 has no 64-bit form.
  uint64_t Result = static_cast<uint64_t>(WholePart);
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (char C : Digits) {
    const uint64_t Digit = static_cast<uint64_t>(C - '0');
    // Tested before the multiplication, because unsigned arithmetic would wrap silently instead of
    // failing.
    if (Result > (kMax - Digit) / 10) TooLarge();
    Result = Result * 10 + Digit;
  }
  Mantissa = Negative ? -static_cast<int64_t>(Result) : static_cast<int64_t>(Result);
}

std::string TFormatTLV::FVLND2ValueTLVLen(double aValue, int ALength) {
  if (ALength < 1) TooLarge();
  int64_t Mantissa = 0;
  int Decimals = 0;
  ParseDoubleValue(aValue, Mantissa, Decimals);
  return static_cast<char>(Decimals) + VLN2ValueTLVLen(Mantissa, ALength - 1);
}

std::string TFormatTLV::UnixTime2ValueTLV(TDateTime aValue) {
  // A fraction of a day seldom equals a whole second exactly in a double, so the count is rounded,
  // not truncated. The negated test below also refuses NaN.
  const double Seconds = std::nearbyint((aValue - kUnixEpoch) * kSecondsPerDay);
  // Read back as an unsigned 32-bit count: nothing before 1970 or after 2106.
  if (!(Seconds >= 0 && Seconds <= 4294967295.0)) TooLarge();
  return IntToBin(static_cast<int64_t>(Seconds), 4);
}

std::string TLVHeader(int64_t ATag, int64_t ALength) {
  if (ATag < 0 || ATag > 0xFFFF || ALength < 0 || ALength > 0xFFFF) TooLarge();
  return IntToBin(ATag, 2) + IntToBin(ALength, 2);
}

std::string WideStringToOemAnsiString(const std::string& Value) {
  return UnicodeToAnsi(Value, kSystemOemCodePage);
}

std::string TFormatTLV::ASCII2ValueTLV(const std::string& aValue) {
  if (aValue.empty()) return {};
  return WideStringToOemAnsiString(aValue);
}

int64_t TFormatTLV::ValueTLV2Int(const std::string& aData) {
  uint64_t Result = 0;
  // Bytes past the eighth are ignored and no bytes give 0. Shorter values are not sign-extended: a
  // single FFh reads as 255, and only eight bytes can give a negative number.
  const size_t Count = std::min<size_t>(aData.size(), 8);
  for (size_t i = 0; i < Count; ++i) {
    Result |= static_cast<uint64_t>(static_cast<uint8_t>(aData[i])) << (8 * i);
  }
  return static_cast<int64_t>(Result);
}

int64_t TFormatTLV::ValueTLV2VLN(const std::string& aData) {
  return ValueTLV2Int(aData);
}

Currency TFormatTLV::ValueTLV2FVLN(const std::string& aData) {
  CheckFVLN(aData);
  const int Decimals = static_cast<uint8_t>(aData[0]);
  int64_t Value = ValueTLV2Int(aData.substr(1));
  // m x 10,000 divided by ten d times, each step rounded half to even: the
  // first four steps only undo the scale.
  if (Decimals <= 4) {
    // Brings the mantissa to ten-thousandths: 125 with 1 decimal is multiplied by 1000 to 125000,
    // which is 12.5.
    int64_t Scale = 1;
    for (int i = Decimals; i < 4; ++i) Scale *= 10;
    Currency Result = 0;
    if (__builtin_mul_overflow(Value, Scale, &Result)) TooLarge();
    return Result;
  }
  // With 5 decimals, 25 becomes 2 and 35 becomes 4, as ties go to the even quotient. The sign
  // comes from Value because the quotient may already be 0, as for -6.
  for (int i = 4; i < Decimals; ++i) {
    int64_t Quotient = Value / 10;
    const int64_t Twice = 2 * std::abs(Value % 10);
    if (Twice > 10 || (Twice == 10 && Quotient % 2 != 0)) Quotient += Value < 0 ? -1 : 1;
    Value = Quotient;
  }
  return Value;
}

std::string TFormatTLV::ValueTLV2FVLNstr(const std::string& aData) {
  if (aData.empty()) return {};
  CheckFVLN(aData);
  const size_t Decimals = static_cast<uint8_t>(aData[0]);
  // Exact decimal text of m / 10^d, so that no mantissa loses digits.
  const int64_t Mantissa = ValueTLV2Int(aData.substr(1));
  // Negating the smallest 64-bit integer as signed would overflow; the unsigned complement gives
  // its magnitude, 2^63.
  const uint64_t Magnitude =
      Mantissa < 0 ? ~static_cast<uint64_t>(Mantissa) + 1 : static_cast<uint64_t>(Mantissa);
  std::string Digits = std::to_string(Magnitude);
  // Zeros in front guarantee a digit before the point: 5 with 2 decimals becomes "005", then
  // "0.05".
  if (Digits.size() <= Decimals) Digits.insert(0, Decimals + 1 - Digits.size(), '0');
  if (Decimals > 0) Digits.insert(Digits.size() - Decimals, 1, '.');
  return (Mantissa < 0 ? "-" : "") + Digits;
}

TDateTime TFormatTLV::ValueTLV2UnixTime(const std::string& aData) {
  if (aData.size() != 4) return 0;
  const auto Seconds = static_cast<uint32_t>(ValueTLV2Int(aData));
  return Seconds / kSecondsPerDay + kUnixEpoch;
}

std::string TFormatTLV::ValueTLV2ASCII(const std::string& aData) {
  // Without a zero byte, find gives npos and substr takes the whole value.
  return AnsiToUnicode(aData.substr(0, aData.find('\0')), kSystemOemCodePage);
}

std::string TFormatTLV::Format(TypeTLV AKind, const OleVariant& AValue) {
  // Integer kinds keep the range check of Int2ValueTLV: 300 as tlvByte raises instead of losing
  // its high byte.
  switch (AKind) {
    case tlvByte:
      return Int2ValueTLV(AValue.AsInt64(), 1);
    case tlvInt32:
      return Int2ValueTLV(AValue.AsInt64(), 4);
    case tlvInt16:
      return Int2ValueTLV(AValue.AsInt64(), 2);
    case tlvUnixTime:
      return UnixTime2ValueTLV(AValue.AsDate());
    case tlvVLN:
      return VLN2ValueTLV(AValue.AsInt64());
    case tlvFVLN:
      return FVLN2ValueTLV(AValue.AsCurrency());
    case tlvASCII:
      return ASCII2ValueTLV(AValue.AsString());
    case tlvSTLV:
    case tlvUnknown:
    default:
      return {};
  }
}

TypeTLV TFormatTLV::GetTypeTLV(int MsgId) {
  // Numbers outside this short list give tlvUnknown, for which Format returns no bytes.
  switch (MsgId) {
    case 7:
    case 1029:
    case 1047:
    case 1067:
    case 1068:
      return tlvSTLV;
    case 1014:
    case 1017:
    case 1019:
    case 1039:
      return tlvASCII;
    case 1015:
    case 1078:
      return tlvInt32;
    case 1022:
      return tlvByte;
    default:
      return tlvUnknown;
  }
}
