#include "emulator/EmulatorGraphics.h"
#include "emulator/EmulatorBytes.h"

#include <zint.h>

#include <algorithm>
#include <memory>

#include "emulator/EmulatorDevice.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

constexpr int kBitSwapLineBytes = 26;
constexpr int kBitLoadBlockGraphics = 35;
constexpr int kBitPrintFlagsGraphics = 37;
constexpr int kBitDrawScale = 41;
constexpr int kBitGraphics512 = 42;
constexpr size_t kMaxLineWidthByte = 27;
constexpr size_t kMaxLineWidth512Byte = 28;

constexpr size_t kBlockBytes = 64;
constexpr size_t kMaxPrinterBarcodeText = 48;
constexpr uint64_t kLargestEanNumber = 999999999999ull;
// EAN-13 from C2h: two dots a module, 80 rows high, centred.
constexpr int kEanModule = 2;
constexpr int kEanRows = 80;
// Two-dimensional symbols: four dots a module, fewer when the symbol would
// not fit across the paper; PDF417 rows are three modules high.
constexpr int kSymbolModule = 4;

std::string Refuse(const std::string& c, uint8_t error) {
  return EmulatorDevice::Answer(c, error);
}

std::string Ok(const std::string& c, uint8_t op) {
  return EmulatorDevice::Answer(c, 0, std::string(1, static_cast<char>(op)));
}

size_t FlagsBytes(const DeviceState& s) {
  return s.ModelFlag(kBitPrintFlagsGraphics) ? 1 : 0;
}

std::string WhiteRow() {
  return std::string(kPaperDots, '0');
}

// A memory line on the paper: the leftmost dot of each byte in its lowest
// bit, each dot `wide` dots wide; what passes the paper's edge is lost.
std::string MemoryRow(const std::string& bytes, int wide) {
  std::string row = WhiteRow();
  size_t x = 0;
  for (size_t i = 0; i < bytes.size() * 8 && x < kPaperDots; ++i) {
    bool on = ((At(bytes, i / 8) >> (i % 8)) & 1) != 0;
    for (int k = 0; k < wide && x < kPaperDots; ++k, ++x)
      if (on) row[x] = '1';
  }
  return row;
}

// Lines first..last of a memory, each printed `high` times; lines never
// loaded print white. False for a reversed range or one too long to print.
bool RangeRows(const std::map<uint16_t, std::string>& memory, uint32_t first, uint32_t last,
               int high, int wide, std::vector<std::string>& rows) {
  if (first > last || (uint64_t{last} - first + 1) * static_cast<uint64_t>(high) > kMaxPrintRows)
    return false;
  for (uint32_t n = first; n <= last; ++n) {
    auto it = memory.find(static_cast<uint16_t>(n));
    std::string row = it == memory.end() ? WhiteRow() : MemoryRow(it->second, wide);
    for (int k = 0; k < high; ++k) rows.push_back(row);
  }
  return true;
}

void PutRows(DeviceState& s, const std::vector<std::string>& rows) {
  if (rows.empty()) return;
  int item = ++s.graphics.items;
  for (const std::string& r : rows) s.graphics.rows.push_back({s.cash.paper.size(), item, r});
}

std::string PrintRange(const std::string& c, DeviceState& s, uint8_t op,
                       const std::map<uint16_t, std::string>& memory, uint32_t first, uint32_t last,
                       int high, int wide) {
  std::vector<std::string> rows;
  if (!RangeRows(memory, first, last, high, wide, rows)) return Refuse(c, kErrBadLength);
  PutRows(s, rows);
  return Ok(c, op);
}

// zint's symbol options (0: zint's own choice), as the device sets them
// from a command's parameters.
struct SymbolOptions {
  int option1 = -1;
  int option2 = 0;
  int option3 = 0;
};

// zint's module matrix of data, rows of '1' and '0'; empty when zint
// refuses the data or the options.
std::vector<std::string> Encode(int symbology, const std::string& data, int inputMode,
                                const SymbolOptions& options = {}) {
  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
  if (!sym) return {};
  sym->symbology = symbology;
  sym->input_mode = inputMode;
  sym->option_1 = options.option1;
  sym->option_2 = options.option2;
  sym->option_3 = options.option3;
  int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(data.data()),
                           static_cast<int>(data.size()));
  if (rc >= ZINT_ERROR || sym->rows <= 0 || sym->width <= 0) return {};
  std::vector<std::string> matrix;
  for (int r = 0; r < sym->rows; ++r) {
    std::string row(static_cast<size_t>(sym->width), '0');
    for (int x = 0; x < sym->width; ++x)
      if ((sym->encoded_data[r][x >> 3] >> (x & 7)) & 1) row[static_cast<size_t>(x)] = '1';
    matrix.push_back(row);
  }
  return matrix;
}

