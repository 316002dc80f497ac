/*
 * Raises the driver's error for a bad property value, pads data to a fixed width and reads a date
 * out of three characters.
 */
#include "foundation/untUtil.h"

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "platform/text/Utf8.h"

void InvalidProp(const std::string& PropertyName, const std::string& Why) {
  std::string text = GetRes("Неверное значение свойства %s.");
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, PropertyName);
  RaiseError(-9, Why.empty() ? text : text + " " + Why);
}

std::string GetStr2(const std::string& Data, int Len) {
  return AddFinalZeroByts(Data, Len);
}

TECRDate Str2EcrDate(const std::string& Text, int Position) {
  uint8_t bytes[3] = {0, 0, 0};
  int index = 0;  // 1-based character index
  size_t pos = 0;
  // Counts characters, not UTF-8 bytes: Position 2 of "ABCDE" gives 66, 67, 68; a text that ends
  // early leaves zeros.
  while (pos < Text.size()) {
    const char32_t cp = velkor::NextCodePoint(Text, pos);
    ++index;
    if (index >= Position && index < Position + 3) {
      bytes[index - Position] = static_cast<uint8_t>(cp & 0xFF);
    }
    if (index >= Position + 2) break;
  }
  TECRDate result;
  // A Position below 1 returns the default date, whatever bytes were gathered.
  if (Position >= 1) {
    result.Day = bytes[0];
    result.Month = bytes[1];
    result.Year = bytes[2];
  }
  return result;
}
