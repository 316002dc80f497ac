// Text lines in the standard, a chosen and the wide font, the document
// title, long texts cut into lines and texts printed aligned.

#include <fmt/format.h>

#include <string>

#include "engine/DocumentText.h"
#include "engine/FiscalPrinter.h"
#include "foundation/DriverTypes.h"
#include "foundation/TextEncoding.h"

namespace {

// Builds and sends the commands that print text, and splits longer text over several of them.
// PrintString picks one plain line or the wrapping loop; the wrapping and the aligned printing
// both measure the font first and then send their pieces through PrintStringWithFont. Text and
// font reach that method through the shared StringForPrinting and FontType, so both paths
// overwrite these and put back the text, while FontType keeps the last font used.
constexpr int kWrapAttempts = 5;
constexpr int kLineAttempts = 4;

// The text field of 17h, 2Fh and 12h: padded to MinLength and cut at
// 253 - HeaderLength on classic devices, only cut at Limit otherwise. A line
// goes with any code, 0 included (a font's test print shows them all): the
// device ends the line at a 0.
std::string LineText(TFiscalPrinter& P, int MinLength, int HeaderLength, int Limit) {
  std::string text = P.StrToDevice(P.StringForPrinting);
  if (P.GetPrinterModelRef().GetCapVazuRovo())
    text = velkor::FirstChars(text, static_cast<size_t>(Limit));
  else
    text = P.GetStr(text, MinLength, HeaderLength);
  return UnicodeToAnsi(text, CP_ACP);
}

}  // namespace

int32_t TFiscalPrinter::PrintString() {
  return WrapStrings ? PrintStringWithWrap() : DoPrintString();
}

int32_t TFiscalPrinter::DoPrintString() {
  return Guarded([&] {
    std::string head = Code(0x17) + FPassw() + Code(GetTapeType());
    // On classic devices 253 - 6 leaves 247 bytes for the text. The font command has one more
    // header byte, hence its 7 and its lower limit of 248.
    return Send(head + LineText(*this, 40, 6, 249));
  });
}

int32_t TFiscalPrinter::PrintStringWithFont() {
  return Guarded([&] {
    std::string head = Code(0x2F) + FPassw() + Code(GetTapeType()) + Code(GetFontType());
    return Send(head + LineText(*this, 40, 7, 248));
  });
}

int32_t TFiscalPrinter::PrintWideString() {
  return Guarded([&] {
    std::string head = Code(0x12) + FPassw() + Code(GetTapeType());
    return Send(head + LineText(*this, 20, 6, 249));
  });
}

int32_t TFiscalPrinter::PrintDocumentTitle() {
  std::string name = UnicodeToAnsi(StrToDevice(DocumentName), CP_ACP);
  // Fills with zeros or cuts to 30 bytes, so that the number after it starts at a fixed offset.
  name.resize(30, '\0');
  return Send(Code(0x18) + FPassw() + name + Int64ToECRS(static_cast<uint16_t>(DocumentNumber), 2));
}

// Zero means not yet read. The fallback 1 is cached too, so a failed table read is not repeated on
// the next call.
int32_t TFiscalPrinter::ReadDefaultFont() {
  if (FDefaultFont != 0) return FDefaultFont;
  if (FDeviceContext.Loaded && IsModelType2(FDeviceContext.ModelId)) {
    FDefaultFont = 1;
    return FDefaultFont;
  }
  try {
    FDefaultFont = ReadTableInt(8, 1, 23);
  } catch (...) {
    FDefaultFont = 1;
  }
  if (FDefaultFont == 0) FDefaultFont = 1;
  return FDefaultFont;
}

namespace {

// Characters per line of a font: the metrics read with the administrator's
// password; 40 when the device gives no character width.
int32_t MeasureFont(TFiscalPrinter& P, int32_t Font) {
  P.GetLogger().Debug("GetPrintStringWidth");
  P.FontType = Font;
  P.Check(P.GetFontMetricsAsAdmin());
  // Whole characters count: a print width of 580 and a character width of 12 give 48.
  return P.FCharWidth == 0 ? 40 : P.FPrintWidth / P.FCharWidth;
}

}  // namespace

int32_t TFiscalPrinter::GetFontMetricsAsAdmin() {
  const int32_t saved = FPassword;
  // Puts the password back on return and also when GetFontMetrics throws.
  struct TRestore {
    TFiscalPrinter& P;
    int32_t Password;
    ~TRestore() { P.FPassword = Password; }
  } restore{*this, saved};
  FPassword = SysAdminPassword;
  return GetFontMetrics();
}

