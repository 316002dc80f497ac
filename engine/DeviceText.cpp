// Caller text to and from the device code page chosen by CodePage.

#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"
#include "platform/text/Utf8.h"

namespace {

enum TCodePage : uint32_t {
  CODE_PAGE_DEFAULT = 0,
  CODE_PAGE_RUSSIAN = 1,
  CODE_PAGE_ARMENIAN_UNICODE = 2,
  CODE_PAGE_ARMENIAN_ANSI = 3,
  CODE_PAGE_KAZAKH_UNICODE = 4,
  CODE_PAGE_TURKMEN_UNICODE = 5,
};

// Each device byte as the character of the same code, the form the reading
// converters of the national code pages take.
std::string BytesAsChars(const std::string& Data) {
  std::string out;
  out.reserve(Data.size() * 2);
  for (char c : Data) velkor::AppendUtf8(out, static_cast<uint8_t>(c));
  return out;
}

}  // namespace

std::string TFiscalPrinter::StrToDevice(const std::string& Text) {
  switch (CodePage) {
    case CODE_PAGE_RUSSIAN:
      // CP1251 bytes whatever the system code page is.
      return AnsiToUnicode(UnicodeToAnsi(Text, 1251), CP_ACP);
    case CODE_PAGE_ARMENIAN_UNICODE:
      return UnicodeToArmenian(Text);
    case CODE_PAGE_ARMENIAN_ANSI:
      return AsciiToArmenian(Text);
    case CODE_PAGE_KAZAKH_UNICODE:
      return UnicodeToKazakh(Text);
    case CODE_PAGE_TURKMEN_UNICODE:
      return UnicodeToTurkmen(Text);
    default:
      return Text;
  }
}

std::string TFiscalPrinter::DeviceToStr(const std::string& Data) {
  switch (CodePage) {
    case CODE_PAGE_RUSSIAN:
      return AnsiToUnicode(Data, 1251);
    case CODE_PAGE_ARMENIAN_UNICODE:
      return ArmenianToUnicode(BytesAsChars(Data));
    case CODE_PAGE_ARMENIAN_ANSI:
      return ArmenianToAscii(BytesAsChars(Data));
    case CODE_PAGE_KAZAKH_UNICODE:
      return KazakhToUnicode(BytesAsChars(Data));
    case CODE_PAGE_TURKMEN_UNICODE:
      return TurkmenToUnicode(BytesAsChars(Data));
    default:
      return AnsiToUnicode(Data, CP_ACP);
  }
}

void TFiscalPrinter::CheckNoNul(const std::string& Text, const char* Property) {
  // The device would end the text at a NUL, or read the rest as the next
  // field; the FN would store the byte in a tag's text.
  if (Text.find('\0') != std::string::npos) InvalidProp(Property);
}

std::string TFiscalPrinter::GetPrintString() {
  // Every command that sends StringForPrinting as a name or as a receipt's
  // text takes it from here.
  CheckNoNul(StringForPrinting, "StringForPrinting");
  return StrToDevice(StringForPrinting);
}
