/*
 * Turns device lines into display text, in a form picked by number; a number without a form of its
 * own gives the line converted by AnsiText alone. The text and character forms collect printable
 * bytes in a run and convert that run just before they add a marker of their own, which keeps the
 * output in the order of the line.
 */
#include "engine/PrintBufferFilter.h"

#include <cstdint>

#include <fmt/format.h>

#include "engine/AnswerFields.h"
#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"

namespace {

std::string WithoutTrailingBlanks(std::string Text) {
  while (!Text.empty() && Text.back() == ' ') Text.pop_back();
  return Text;
}

using velkor::answer::AnsiText;

}  // namespace

std::string FilterStringText(const std::string& Line) {
  static const std::string kFiscalMark("\x0D\x0E\x0F", 3);
  std::string out;
  std::string bytes;  // device bytes not yet converted
  const auto flush = [&] {
    out += AnsiText(bytes);
    bytes.clear();
  };
  // Only the first mark becomes words. Without one, find gives npos, which i never reaches; the
  // bytes of a later mark fall to the default branch and vanish.
  const size_t mark = Line.find(kFiscalMark);
  for (size_t i = 0; i < Line.size(); ++i) {
    if (i == mark) {
      flush();
      out += GetRes("ФП");
      // Skips two bytes here, and the loop's own step takes the third.
      i += kFiscalMark.size() - 1;
      continue;
    }
    const auto b = static_cast<uint8_t>(Line[i]);
    if (b >= 0x20) {
      bytes += Line[i];
      continue;
    }
    flush();
    switch (b) {
      case 0x08:
        out += GetRes("Графика") + ": ";
        break;
      case 0x09:
        out += GetRes("Штрихкод") + ": ";
        break;
      case 0x0C:
        out += "-";
        break;
      case 0x10:
        out += "=";
        break;
      default:
        break;
    }
  }
  flush();
  return WithoutTrailingBlanks(out);
}

std::string FilterStringChar(const std::string& Line) {
  std::string out;
  std::string bytes;
  for (char c : Line) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20) {
      out += AnsiText(bytes);
      bytes.clear();
      // Byte 0Ah becomes "#0a "; at the end of the line its blank is trimmed.
      out += fmt::format("#{:02x} ", b);
    } else {
      bytes += c;
    }
  }
  out += AnsiText(bytes);
  return WithoutTrailingBlanks(out);
}

std::string FilterString(const std::string& Line, int Format) {
  switch (Format) {
    case 1:
      return FilterStringText(Line);
    case 2:
      return FilterStringChar(Line);
    default:
      return AnsiText(Line);
  }
}

std::string TrimReportString(const std::string& Line) {
  std::string s = Line.size() > 6 ? Line.substr(6) : std::string();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // Must precede the conversion: in CP1251 these two codes are letters.
  for (char& c : s) {
    if (c == '\xFE' || c == '\xFD') c = '=';
  }
  return AnsiText(Str866To1251(s));
}

std::string FilterReportString(const std::string& Line, int Format) {
  switch (Format) {
    case 1:
      return StrToHex(Line);
    case 2:
      return TrimReportString(Line);
    default:
      return AnsiText(Line);
  }
}