int32_t TFiscalPrinter::GetPrintStringWidth() {
  if (FPrintStringWidth != 0) return FPrintStringWidth;
  FPrintStringWidth = MeasureFont(*this, ReadDefaultFont());
  return FPrintStringWidth;
}

int32_t TFiscalPrinter::GetPrintStringWidthFont(int32_t Font) {
  return MeasureFont(*this, Font);
}

int32_t TFiscalPrinter::PrintStringWithWrap() {
  // Declared before the guard, whose destructor still reads it through a reference.
  const std::string saved = StringForPrinting;
  struct TRestore {
    TFiscalPrinter& P;
    const std::string& Text;
    ~TRestore() { P.StringForPrinting = Text; }
  } restore{*this, saved};
  int32_t width = 0;
  try {
    width = GetPrintStringWidth();
  } catch (...) {
    return HandleException(std::current_exception());
  }
  GetLogger().Debug("PrintStringWithWrap");
  GetLogger().Debug(fmt::format("Print width: {}", width));
  // With a width of 0 the loop below would drop nothing and not end.
  if (width <= 0) width = 40;
  std::string rest = saved;
  int32_t r = 0;
  // The body runs at least once, so an empty text still prints a line. At width 48, 100 characters
  // go out as 48, 48 and 4.
  do {
    StringForPrinting = velkor::FirstChars(rest, static_cast<size_t>(width));
    for (int attempt = 1; attempt <= kWrapAttempts; ++attempt) {
      FontType = ReadDefaultFont();
      r = PrintStringWithFont();
      if (!velkor::IsBusy(r)) break;
      velkor::PauseMs(velkor::kBusyPauseMs);
    }
    // Also reached when the last attempt was still busy; the lines sent before stay printed.
    if (r != 0) return r;
    rest = velkor::DropChars(rest, static_cast<size_t>(width));
  } while (!rest.empty());
  return r;
}

void TFiscalPrinter::PrintLineWithFont(const std::string& Text, int32_t Font) {
  const std::string saved = StringForPrinting;
  StringForPrinting = Text;
  FontType = Font;
  for (int attempt = 1; attempt <= kLineAttempts; ++attempt) {
    if (!velkor::IsBusy(PrintStringWithFont())) break;
    velkor::PauseMs(velkor::kBusyPauseMs);
  }
  StringForPrinting = saved;
}

// At width 8, "Hello big world" prints as "Hello", "big" and "world": a full piece breaks after
// its last blank, and p advances by the characters taken, not by those shown.
void TFiscalPrinter::PrintStringWithAlign(const std::string& Text, int32_t Font,
                                          int32_t Alignment) {
  const int32_t w = GetPrintStringWidthFont(Font);
  if (w <= 0) return;
  const size_t width = static_cast<size_t>(w);
  const size_t length = velkor::CharCount(Text);
  size_t p = 0;  // characters consumed
  while (p < length) {
    std::string rest = velkor::DropChars(Text, p);
    std::string piece = velkor::FirstChars(rest, width);
    size_t pieceLength = velkor::CharCount(piece);
    // The last blank of a full piece, as a character position (1-based).
    size_t d = 0, i = 0;
    for (size_t at = 0; at < piece.size(); ++at) {
      // Skips UTF-8 continuation bytes, so that i counts characters as FirstChars and width do.
      if ((static_cast<unsigned char>(piece[at]) & 0xC0) == 0x80) continue;
      ++i;
      if (piece[at] == ' ') d = i;
    }
    // A piece without a blank is cut at the full width, and the last piece is printed whole.
    if (d > 0 && p + d < length && pieceLength == width) {
      piece = velkor::FirstChars(piece, d);
    } else {
      d = pieceLength;
    }
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    const size_t shown = velkor::CharCount(piece);
    const size_t gap = width > shown ? width - shown : 0;
    switch (Alignment) {
      case alLeft:
        PrintLineWithFont(piece, Font);
        break;
      case alRight:
        PrintLineWithFont(std::string(gap, ' ') + piece, Font);
        break;
      case alCenter:
        // An odd gap rounds down: 7 gives 3 blanks in front.
        PrintLineWithFont(std::string(gap / 2, ' ') + piece, Font);
        break;
      default:
        break;
    }
    p += d;
    // At width 5, "Hello world" breaks just before its blank; without this step the second line
    // would start with it.
    if (p < length && velkor::FirstChars(velkor::DropChars(Text, p), 1) == " ") ++p;
  }
}