// The symbol's rows on the paper from dot x0, `module` dots a module wide
// and `high` dots a matrix row high.
std::vector<std::string> SymbolRows(const std::vector<std::string>& matrix, int x0, int module,
                                    int high) {
  std::vector<std::string> rows;
  for (const std::string& m : matrix) {
    std::string row = WhiteRow();
    for (size_t x = 0; x < m.size(); ++x)
      if (m[x] == '1')
        row.replace(static_cast<size_t>(x0) + x * static_cast<size_t>(module),
                    static_cast<size_t>(module), static_cast<size_t>(module), '1');
    for (int k = 0; k < high; ++k) rows.push_back(row);
  }
  return rows;
}

// C0h: line byte, exactly 40 bytes.
bool LoadLineLength(const std::string& c, const DeviceState&) {
  return c.size() == 6 + kClassicLineBytes;
}

std::string LoadLine(const std::string& c, DeviceState& s, uint8_t op) {
  s.graphics.lines[At(c, 5)] = c.substr(6);
  return Ok(c, op);
}

// C4h: line word, then 40 bytes, or with block loading one or more lines
// from that number on (a short last line is filled with white).
bool LoadLinesLength(const std::string& c, const DeviceState& s) {
  return s.ModelFlag(kBitLoadBlockGraphics) ? c.size() > 7 : c.size() == 7 + kClassicLineBytes;
}

std::string LoadLines(const std::string& c, DeviceState& s, uint8_t op) {
  auto first = static_cast<uint32_t>(Le(c, 5, 2));
  std::string data = c.substr(7);
  size_t count = (data.size() + kClassicLineBytes - 1) / kClassicLineBytes;
  if (first + count - 1 > 0xFFFF) return Refuse(c, kErrBadLength);
  data.resize(count * kClassicLineBytes, '\0');
  for (size_t i = 0; i < count; ++i)
    s.graphics.lines[static_cast<uint16_t>(first + i)] =
        data.substr(i * kClassicLineBytes, kClassicLineBytes);
  return Ok(c, op);
}

// C1h: first and last line bytes.
bool DrawLength(const std::string& c, const DeviceState&) {
  return c.size() == 7;
}

std::string Draw(const std::string& c, DeviceState& s, uint8_t op) {
  return PrintRange(c, s, op, s.graphics.lines, At(c, 5), At(c, 6), 1, 1);
}

// C3h: first and last line words, the tape flags with the flags capability.
bool DrawExLength(const std::string& c, const DeviceState& s) {
  return c.size() == 9 + FlagsBytes(s);
}

std::string DrawEx(const std::string& c, DeviceState& s, uint8_t op) {
  return PrintRange(c, s, op, s.graphics.lines, static_cast<uint32_t>(Le(c, 5, 2)),
                    static_cast<uint32_t>(Le(c, 7, 2)), 1, 1);
}

// 4Fh: first and last line bytes, vertical and horizontal scale (0 as 1).
bool DrawScaleLength(const std::string& c, const DeviceState&) {
  return c.size() == 9;
}

std::string DrawScale(const std::string& c, DeviceState& s, uint8_t op) {
  int high = At(c, 7) == 0 ? 1 : At(c, 7);
  int wide = At(c, 8) == 0 ? 1 : At(c, 8);
  return PrintRange(c, s, op, s.graphics.lines, At(c, 5), At(c, 6), high, wide);
}

// 4Eh: line length, first line word, line count word, buffer, then exactly
// count x length bytes.
bool Load512Length(const std::string& c, const DeviceState&) {
  return c.size() >= 11 && c.size() == 11 + static_cast<size_t>(Le(c, 8, 2)) * At(c, 5);
}

std::string Load512(const std::string& c, DeviceState& s, uint8_t op) {
  size_t length = At(c, 5);
  auto first = static_cast<uint32_t>(Le(c, 6, 2));
  auto count = static_cast<uint32_t>(Le(c, 8, 2));
  uint8_t buffer = At(c, 10);
  if (length < 1 || length > s.ModelByte(kMaxLineWidth512Byte) || buffer > 1 ||
      (count > 0 && first + count - 1 > 0xFFFF))
    return Refuse(c, kErrBadLength);
  for (uint32_t i = 0; i < count; ++i)
    s.graphics.lines512[buffer][static_cast<uint16_t>(first + i)] =
        c.substr(11 + i * length, length);
  s.graphics.lastBuffer512 = buffer;
  return Ok(c, op);
}

