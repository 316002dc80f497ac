#pragma once
// What the pages share: their typed-in values kept in the registry between
// runs, the checks of typed-in fields, and the bit and yes/no texts.

#include <cstdint>
#include <string>

#include "foundation/DriverTypes.h"

class QWidget;
class TRegistry;

// Controls of this tag (and all inside them) show live device state: never
// stored, never restored.
inline constexpr int kNotStoredTag = 1000;

namespace untTestUtils {

// One value per input control under Parent, named Prefix + "." + the names
// of the controls on the way down ("fmMain.pnlMain.pnlSite..."). Reg is open
// on the key; saving writes them all in one transaction.
void SaveFormControls(const std::string& Prefix, QWidget* Parent, TRegistry& Reg);
void LoadFormControls(const std::string& Prefix, QWidget* Parent, TRegistry& Reg);

// Raises when the value is longer than 1024 characters:
// Некорректное значение в поле "<FieldName>".
void CheckFieldLength(const std::string& Value, const std::string& FieldName);
// Raises Некорректное значение в поле "<FieldName>".
[[noreturn]] void RaiseFieldError(const std::string& FieldName);
// A decimal integer (an optional sign, the digits) of 0 to 4294967295; a
// whole number outside that range raises RaiseFieldError, a text that is no
// integer EConvertError "'<text>' is not a valid integer value".
uint32_t StrToUInt32(const std::string& Text, const std::string& FieldName);
// A number typed with "," or "." and blanks; raises with the field's name
// for anything else: Некорректное значение в поле\r\n"<FieldName>".
double StrToNumber(const std::string& Text, const std::string& FieldName);
// An amount so typed, rounded to kopecks; raises as StrToNumber, and above
// 10995116277.
Currency StrToAmount(const std::string& Text, const std::string& FieldName);
std::string BytesToHexStr(const std::string& Bytes, bool Blank);
std::string EmptyToNotSet(const std::string& Text);
std::string EmptyToNotEntered(const std::string& Text);
// Raw bytes (dot rows, lines) as the driver's LineData takes them: one
// character a byte through the system's ANSI code page.
std::string BytesToLineData(const std::string& Bytes);
// "0x%.2X " and the 16 characters whose ANSI codes are Row * 16 … Row * 16 +
// 15, code 0 included (the code-page sample lines).
std::string CodePageLine(int Row);
bool IsBitSet(uint32_t Value, int Bit);
std::string BitToYesNo(uint32_t Value, int Bit);

}  // namespace untTestUtils
