/*
 * Turns a text into one printable line of dots for a linear barcode. CreateBarcode first has the
 * text encoded into FLineData, one char per module: the fixed sets A, B and C of Code 128 are
 * encoded here, the other types by zint. It then widens each module by BarWidth, places the symbol
 * within PrintWidth and packs the dots eight to a byte. Data, BarcodeType, BarWidth, PrintWidth
 * and BarcodeAlignment must be set beforehand; the width and the line are read afterwards.
 */
#include "engine/Code128.h"

#include <zint.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/DocumentText.h"
#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextEncoding.h"
#include "platform/text/Utf8.h"

namespace {

// Bar and space widths of each symbol: values 0..102, then start A, B, C.
constexpr const char* kPatterns[106] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232",
};
// Seven widths, where the other symbols have six: the last one is the closing bar.
constexpr const char* kStop = "2331112";
constexpr int kStartA = 103;  // start B and C follow
// These numbers do three jobs: added to kStartA they give the start symbol, they index kNames in
// error texts, and CreateBarcode passes the barcode type as the set.
constexpr int kSetA = 0, kSetB = 1, kSetC = 2;

// Indexed by barcode type, so the order must follow the type's values.
constexpr const char* kNames[] = {"Code128A", "Code128B", "Code128C", "QR code", "Code128 auto",
                                  "Code39",   "Code93",   "ITF14",    "UPCA",    "UPCE"};

// Lets a unique_ptr own the zint symbol, so that it is freed also when encoding throws.
struct TZintDelete {
  void operator()(zint_symbol* Symbol) const { ZBarcode_Delete(Symbol); }
};

// The set's value of a character code, -1 when the set lacks it.
int CharValue(int Set, uint8_t c) {
  // Set A has capitals, digits and signs as 0..63 and the control codes as 64..95: 'A' (65) gives
  // 33, a tab (9) gives 73. Set B starts at the space as well but runs on through the small
  // letters: 'a' (97) gives 65.
  if (Set == kSetA) {
    if (c >= 32 && c <= 95) return c - 32;
    if (c < 32) return c + 64;
    return -1;
  }
  if (c >= 32 && c <= 126) return c - 32;
  return -1;
}

[[noreturn]] void InvalidChar(const std::string& Text, int Set) {
  throw std::runtime_error("'" + Text + "' - " + GetRes("неверный символ для штрихкода") + " " +
                           TBarcodeRender::GetBarcodeName(Set));
}

// Module count times bar width, saturated: far beyond any print width.
uint64_t LineWidth(uint64_t Modules, int32_t BarWidth) {
  // BarWidth must not be negative here, as the cast would make it huge; CreateBarcode checks that
  // first.
  uint64_t width = 0;
  if (__builtin_mul_overflow(Modules, static_cast<uint64_t>(BarWidth), &width))
    return std::numeric_limits<uint64_t>::max();
  return width;
}

}  // namespace

void TBarcodeLine::AddBits(bool Black, uint64_t Count) {
  // Appends after the last bit used, filling each byte from its highest bit. New bytes come as
  // zeros, so white dots need only the growth: three white dots and then two black ones give 0x18.
  const uint64_t end = Size + Count;
  Data.resize(static_cast<size_t>((end + 7) / 8), '\0');
  if (Black)
    for (uint64_t i = Size; i < end; ++i)
      Data[i / 8] = static_cast<char>(Data[i / 8] | (0x80 >> (i % 8)));
  // 32 bits are enough, as CreateBarcode lets no line grow beyond PrintWidth.
  Size = static_cast<uint32_t>(end);
}

std::string TBarcodeRender::GetBarcodeTypes() {
  std::string result;
  for (const char* name : kNames) {
    if (!result.empty()) result += "\r\n";
    result += name;
  }
  return result;
}

std::string TBarcodeRender::GetBarcodeName(int BarcodeType) {
  if (BarcodeType >= 0 && BarcodeType < static_cast<int>(std::size(kNames)))
    return kNames[BarcodeType];
  return GetRes("Неизвестный штрихкод");
}

void TBarcodeRender::EncodeCode128(int Set) {
  std::vector<int> values;
  if (Set == kSetC) {
    std::string digits = UnicodeToAnsi(Data, CP_ACP);
    // Set C packs two digits into a symbol, so an odd count gets a leading zero: "123" becomes 01
    // and 23.
    if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
    for (size_t i = 0; i < digits.size(); i += 2) {
      const char hi = digits[i], lo = digits[i + 1];
      if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
        InvalidChar(AnsiToUnicode(digits.substr(i, 2), CP_ACP), Set);
      values.push_back((hi - '0') * 10 + (lo - '0'));
    }
  } else {
    // A character beyond the 8-bit codes is refused, never folded onto another one.
    velkor::ForEachCodePoint(Data, [&](char32_t Cp) {
      // The range is tested before the cast, which would otherwise keep only the low byte of the
      // code.
      const int value = Cp < 256 ? CharValue(Set, static_cast<uint8_t>(Cp)) : -1;
      if (value < 0) {
        std::string text;
        velkor::AppendUtf8(text, Cp);
        InvalidChar(text, Set);
      }
      values.push_back(value);
    });
  }

  // The check value is the start value plus each value times its position from 1, modulo 103. "AB"
  // in set B: 104 + 1 * 33 + 2 * 34 = 205, which leaves 102. Reducing at every step gives the same
  // remainder and keeps a long text from overflowing the sum.
  const int start = kStartA + Set;
  uint64_t sum = static_cast<uint64_t>(start);
  for (size_t i = 0; i < values.size(); ++i)
    sum = (sum + (i + 1) % 103 * static_cast<uint64_t>(values[i])) % 103;

  std::string pattern = kPatterns[start];
  for (int value : values) pattern += kPatterns[value];
  pattern += kPatterns[sum];
  pattern += kStop;

  FLineData.clear();
  // Widths alternate between bar and space, beginning with a bar. Six widths to a symbol are an
  // even number, so each symbol starts with a bar again.
  bool black = true;
  for (char d : pattern) {
    FLineData.append(static_cast<size_t>(d - '0'), black ? '\x01' : '\0');
    black = !black;
  }
}

