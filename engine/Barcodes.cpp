// One-dimensional barcodes: drawn by the device (EAN-13, its own types),
// rendered by the driver into one dot line, or drawn by the driver as a
// picture loaded into the graphics memory; the barcode's text beside it.

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "engine/Code128.h"
#include "engine/DocumentText.h"
#include "engine/FiscalPrinter.h"
#include "foundation/LangUtils.h"
#include "foundation/Picture.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"
#include "foundation/untUtil.h"

namespace {

// Dots of a line of the classic graphics memory, and of the 512 memory's
// lines in its buffers 0 and 1.
constexpr int kGraphicsWidth = 320;
// In bytes a line is 40 here and 64 in the longer buffer: 320 and 512 dots.
constexpr int k512ShortLineDots = 40 * 8;
constexpr int k512LineDots = 64 * 8;
constexpr int kBarcodeLinePauseMs = 700;

// Width in dots of the black part of a picture: the drawn symbol's width.
int DrawnSymbolWidth(const TPicture& Picture) {
  // The starting values are crossed on purpose: if no dot is black, right stays below left and the
  // width is 0. Black from column 10 to column 109 gives 100.
  int left = Picture.Width(), right = -1;
  for (int y = 0; y < Picture.Height(); ++y)
    for (int x = 0; x < Picture.Width(); ++x)
      if (Picture.IsBlack(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right < left ? 0 : right - left + 1;
}

// Null until a drawing procedure is set; LoadBarcodeGraph then reports that drawing is not
// supported. Being atomic, it can be set and read from different threads without a data race.
std::atomic<TDraw2DBarcodeProc> Draw2DBarcodeProc{nullptr};

}  // namespace

TDraw2DBarcodeProc GetDraw2DBarcodeProc() {
  return Draw2DBarcodeProc;
}

void SetDraw2DBarcodeProc(TDraw2DBarcodeProc Proc) {
  Draw2DBarcodeProc = Proc;
}

TBarcodeRender& TFiscalPrinter::GetBarcodeRender() {
  // Created at the first use and kept, so the type, bar width and alignment set through the
  // properties last from one print to the next.
  if (!FBarcodeRender) FBarcodeRender = std::make_unique<TBarcodeRender>();
  return *FBarcodeRender;
}

int32_t TFiscalPrinter::Get_BarcodeType() {
  return GetBarcodeRender().BarcodeType;
}
void TFiscalPrinter::Set_BarcodeType(int32_t Value) {
  // Only the low byte is kept: 256 is stored as 0.
  GetBarcodeRender().BarcodeType = static_cast<TBarcodeType>(static_cast<uint8_t>(Value));
}
int32_t TFiscalPrinter::Get_BarWidth() {
  return GetBarcodeRender().BarWidth;
}
void TFiscalPrinter::Set_BarWidth(int32_t Value) {
  GetBarcodeRender().BarWidth = Value;
}
int32_t TFiscalPrinter::Get_BarcodeAlignment() {
  return static_cast<int32_t>(GetBarcodeRender().BarcodeAlignment);
}
void TFiscalPrinter::Set_BarcodeAlignment(int32_t Value) {
  GetBarcodeRender().BarcodeAlignment = static_cast<TBarcodeAlignment>(Value);
}
std::string TFiscalPrinter::GetBarcodeTypes() {
  return TBarcodeRender::GetBarcodeTypes();
}
std::string TFiscalPrinter::GetBarcodeAlignments() {
  return GetRes("По центру\r\nВлево\r\nВправо");
}

int32_t TFiscalPrinter::PrintBarCode() {
  // A full 13-digit code loses its last digit, the check digit, here. Twelve digits are at most
  // 999999999999, which fits both stoll and the 5 bytes sent.
  const std::string digits = velkor::FirstChars(BarCode, 12);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
    return InvalidParam("Barcode");
  const int64_t number = std::stoll(digits);
  return Guarded([&] { return Send(Code(0xC2) + FPassw() + Int64ToECRS(number, 5)); });
}

int32_t TFiscalPrinter::PrintBarcodeUsingPrinter() {
  return Guarded([&] {
    TBarcodeRender& render = GetBarcodeRender();
    // The values go out as single bytes, so they are checked before the casts below, which would
    // silently drop the higher bits.
    CheckIntProp(LineNumber, 0, 255, "LineNumber");
    CheckIntProp(render.BarWidth, 0, 255, "BarWidth");
    CheckIntProp(HRIPosition, 0, 255, "HRIPosition");
    CheckIntProp(FontType, 0, 255, "FontType");
    CheckIntProp(render.BarcodeType, 0, 255, "BarcodeType");
    if (BarCode.empty()) InvalidProp("Barcode");
    // The limit of 48 counts characters, so the text is cut before it is converted; cutting the
    // UTF-8 bytes could split a letter.
    const std::string text = UnicodeToAnsi(velkor::FirstChars(BarCode, 48), CP_ACP);
    return Send(Code(0xCB) + FPassw() + Code(static_cast<uint8_t>(LineNumber)) +
                Code(static_cast<uint8_t>(render.BarWidth)) +
                Code(static_cast<uint8_t>(HRIPosition)) + Code(static_cast<uint8_t>(FontType)) +
                Code(static_cast<uint8_t>(render.BarcodeType)) + text);
  });
}

int32_t TFiscalPrinter::PrintBarcodeLine() {
  return Guarded([&] {
    // The font is fixed before its metrics are read, because the text beside the barcode is
    // positioned by the character width of this font.
    FontType = 1;
    int32_t r = GetFontMetricsAsAdmin();
    if (r != 0) return r;
    TBarcodeRender& render = GetBarcodeRender();
    render.Data = BarCode;
    // The model gives the line width in bytes of eight dots each.
    render.PrintWidth = GetPrinterModel().GetMaxLineWidth() * 8;
    // Raises when the symbol is wider than the line, so nothing has been printed by then. The
    // width and the dot line read below are set by this call.
    render.CreateBarcode();
    const int32_t printWidth = FPrintWidth, charWidth = FCharWidth;
    const int32_t barcodeWidth = render.GetBarcodeWidth();
    // PrintBarcodeText is 1 for text below, 2 for text above and 3 for both; with other values no
    // text is printed.
    if (PrintBarcodeText == 2 || PrintBarcodeText == 3) {
      r = PrintBCText(printWidth, printWidth, charWidth, barcodeWidth);
      if (r != 0) return r;
    }
    LineData = render.GetBarcodeLine();
    r = PrintLine();
    if (r != 0) return r;
    // Gives the device time to print the dot line before the next command.
    velkor::PauseMs(kBarcodeLinePauseMs);
    if (PrintBarcodeText == 1 || PrintBarcodeText == 3)
      r = PrintBCText(printWidth, printWidth, charWidth, barcodeWidth);
    return r;
  });
}

int32_t TFiscalPrinter::PrintBarcodeGraph() {
  return Guarded([&] {
    GetLogger().Debug("PrintBarcodeGraph");
    GetLogger().Debug("QR Loaded");
    if (FontType < 1) FontType = 1;
    int32_t r = GetFontMetricsAsAdmin();
    if (r != 0) return r;
    // Copied before LoadBarcodeGraph, which on a 512 model overwrites FPrintWidth with the
    // graphics width, while the text needs the width that came with the font metrics.
    const int32_t printWidth = FPrintWidth, charWidth = FCharWidth;
    // Chosen before loading, since LoadBarcodeGraph takes the line length from it: 512 dots for
    // buffer 1 on a 512 model.
    GraphBufferType = 1;
    TPrinterModel& model = GetPrinterModel();
    // How far printing is displaced from loading: a first draw line of 1 gives 0, of 3 gives 2.
    const int32_t printShift = model.GetFirstDrawLine() - 1;
    r = LoadBarcodeGraph(printShift);
    if (r != 0) return r;
    const bool above = PrintBarcodeText == 2 || PrintBarcodeText == 3;
    const bool below = PrintBarcodeText == 1 || PrintBarcodeText == 3;
    if (above) {
      r = PrintBCText(printWidth, kGraphicsWidth, charWidth, FGraphBarcodeWidth);
      if (r != 0) return r;
      // The text above must be out before the picture is printed.
      WaitForPrinting();
    }
    FirstLineNumber += printShift;
    LastLineNumber += printShift;
    VertScale = 1;
    HorizScale = 1;
    r = model.GetCapGraphics512() ? PrintGraphics512() : DrawEx();
    if (r == 0 && below) r = PrintBCText(printWidth, kGraphicsWidth, charWidth, FGraphBarcodeWidth);
    return r;
  });
}

int32_t TFiscalPrinter::LoadBarcodeGraph(int32_t PrintShift) {
  GetLogger().Debug("LoadBarcodeGraph");
  const bool savedCenter = CenterImage;
  const int32_t savedLine = LineNumber;
  // Puts both properties back on every way out, a raised error included.
  struct TRestore {
    TFiscalPrinter& P;
    bool Center;
    int32_t Line;
    ~TRestore() {
      P.CenterImage = Center;
      P.LineNumber = Line;
    }
  } restore{*this, savedCenter, savedLine};
  return Guarded([&] {
    TPrinterModel& model = GetPrinterModel();
    const bool graphics512 = model.GetCapGraphics512();
    if (graphics512) FPrintWidth = static_cast<uint16_t>(model.GetMaxLineWidth512() * 8);
    GetLogger().Debug(fmt::format("GraphicWidth = {}", FPrintWidth));
    // Drawn within the dots a memory line holds: the loading would cut off
    // whatever lies past them.
    const int lineDots =
        graphics512 ? (GraphBufferType == 0 ? k512ShortLineDots : k512LineDots) : kGraphicsWidth;
    const int width = std::min<int>(FPrintWidth, lineDots);
    // The drawing procedure is given the alignment and places the symbol itself, so the loading
    // must not centre the picture again.
    CenterImage = false;
    // The height goes out as a word; a larger one would only make a huge picture.
    CheckIntProp(LineNumber, 0, 65535, "LineNumber");
    const TDraw2DBarcodeProc draw = GetDraw2DBarcodeProc();
    if (draw == nullptr) RaiseError(E_NOTSUPPORTED, GetRes(SNotSupported));
    TBarcodeRender& render = GetBarcodeRender();
    TPicture picture;
    draw(BarCode, GetZintBarcodetype(true), picture, render.BarWidth, width,
         static_cast<int>(render.BarcodeAlignment), LineNumber);
    // Kept for PrintBCText, which places the text relative to the symbol and not to the whole
    // picture.
    FGraphBarcodeWidth = DrawnSymbolWidth(picture);
    if (!picture.Empty()) {
      // Both the lines loaded and the displaced lines printed later must be valid, and this is
      // checked before any dot is sent. The sum is made in 64 bits so that a large FirstLineNumber
      // cannot overflow.
      CheckPictureLines(FirstLineNumber, picture.Height());
      if (PrintShift != 0)
        CheckPictureLines(int64_t{FirstLineNumber} + PrintShift, picture.Height());
    }
    int32_t r = 0;
    if (graphics512)
      r = LoadBlockGraphics512(picture);
    else if (model.GetCapLoadBlockGraphics())
      r = LoadBlockGraphics(picture, FirstLineNumber);
    else
      r = LoadGraphics(picture, FirstLineNumber);
    LastLineNumber = picture.Height() + FirstLineNumber - 1;
    return r;
  });
}

// Places the text by leading spaces. P is the print width, G the width of the area holding the
// symbol, W the symbol's width and C a character's width, all in dots; L is the text length in
// characters.
int32_t TFiscalPrinter::PrintBCText(int32_t P, int32_t G, int32_t C, int32_t W) {
  if (FontType < 1) FontType = 1;
  if (C == 0) C = 12;
  const int32_t L = static_cast<int32_t>(velkor::CharCount(BarCode));
  int32_t n = 0;
  switch (GetBarcodeRender().BarcodeAlignment) {
    case baCenter:
      // With P 576, C 12 and 13 characters, 48 - 13 = 35 columns are free, and half of them makes
      // 17 spaces.
      n = (P / C - L) / 2;
      break;
    case baLeft:
      // The area is centred on the paper and the text on the symbol at its left edge. With P 576,
      // G 320, C 12, W 190 and 13 characters: 256 / 24 = 10, plus (15 - 13) / 2 = 1, makes 11.
      n = (P - G) / (2 * C) + (W / C - L) / 2;
      break;
    case baRight:
      // The same with the symbol at the right edge of the area: (128 + 320 - 190) / 12 = 21, plus
      // 1, makes 22.
      n = ((P - G) / 2 + G - W) / C + (W / C - L) / 2;
      break;
    default:
      n = 0;
      break;
  }
  const std::string saved = StringForPrinting;
  // PrintString takes its text from this property, so the caller's value is lent out and put back.
  // A text wider than its place gives a negative n and starts at the first column.
  StringForPrinting = std::string(n > 0 ? static_cast<size_t>(n) : 0, ' ') + BarCode;
  UseJournalRibbon = false;
  UseReceiptRibbon = true;
  UseSlipDocument = false;
  const int32_t r = PrintString();
  StringForPrinting = saved;
  return r;
}