// 4Dh: first and last line words, vertical scale 1..255, horizontal 1..6,
// tape flags; from the buffer loaded last.
bool Print512Length(const std::string& c, const DeviceState&) {
  return c.size() == 12;
}

std::string Print512(const std::string& c, DeviceState& s, uint8_t op) {
  uint8_t high = At(c, 9);
  uint8_t wide = At(c, 10);
  if (high < 1 || wide < 1 || wide > 6) return Refuse(c, kErrBadLength);
  return PrintRange(c, s, op, s.graphics.lines512[s.graphics.lastBuffer512],
                    static_cast<uint32_t>(Le(c, 5, 2)), static_cast<uint32_t>(Le(c, 7, 2)), high,
                    wide);
}

// C5h: line count word (times the line is printed), tape flags with the
// flags capability, then the line of at most the model's line width. The
// leftmost dot is in the lowest bit when the model swaps line bytes, else
// in the highest.
bool PrintLineLength(const std::string& c, const DeviceState& s) {
  size_t head = 7 + FlagsBytes(s);
  return c.size() > head && c.size() - head <= s.ModelByte(kMaxLineWidthByte);
}

std::string PrintLine(const std::string& c, DeviceState& s, uint8_t op) {
  auto count = static_cast<uint32_t>(Le(c, 5, 2));
  if (count > kMaxPrintRows) return Refuse(c, kErrBadLength);
  std::string data = c.substr(7 + FlagsBytes(s));
  bool lowFirst = s.ModelFlag(kBitSwapLineBytes);
  std::string row = WhiteRow();
  for (size_t i = 0; i < data.size() * 8 && i < kPaperDots; ++i) {
    int bit = lowFirst ? static_cast<int>(i % 8) : 7 - static_cast<int>(i % 8);
    if ((At(data, i / 8) >> bit) & 1) row[i] = '1';
  }
  PutRows(s, std::vector<std::string>(count, row));
  return Ok(c, op);
}

// C2h: a five-byte number whose 12 digits (zero-padded) make an EAN-13
// with its check digit.
bool EanLength(const std::string& c, const DeviceState&) {
  return c.size() == 10;
}

std::string PrintEan(const std::string& c, DeviceState& s, uint8_t op) {
  uint64_t number = Le(c, 5, 5);
  if (number > kLargestEanNumber) return Refuse(c, kErrBadLength);
  std::string digits = std::to_string(number);
  digits.insert(0, 12 - digits.size(), '0');
  std::vector<std::string> matrix = Encode(BARCODE_EANX, digits, DATA_MODE);
  if (matrix.empty()) return Refuse(c, kErrBadLength);
  matrix.resize(1);
  int width = static_cast<int>(matrix[0].size()) * kEanModule;
  std::vector<std::string> rows =
      SymbolRows(matrix, (kPaperDots - width) / 2, kEanModule, kEanRows);
  s.graphics.lastSymbol = matrix;
  s.graphics.lastSymbolModule = kEanModule;
  PutRows(s, rows);
  return Ok(c, op);
}

// CBh: line height, bar width, text position, font, type, then the text
// (1..48 bytes in CP1251). Recorded; its text goes on the paper as a line.
bool PrinterBarcodeLength(const std::string& c, const DeviceState&) {
  return c.size() > 10 && c.size() <= 10 + kMaxPrinterBarcodeText;
}

std::string PrinterBarcode(const std::string& c, DeviceState& s, uint8_t op) {
  auto& b = s.graphics.lastPrinterBarcode;
  b.lineHeight = At(c, 5);
  b.barWidth = At(c, 6);
  b.hriPosition = At(c, 7);
  b.font = At(c, 8);
  b.type = At(c, 9);
  b.text = AnsiToUnicode(c.substr(10), 1251);
  s.cash.paper.push_back(b.text);
  return Ok(c, op);
}

// DDh: block type, block number, up to 64 bytes.
bool LoadBlockLength(const std::string& c, const DeviceState&) {
  return c.size() >= 7 && c.size() <= 7 + kBlockBytes;
}

std::string LoadBlock(const std::string& c, DeviceState& s, uint8_t op) {
  std::string& buffer = s.graphics.blockData[At(c, 5)];
  // Block type 1 carries TLV data for the FN, taken whole by the next
  // command: its block 0 starts new data.
  if (At(c, 5) == 1 && At(c, 6) == 0) buffer.clear();
  size_t at = At(c, 6) * kBlockBytes;
  std::string data = c.substr(7);
  if (buffer.size() < at + data.size()) buffer.resize(at + data.size(), '\0');
  buffer.replace(at, data.size(), data);
  return Ok(c, op);
}

