/*
 * Reads typed fields out of a raw answer payload held in a string. The date and time readers build
 * on Byte, so bytes missing at the end reach them as 0. The functions keep no state and can be
 * called in any order.
 */
#include "engine/AnswerFields.h"

#include "foundation/BinUtils.h"
#include "foundation/TextEncoding.h"

namespace velkor::answer {

uint8_t Byte(const std::string& Data, size_t Offset) {
  return Offset < Data.size() ? static_cast<uint8_t>(Data[Offset]) : 0;
}

int64_t LE(const std::string& Data, size_t Offset, int Count) {
  // BinToInt counts bytes from 1, hence the + 1 below.
  if (Offset >= Data.size()) return 0;
  return BinToInt(Data, static_cast<int>(Offset) + 1, Count);
}

std::string Bytes(const std::string& Data, size_t Offset, size_t Count) {
  // substr throws when Offset lies past the end, but cuts an overlong Count by itself.
  if (Offset >= Data.size()) return {};
  return Data.substr(Offset, Count);
}

std::string Rest(const std::string& Data, size_t Offset) {
  return Offset < Data.size() ? Data.substr(Offset) : std::string();
}

std::string UpToZero(const std::string& Data) {
  // Without a zero byte find gives npos, and the whole text is returned.
  return Data.substr(0, Data.find('\0'));
}

namespace {
bool IsBlank(char C) {
  // As signed chars, bytes from 0x80 up would be negative and pass for blanks, so letters of the
  // ANSI page would be trimmed.
  return static_cast<uint8_t>(C) <= 0x20;
}
}  // namespace

std::string Trimmed(const std::string& Text) {
  size_t b = 0, e = Text.size();
  while (b < e && IsBlank(Text[b])) ++b;
  while (e > b && IsBlank(Text[e - 1])) --e;
  return Text.substr(b, e - b);
}

std::string RightTrimmed(const std::string& Text) {
  size_t e = Text.size();
  while (e > 0 && IsBlank(Text[e - 1])) --e;
  return Text.substr(0, e);
}

std::string AnsiText(const std::string& Data) {
  return AnsiToUnicode(Data, CP_ACP);
}

std::string AnsiBytes(const std::string& Text) {
  return UnicodeToAnsi(Text, CP_ACP);
}

TDateTime FNDate(const std::string& Data, size_t Offset) {
  TDateTime result = 0;
  // Bytes 24, 3, 15 give 15 March 2024.
  if (DoEncodeDate(Byte(Data, Offset) + 2000, Byte(Data, Offset + 1), Byte(Data, Offset + 2),
                   result)) {
    return result;
  }
  DoEncodeDate(1970, 1, 1, result);
  return result;
}

TDateTime FNTime(const std::string& Data, size_t Offset, TDateTime Fallback) {
  TDateTime result = 0;
  if (DoEncodeTime(Byte(Data, Offset), Byte(Data, Offset + 1), 0, 0, result)) return result;
  return Fallback;
}

}  // namespace velkor::answer
