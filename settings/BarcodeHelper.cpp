/*
 * Encodes a text with zint and paints the resulting module matrix as black rectangles on a white
 * picture. Sizes are computed in 64 bits and checked as they arise, and the picture is first
 * changed after the last check. The print width both limits the symbol and sets the margin for
 * centre and right alignment.
 */
#include "settings/BarcodeHelper.h"

#include <zint.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "foundation/untUtil.h"

namespace {

// The engine's line numbers run to 65535; no picture is taller.
constexpr int64_t kMaxHeight = 65535;

struct TZintDelete {
  void operator()(zint_symbol* Symbol) const { ZBarcode_Delete(Symbol); }
};

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx.
size_t CharCount(const std::string& Text) {
  return static_cast<size_t>(std::count_if(Text.begin(), Text.end(), [](char C) {
    return (static_cast<unsigned char>(C) & 0xC0) != 0x80;
  }));
}

// The first Count characters of Text.
std::string FirstChars(const std::string& Text, size_t Count) {
  size_t seen = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if ((static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) continue;
    // Byte i starts the character after the wanted ones, so the cut never falls inside a
    // character.
    if (seen++ == Count) return Text.substr(0, i);
  }
  return Text;
}

// A byte holds eight modules, lowest bit first: column 10 is bit 2 of byte 1.
bool IsSet(const zint_symbol& Symbol, int Row, int Col) {
  return (Symbol.encoded_data[Row][Col >> 3] >> (Col & 7)) & 1;
}

}  // namespace

void Draw2DBarcode(const std::string& AText, int ASymbology, TPicture& AImage, int AModuleWidth,
                   int APrintWidth, int AAlignment, int AHeight) {
  if (AText.empty()) return;
  // A module narrower than a dot has no picture (and would divide by zero).
  if (AModuleWidth < 1) InvalidProp("BarWidth");

  std::unique_ptr<zint_symbol, TZintDelete> symbol(ZBarcode_Create());
  if (!symbol) throw std::bad_alloc();
  symbol->symbology = ASymbology;
  symbol->input_mode = UNICODE_MODE;
  // zint adds the check digit itself.
  const std::string text =
      ASymbology == BARCODE_ITF14 && CharCount(AText) == 14 ? FirstChars(AText, 13) : AText;
  // ZBarcode_Encode takes the length as an int; a longer text would be wrapped by the cast.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("barcode text too long");
  const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
  // Codes below ZINT_ERROR are warnings: the symbol is there and gets drawn.
  if (rc >= ZINT_ERROR) throw std::runtime_error(symbol->errtxt);

  constexpr int kMatrixRows = static_cast<int>(sizeof(symbol->encoded_data) / sizeof(symbol->encoded_data[0]));
  constexpr int kMatrixColumns = static_cast<int>(sizeof(symbol->encoded_data[0]) * 8);
  // The clamps keep IsSet inside encoded_data, and at least one row keeps the divisions by height
  // and rows below from dividing by zero.
  const int columns = std::clamp(symbol->width, 0, kMatrixColumns);
  const int rows = std::clamp(symbol->rows, 1, kMatrixRows);

  // 64 bits: a huge module width must be refused, not wrapped.
  const int64_t width = int64_t{AModuleWidth} * columns;
  Logger()->Debug("Ширина печати: " + std::to_string(APrintWidth) +
                  " Ширина ШК: " + std::to_string(width));
  if (width > APrintWidth)
    RaiseError(E_INVALIDPARAM, GetRes("Ширина штрихкода превышает ширину печати"));

  int64_t height = int64_t{AModuleWidth} * rows;
  if (height > kMaxHeight) InvalidProp("BarWidth");
  // QR Code and Aztec keep square modules.
  if (ASymbology != BARCODE_QRCODE && ASymbology != BARCODE_AZTEC && AHeight > height)
    height *= AHeight / height;
  // The stretch is by a whole factor: 3 dots with 100 requested give 3 * 33 = 99. The height thus
  // stays a multiple of the row count and never exceeds the request.
  if (height > kMaxHeight) InvalidProp("LineNumber");

  int64_t left = 0;
  int64_t pictureWidth = width;
  if (AAlignment == 0) {
    // The centred picture ends at the symbol's right edge: a symbol of 300 dots on 384 gets a left
    // margin of 42 and a picture 342 wide.
    left = (APrintWidth - width) / 2;
    pictureWidth = left + width;
  } else if (AAlignment == 2) {
    left = APrintWidth - width;
    pictureWidth = APrintWidth;
  }

  const int x0 = static_cast<int>(left);
  // Exact, since height is a multiple of rows; no white strip remains below the last row.
  const int rowHeight = static_cast<int>(height / rows);
  AImage.SetSize(static_cast<int>(pictureWidth), static_cast<int>(height), TPicture::clWhite);
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < columns; ++col)
      if (IsSet(*symbol, row, col))
        AImage.FillRect(x0 + col * AModuleWidth, row * rowHeight, x0 + (col + 1) * AModuleWidth,
                        (row + 1) * rowHeight, TPicture::clBlack);
}