// DEh: type (bit 6 delayed print), data length word, first block, five
// parameters, alignment (0 left, 1 centre, 2 right). Draws the bytes of
// buffer 0 from the first block on as they are (no text encoding), by type:
//   0 PDF417: columns 0..30 (0: as many as fit the paper), rows 0 or 3..90,
//     module width 2..8 dots, row height 2..8 module widths, error
//     correction level 0..8;
//   1 DataMatrix: encoding scheme and rotation (recorded), dot size 1..8,
//     symbol size 0..30 (0 automatic);
//   2 Aztec: encoding scheme (recorded), dot size 1..8, symbol size 0..36,
//     error correction level 0..4 (0 the standard's; a size fixes it);
//   3 QR and 131 the EGAIS QR: version 0..40, mask 0..8 (0 automatic),
//     dot size 3..8, error correction level 0..3 (L, M, Q, H).
// A dot size or module width of 0 is the device's own: four dots, fewer
// when the symbol would not fit. A parameter out of its range, or a symbol
// wider than the paper, is refused. A delayed symbol prints at once like
// the others.
bool Print2DLength(const std::string& c, const DeviceState&) {
  return c.size() == 15;
}

constexpr uint8_t kTypePDF417 = 0;
constexpr uint8_t kTypeDataMatrix = 1;
constexpr uint8_t kTypeAztec = 2;
constexpr uint8_t kTypeQR = 3;
constexpr uint8_t kTypeEgaisQR = 131;
constexpr int kPDF417MaxColumns = 30;
// A PDF417 row: start, left and right indicators, stop; 17 modules a column.
constexpr int kPDF417FixedModules = 69;
constexpr int kPDF417ColumnModules = 17;

// The symbol of one DEh, or false for parameters the device refuses.
struct Symbol2D {
  int symbology = 0;
  SymbolOptions options;
  int module = 0;           // dots a module; 0 the device's own
  int rowHigh = 1;          // matrix rows are this many modules high
  bool fitColumns = false;  // PDF417 columns chosen to fit the paper
};

bool In(uint8_t v, int low, int high) {
  return v >= low && v <= high;
}

bool SymbolOf(uint8_t type, const uint8_t p[5], Symbol2D& sym) {
  switch (type) {
    case kTypePDF417:
      if (p[0] > kPDF417MaxColumns || p[1] == 1 || p[1] == 2 || p[1] > 90 ||
          (p[2] != 0 && !In(p[2], 2, 8)) || (p[3] != 0 && !In(p[3], 2, 8)) || p[4] > 8)
        return false;
      sym.symbology = BARCODE_PDF417;
      sym.options = {p[4], p[0], p[1]};
      sym.fitColumns = p[0] == 0;
      sym.module = p[2];
      sym.rowHigh = p[3] == 0 ? 3 : p[3];
      return true;
    case kTypeDataMatrix:
      if (p[2] > 8 || p[3] > 30) return false;
      sym.symbology = BARCODE_DATAMATRIX;
      sym.options.option2 = p[3];
      sym.module = p[2];
      return true;
    case kTypeAztec:
      if (p[2] > 8 || p[3] > 36 || p[4] > 4) return false;
      sym.symbology = BARCODE_AZTEC;
      // A symbol size fixes the correction level too.
      sym.options = {p[4] == 0 || p[3] != 0 ? -1 : p[4], p[3], 0};
      sym.module = p[2];
      return true;
    case kTypeQR:
    case kTypeEgaisQR:
      if (p[0] > 40 || p[1] > 8 || (p[2] != 0 && !In(p[2], 3, 8)) || p[4] > 3) return false;
      sym.symbology = BARCODE_QRCODE;
      sym.options = {p[4] + 1, p[0], p[1] << 8};
      sym.module = p[2];
      return true;
    default:
      return false;
  }
}

