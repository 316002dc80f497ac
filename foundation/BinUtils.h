#pragma once
// Byte-level conversions of command and answer payloads: little-endian
// integers, packed BCD, hex and decimal text of byte strings, rounding of
// amounts and device dates and times. Byte strings are std::string holding
// raw bytes; positions inside them count from 1. Every routine is pure.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DriverTypes.h"

using TBytes = std::vector<uint8_t>;

// Integers inside byte strings, least significant byte first.
std::string IntToBin(int64_t Value, int Count);                      // Count 1..8, else empty
int64_t BinToInt(const std::string& Data, int Position, int Count);  // 0 out of range

uint8_t SwapByte(uint8_t B);  // bit order reversed
std::string SwapBytes(const std::string& Data);
void SetBit(uint8_t& B, int Bit);      // Bit taken modulo 32
void SetBitInt(int32_t& I, int Bit);   // Bit taken modulo 32
bool TestBit(int32_t Value, int Bit);  // Bit taken modulo 32
int32_t Min(int32_t A, int32_t B);

// Packed BCD.
int ByteBCDToInt(uint8_t B);
uint8_t IntToByteBCD(int N);
std::string Int64ToBCDStr(int64_t V);   // least significant pair first
std::string Int64ToBCDStr2(int64_t V);  // most significant pair first
int64_t BCDStrToInt2(const std::string& Data);

// Hex and decimal text of byte strings. Every hex dump takes its digits from
// one table of the 256 upper-case pairs: dumps run on every command.
const char* HexPair(uint8_t B);  // the two digits of B, not terminated
inline void AppendHex(std::string& Out, uint8_t B) {
  Out.append(HexPair(B), 2);
}
// Appends "01 A0 FF": the pairs separated by blanks.
void AppendSpacedHex(std::string& Out, std::string_view Data);
std::string StrToHex(const std::string& Data);   // "01 A0 FF"
std::string StrToHex2(const std::string& Data);  // "01A0FF"
std::string HexToStr(const std::string& Text);   // stops at the first bad group
// HexToStr's bytes into Data; false when a group that is not hexadecimal
// stopped the reading before the text's end.
bool TryHexToStr(const std::string& Text, std::string& Data);
std::string BytesToHex(const TBytes& Bytes);
TBytes HexToBytes(const std::string& Text);
std::string BytesToString(const TBytes& Bytes);
TBytes StringToBytes(const std::string& Data);
std::string StrToDec(const std::string& Data);  // "1;2;10"
std::string DecToStr(const std::string& Text);  // stops at the first bad number
std::string Int64ToStr(int64_t V);

// Rounding and amounts.
double ExRound(double Value, double Step);  // halves away from zero, with tolerance
// The test bench's rounding of typed amounts: as ExRound with a tolerance of
// 1e-5 and a threshold of 0.49999 steps.
double ExRoundLoose(double Value, double Step);
// ExRound(Value, 1) as a 64-bit integer; a value outside that range raises
// EConvertError.
int64_t Round2(double Value);
Currency DoubleToCurrency(double Value);  // 0 outside the 64-bit range
// Value times 10,000, ties to even; false (Result untouched) for a value
// whose scaled form does not fit 64 bits, and for a NaN.
bool TryDoubleToCurrency(double Value, Currency& Result);
inline double CurrencyToDouble(Currency Value) {
  return static_cast<double>(Value) / kCurrencyScale;
}

// Device dates and times; 0 when the bytes form no valid date or time.
TDateTime Str2Date(const std::string& Data, int Position);
TDateTime Str2DateBCD(const std::string& Data, int Position);
TDateTime Str2Time(const std::string& Data, int Position);
TDateTime Str2TimeBCD(const std::string& Data, int Position);
bool DoEncodeDate(int Year, int Month, int Day, TDateTime& DateTime);
bool DoEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& DateTime);

// Date-time arithmetic on TDateTime (days since 1899-12-30).
bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);
TDateTime EncodeDate(int Year, int Month, int Day);          // raises EConvertError when invalid
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);  // raises EConvertError when invalid
void DecodeDate(TDateTime DateTime, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime DateTime, int& Hour, int& Min, int& Sec, int& MSec);
TDateTime Now();   // local date and time, to the millisecond
TDateTime Date();  // local date, no time