void TBarcodeRender::EncodeZint(int Symbology) {
  std::unique_ptr<zint_symbol, TZintDelete> symbol(ZBarcode_Create());
  if (!symbol) throw std::bad_alloc();
  symbol->symbology = Symbology;
  // The text is passed to zint as UTF-8.
  symbol->input_mode = UNICODE_MODE;
  // zint adds the check digit itself.
  const std::string text = Symbology == BARCODE_ITF14 && velkor::CharCount(Data) == 14
                               ? velkor::FirstChars(Data, 13)
                               : Data;
  // zint takes the length as an int; a longer text would arrive with a wrong length.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("barcode text too long");
  const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
  // Codes below ZINT_ERROR are warnings, and the symbol made with them is used.
  if (rc >= ZINT_ERROR) throw std::runtime_error(symbol->errtxt);

  // Row 0, then one white module for the column just past the symbol.
  constexpr int kMatrixColumns = static_cast<int>(sizeof(symbol->encoded_data[0]) * 8);
  const int width = std::min(symbol->width, kMatrixColumns);
  // The extra module counts towards the width: 95 modules become 96, or 192 dots at a bar width of
  // 2.
  FLineData.assign(static_cast<size_t>(std::max(width, 0)) + 1, '\0');
  // zint packs eight modules to a byte, lowest bit first: column 10 is bit 2 of byte 1. The dot
  // line built later runs the other way, highest bit first.
  for (int col = 0; col < width; ++col)
    if ((symbol->encoded_data[0][col >> 3] >> (col & 7)) & 1) FLineData[col] = '\x01';
}

void TBarcodeRender::CreateBarcode() {
  switch (BarcodeType) {
    case bcCode128A:
    case bcCode128B:
    case bcCode128C:
      EncodeCode128(BarcodeType);
      break;
    case bcCode128Auto:
      EncodeZint(BARCODE_CODE128);
      break;
    case bcCode39:
      EncodeZint(BARCODE_CODE39);
      break;
    case bcCode93:
      EncodeZint(BARCODE_CODE93);
      break;
    case bcITF14:
      EncodeZint(BARCODE_ITF14);
      break;
    case bcUPCA:
      EncodeZint(BARCODE_UPCA);
      break;
    case bcUPCE:
      EncodeZint(BARCODE_UPCE);
      break;
    case bc20f5Interleaved:
      EncodeZint(BARCODE_C25INTER);
      break;
    default:
      // A QR code ends here too, as it cannot be made of a single line.
      RaiseError(E_INVALIDPARAM, GetRes("Неверный тип штрихкода"));
  }

  if (BarWidth < 0) throw std::runtime_error(GetRes("Недопустимое значение ширины штрихкода"));
  // Checked before any dot is made: a huge bar width must not build a huge line.
  const uint64_t width = LineWidth(FLineData.size(), BarWidth);
  // Stored before the fit is checked, and held to the int32_t range because the saturated width
  // may be far larger.
  FBarcodeWidth = static_cast<int32_t>(
      std::min<uint64_t>(width, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
  Logger()->Debug("Ширина печати: " + std::to_string(PrintWidth) +
                  ", Ширина ШК: " + std::to_string(width));
  if (PrintWidth < 0 || width > static_cast<uint64_t>(PrintWidth))
    RaiseError(E_INVALIDPARAM, GetRes("Ширина штрихкода превышает ширину печати"));

  // Cannot wrap below zero after the check above. With 576 dots and a symbol of 200, 376 are
  // spare: the margin is 188 centred, 376 to the right and 0 to the left.
  const uint64_t spare = static_cast<uint64_t>(PrintWidth) - width;
  uint64_t margin = 0;
  switch (BarcodeAlignment) {
    case baCenter:
      margin = spare / 2;
      break;
    case baLeft:
      break;
    case baRight:
      margin = spare;
      break;
    default:
      throw std::runtime_error(GetRes("Неизвестный тип выравнивания"));
  }

  // Ends with the symbol; the space to its right is not filled. A margin of 188 and a width of 200
  // make 388 dots, held in 49 bytes.
  TBarcodeLine line;
  line.Data.reserve(static_cast<size_t>((margin + width + 7) / 8));
  line.AddBits(false, margin);
  // One call per run of like dots.
  for (size_t i = 0; i < FLineData.size();) {
    const bool black = FLineData[i] == '\x01';
    size_t run = 1;
    while (i + run < FLineData.size() && (FLineData[i + run] == '\x01') == black) ++run;
    line.AddBits(black, run * static_cast<uint64_t>(BarWidth));
    i += run;
  }
  // Replaced only at the very end, so a failed call leaves the previous line in place.
  FBarcodeLine = std::move(line.Data);
}
