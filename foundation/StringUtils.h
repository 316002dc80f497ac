#pragma once
// Fixed-width fields, amounts as text, separated lists and the CP866/CP1251
// byte tables. Byte strings are std::string holding raw bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/BinUtils.h"  // StrToHex and HexToStr, shared by both units
#include "foundation/DriverTypes.h"

// Fixed-width fields (lengths in bytes): cut to Len or padded to Len.
std::string AddLeadingZeros(const std::string& Data, int Len);   // "0" on the left
std::string AddFinalSpaces(const std::string& Data, int Len);    // blanks on the right
std::string AddFinalZeroByts(const std::string& Data, int Len);  // zero bytes on the right

// Parts of Data separated by any one character of Separators; Index from 1.
bool GetSubString(const std::string& Data, std::string& Part, int Index,
                  const std::string& Separators);
std::string GetString(const std::string& Data, int Index, const std::string& Separators);
// The part as a decimal integer; 0 when there is no such part, EConvertError
// when the part is not a number.
int64_t GetInteger(const std::string& Data, int Index, const std::string& Separators);

// The lines of a text: a line break is CR LF, LF or CR; a break at the end
// opens no further line (an empty text has none).
std::vector<std::string> SplitLines(const std::string& Text);
// The same lines as views into Text.
std::vector<std::string_view> SplitLineViews(std::string_view Text);

// A decimal 32-bit integer, an optional sign and the digits, nothing else;
// EConvertError "'<text>' is not a valid integer value" otherwise.
int32_t StrToInt(const std::string& Text);
// The same for a 64-bit integer.
int64_t StrToInt64(const std::string& Text);

std::string BoolToStr(bool B);  // "True" / "False"
bool IsDigit(char C);           // "0".."9", 8 and 12
std::string ConvertCharCodeString(const std::string& Text);

// Amounts with "." as separator whatever the locale.
// A finite number written with "." (an optional sign, digits, an exponent)
// and nothing else; false otherwise.
bool TryStrToFloat(std::string_view Text, double& Value);
std::string CurrencyToStr(Currency C);            // two decimals: "12.50"
Currency StrToCurrency(const std::string& Text);  // EConvertError when not a number
std::string DecimalToString(Currency C);          // shortest: "12.5", "3"

// CP866 <-> CP1251 byte tables; unmatched characters become "?".
uint8_t Char866To1251(uint8_t B);
std::string Str866To1251(const std::string& Data);
uint8_t Char1251To866(uint8_t B);
std::string Str1251To866(const std::string& Data);