std::string Print2D(const std::string& c, DeviceState& s, uint8_t op) {
  auto& g = s.graphics;
  if (g.busy2DCount > 0) {
    --g.busy2DCount;
    return Refuse(c, g.busy2DCode);
  }
  auto type = static_cast<uint8_t>(At(c, 5) & ~0x40);
  auto length = static_cast<size_t>(Le(c, 6, 2));
  size_t at = At(c, 8) * kBlockBytes;
  uint8_t p[5];
  for (int i = 0; i < 5; ++i) p[i] = At(c, 9 + static_cast<size_t>(i));
  uint8_t alignment = At(c, 14);
  Symbol2D sym;
  const std::string& buffer = g.blockData[0];
  if (!SymbolOf(type, p, sym) || alignment > 2 || length == 0 || at + length > buffer.size())
    return Refuse(c, kErrBadLength);
  const std::string data = buffer.substr(at, length);
  std::vector<std::string> matrix = Encode(sym.symbology, data, DATA_MODE, sym.options);
  int module = sym.module == 0 ? kSymbolModule : sym.module;
  auto width = [&] { return matrix.empty() ? 0 : static_cast<int>(matrix[0].size()); };
  // Columns chosen by the device: the most that fit across the paper.
  if (sym.fitColumns && width() * module > kPaperDots) {
    int room = kPaperDots / module;
    int columns = std::min(kPDF417MaxColumns, (room - kPDF417FixedModules) / kPDF417ColumnModules);
    if (columns >= 1) {
      sym.options.option2 = columns;
      matrix = Encode(sym.symbology, data, DATA_MODE, sym.options);
    }
  }
  if (matrix.empty()) return Refuse(c, kErrBadLength);
  if (sym.module == 0)
    while (module > 1 && width() * module > kPaperDots) --module;
  int high = sym.rowHigh * module;
  if (width() * module > kPaperDots || static_cast<int>(matrix.size()) * high > kMaxPrintRows)
    return Refuse(c, kErrBadLength);
  int room = kPaperDots - width() * module;
  int x0 = alignment == 0 ? 0 : alignment == 1 ? room / 2 : room;
  g.last2D.type = type;
  g.last2D.delayed = (At(c, 5) & 0x40) != 0;
  g.last2D.dataLength = static_cast<uint16_t>(length);
  g.last2D.firstBlock = At(c, 8);
  for (int i = 0; i < 5; ++i) g.last2D.parameters[i] = p[i];
  g.last2D.alignment = alignment;
  g.lastSymbol = matrix;
  g.lastSymbolModule = module;
  PutRows(s, SymbolRows(matrix, x0, module, high));
  return Ok(c, op);
}

bool Has512(const DeviceState& s) {
  return s.ModelFlag(kBitGraphics512);
}

bool HasDrawScale(const DeviceState& s) {
  return s.ModelFlag(kBitDrawScale);
}

bool Has2D(const DeviceState& s) {
  return s.cap2DBarcode;
}

using Known = bool (*)(const DeviceState& s);
using Length = bool (*)(const std::string& c, const DeviceState& s);
using Body = std::string (*)(const std::string& c, DeviceState& s, uint8_t op);

// The checks every command here makes: a command the model lacks is
// unknown; then password, length and, for printing, a busy device.
EmulatorDevice::Handler Guarded(Known known, Length length, bool printing, Body body) {
  return [known, length, printing, body](const std::string& c, DeviceState& s) {
    if (known != nullptr && !known(s)) return Refuse(c, kErrUnknownCommand);
    uint8_t op = OperatorOf(c, s);
    if (op == 0) return Refuse(c, kErrBadPassword);
    if (!length(c, s)) return Refuse(c, kErrBadLength);
    uint8_t code = 0;
    if (printing && PrintBusy(s.cash, code)) return Refuse(c, code);
    return body(c, s, op);
  };
}

}  // namespace

void AddGraphicsHandlers(EmulatorDevice& device) {
  struct Entry {
    uint16_t code;
    Known known;
    Length length;
    bool printing;
    Body body;
  };
  const Entry entries[] = {
      {0xC0, nullptr, LoadLineLength, false, LoadLine},
      {0xC4, nullptr, LoadLinesLength, false, LoadLines},
      {0xC1, nullptr, DrawLength, true, Draw},
      {0xC3, nullptr, DrawExLength, true, DrawEx},
      {0x4F, HasDrawScale, DrawScaleLength, true, DrawScale},
      {0x4E, Has512, Load512Length, false, Load512},
      {0x4D, Has512, Print512Length, true, Print512},
      {0xC5, nullptr, PrintLineLength, true, PrintLine},
      {0xC2, nullptr, EanLength, true, PrintEan},
      {0xCB, nullptr, PrinterBarcodeLength, true, PrinterBarcode},
      {0xDD, Has2D, LoadBlockLength, false, LoadBlock},
      {0xDE, Has2D, Print2DLength, true, Print2D},
  };
  for (const Entry& e : entries)
    device.SetHandler(e.code, Guarded(e.known, e.length, e.printing, e.body));
}

std::vector<std::string> PaperDotRows(const DeviceState& state) {
  std::vector<std::string> rows;
  rows.reserve(state.graphics.rows.size());
  for (const DotRow& r : state.graphics.rows) rows.push_back(r.dots);
  return rows;
}

}  // namespace velkor::emu
