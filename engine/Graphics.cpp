// The device's graphics memory: classic 40-byte lines loaded one by one or in
// blocks, the 512 memory of lines up to 64 bytes, printing of line ranges,
// one free dot line, and pictures turned into dot lines.

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/Picture.h"
#include "foundation/PictureFile.h"
#include "foundation/ResultCodes.h"
#include "foundation/untUtil.h"

namespace {

constexpr int kClassicLineBytes = 40;
constexpr int kClassicLineDots = kClassicLineBytes * 8;
// Limits for pictures read from a file. A width of 320 dots is exactly one classic line of 40
// bytes.
constexpr int kMaxPictureWidth = 320;
constexpr int kMaxPictureHeight = 1200;
// The drawable lines: the classic memory's and the extended one's.
constexpr int32_t kLastClassicLine = 1520;
constexpr int32_t kFirstExtendedLine = 65000;
constexpr int32_t kLastExtendedLine = 65512;

// Lines 0..1520 of the classic memory or 65000..65512 of the extended one.
bool ValidDrawLine(int64_t Value) {
  // Numbers in the gap from 1521 to 64999 belong to neither memory and are refused.
  return (Value >= 0 && Value <= kLastClassicLine) ||
         (Value >= kFirstExtendedLine && Value <= kLastExtendedLine);
}

// The name of the first property of the range that is no drawable line.
const char* BadRange(int32_t First, int32_t Last) {
  // The first line is tested before the last, so with both out of range FirstLineNumber is the one
  // reported. A null result means that both passed.
  if (!ValidDrawLine(First)) return "FirstLineNumber";
  if (!ValidDrawLine(Last)) return "LastLineNumber";
  return nullptr;
}

// Exactly Length bytes: cut, or filled with zero bytes.
std::string Fixed(std::string Data, size_t Length) {
  Data.resize(Length, '\0');
  return Data;
}

// One picture row packed 8 dots a byte, the leftmost dot in the lowest bit;
// Bytes bytes in all, dots past the picture white.
std::string PackRow(const TPicture& Picture, int Row, int Bytes) {
  std::string line(static_cast<size_t>(std::max(Bytes, 0)), '\0');
  const int dots = std::min(Picture.Width(), Bytes * 8);
  // Dot 10 lands in byte 1 as bit 2, that is 04h. The or keeps the dots already set in the same
  // byte.
  for (int x = 0; x < dots; ++x)
    if (Picture.IsBlack(x, Row))
      line[static_cast<size_t>(x / 8)] = static_cast<char>(
          static_cast<uint8_t>(line[static_cast<size_t>(x / 8)]) | (1u << (x % 8)));
  return line;
}

// Puts the properties that a loading loop changes for its own use back.
struct TLineStateSaver {
  // P has to stay the first member, because the initializers below read the properties through it
  // when the saver is created. The copies serve the loops too: they read their source data and
  // start line from here while the properties themselves are being overwritten.
  TFiscalPrinter& P;
  std::string LineData = P.LineData;
  int32_t LineNumber = P.LineNumber;
  int32_t LineLength = P.LineLength;
  int32_t FirstLineNumber = P.FirstLineNumber;
  ~TLineStateSaver() {
    P.LineData = LineData;
    P.LineNumber = LineNumber;
    P.LineLength = LineLength;
    P.FirstLineNumber = FirstLineNumber;
  }
};

}  // namespace

int32_t TFiscalPrinter::LoadLineData() {
  return Guarded([&] {
    // This command has one byte for the line number; LoadLineDataEx sends a two-byte word instead.
    const uint8_t line = static_cast<uint8_t>(GetLineNumber());
    return Send(Code(0xC0) + FPassw() + Code(line) + Fixed(LineData, kClassicLineBytes));
  });
}

int32_t TFiscalPrinter::Draw() {
  // A bad range is returned as a result before the command is built, so nothing reaches the
  // device.
  if (const char* bad = BadRange(FirstLineNumber, LastLineNumber)) return InvalidParam(bad);
  return Guarded([&] {
    return Send(Code(0xC1) + FPassw() + Code(static_cast<uint8_t>(FirstLineNumber)) +
                Code(static_cast<uint8_t>(LastLineNumber)));
  });
}

int32_t TFiscalPrinter::DrawEx() {
  if (const char* bad = BadRange(FirstLineNumber, LastLineNumber)) return InvalidParam(bad);
  return Guarded([&] {
    std::string command = Code(0xC3) + FPassw() + Word(FirstLineNumber) + Word(LastLineNumber);
    // The tape type byte is added only for models that take print flags with graphics; the others
    // get the shorter command.
    if (GetPrinterModel().GetCapPrintFlagsGraphics()) command += Code(GetTapeType());
    return Send(command);
  });
}

int32_t TFiscalPrinter::LoadLineDataEx() {
  return Guarded([&] {
    const uint16_t line = GetLineNumber();
    std::string data = LineData;
    // Block models accept several lines in one command, so longer data passes through whole and
    // short data is filled to one line. Other models get exactly 40 bytes. WideLoadLineData and
    // LoadBlockGraphics depend on the first branch: cutting there would drop all but the first
    // line of each block.
    if (GetPrinterModel().GetCapLoadBlockGraphics()) {
      if (data.size() < kClassicLineBytes) data.resize(kClassicLineBytes, '\0');
    } else {
      data = Fixed(data, kClassicLineBytes);
    }
    return Send(Code(0xC4) + FPassw() + Word(line) + data);
  });
}

int32_t TFiscalPrinter::PrintLine() {
  return Guarded([&] {
    const uint16_t count = GetLineNumber();
    std::string data = LineData;
    // Swapping comes before the data is fitted to the width, so it works on the caller's bytes and
    // the zero fill is added afterwards.
    if (IsSwapBytes()) data = SwapBytes(data);
    TPrinterModel& model = GetPrinterModel();
    size_t width = static_cast<size_t>(std::max(model.GetMaxLineWidth(), 0));
    // Model 19 switches to 72 bytes when the data is longer than its normal width: with a width of
    // 48, 60 bytes are filled to 72 and 80 are cut to 72, while 40 are still filled to 48.
    if (model.ModelID == 19 && data.size() > width) width = 72;
    const bool newProtocol =
        UMajorProtocolVersion > 1 || (UMajorProtocolVersion == 1 && UMinorProtocolVersion > 12);
    // From protocol 1.13 on the data is cut or filled to the width; with an older protocol it goes
    // out at the length the caller gave.
    if (newProtocol) data = Fixed(data, width);
    std::string command = Code(0xC5) + FPassw() + Word(count);
    if (model.GetCapPrintFlagsGraphics()) command += Code(GetTapeType());
    return Send(command + data);
  });
}

int32_t TFiscalPrinter::PrintGraphics512() {
  if (const char* bad = BadRange(FirstLineNumber, LastLineNumber)) return InvalidParam(bad);
  if (VertScale < 1 || VertScale > 255) return InvalidParam("VertScale");
  if (HorizScale < 1 || HorizScale > 6) return InvalidParam("HorizScale");
  return Guarded([&] {
    // The tape type is part of this command for every model, unlike in DrawEx.
    return Send(Code(0x4D) + FPassw() + Word(FirstLineNumber) + Word(LastLineNumber) +
                Code(static_cast<uint8_t>(VertScale)) + Code(static_cast<uint8_t>(HorizScale)) +
                Code(GetTapeType()));
  });
}

int32_t TFiscalPrinter::LoadGraphics512() {
  // The same two values select the line size in GetLineData512: 0 for 40 bytes, 1 for 64.
  if (GraphBufferType < 0 || GraphBufferType > 1) return InvalidParam("GraphBufferType");
  if (LineLength < 1 || LineLength > 64) return InvalidParam("LineLength");
  if (!ValidDrawLine(FirstLineNumber)) return InvalidParam("FirstLineNumber");
  return Guarded([&] {
    const uint16_t count = GetLineNumber();
    // The data must match the line count and length announced in the command, so it is cut or
    // zero-filled to their product: 10 lines of 48 bytes make 480. LineNumber is the count here,
    // not a position; the position is FirstLineNumber.
    const size_t size = static_cast<size_t>(count) * static_cast<size_t>(LineLength);
    return Send(Code(0x4E) + FPassw() + Code(static_cast<uint8_t>(LineLength)) +
                Word(FirstLineNumber) + Word(count) + Code(static_cast<uint8_t>(GraphBufferType)) +
                Fixed(LineData, size));
  });
}

int32_t TFiscalPrinter::DrawScale() {
  if (const char* bad = BadRange(FirstLineNumber, LastLineNumber)) return InvalidParam(bad);
  // Both scales may be anything that fits one byte, zero included, whereas PrintGraphics512 starts
  // at 1 and stops at 6 for the horizontal one.
  if (VertScale < 0 || VertScale > 255) return InvalidParam("VertScale");
  if (HorizScale < 0 || HorizScale > 255) return InvalidParam("HorizScale");
  return Guarded([&] {
    return Send(Code(0x4F) + FPassw() + Code(static_cast<uint8_t>(FirstLineNumber)) +
                Code(static_cast<uint8_t>(LastLineNumber)) + Code(static_cast<uint8_t>(VertScale)) +
                Code(static_cast<uint8_t>(HorizScale)));
  });
}

namespace {

// Bytes of LineData one C4h carries: one classic line, or as many whole
// lines as the longest command holds (at least one).
size_t BlockChunk(TFiscalPrinter& P) {
  TPrinterModel& model = P.GetPrinterModel();
  if (!model.GetCapLoadBlockGraphics()) return kClassicLineBytes;
  // A command limit of 250 leaves 240 bytes, so 6 lines. A limit too small for one line gives 0,
  // which is raised to 1 below so that the chunk can't be zero, as WideLoadLineData divides by it.
  const int lines = (model.GetMaxCmdLength() - 10) / kClassicLineBytes;
  return static_cast<size_t>(std::max(lines, 1)) * kClassicLineBytes;
}

}  // namespace

int32_t TFiscalPrinter::WideLoadLineData() {
  // Created outside Guarded, so the caller's properties come back after success, a device error or
  // an exception alike.
  const TLineStateSaver saved{*this};
  return Guarded([&] {
    const size_t chunk = BlockChunk(*this);
    const std::string data = saved.LineData;
    const int64_t start = saved.LineNumber;
    int32_t r = 0;
    // With 100 bytes and a chunk of 40 the rounds start at 0, 40 and 80, and LoadLineDataEx fills
    // up the last one. Empty LineData still makes one round, which loads a line of zero bytes.
    for (size_t k = 0; k <= data.size() / chunk; ++k) {
      // The line number advances by the lines in a chunk, not by one: a chunk of 240 bytes moves
      // it by 6.
      LineNumber =
          static_cast<int32_t>(start + static_cast<int64_t>(k * (chunk / kClassicLineBytes)));
      LineData = k * chunk < data.size() ? data.substr(k * chunk, chunk) : std::string();
      r = LoadLineDataEx();
      if (r != 0) break;
    }
    return r;
  });
}

std::string TFiscalPrinter::GetLineData(const TPicture& Picture, int Row) {
  std::string line = PackRow(Picture, Row, kClassicLineBytes);
  if (CenterImage) {
    // Half the free width, rounded down to whole bytes: a picture 200 dots wide leaves 120, so 7
    // zero bytes, or 56 dots, go in front. Fixed then cuts the same number of bytes off the right.
    // For a picture of full width or wider the shift isn't positive and the row stays as it is.
    const int shift = (kClassicLineDots - Picture.Width()) / 16;
    if (shift > 0)
      line = Fixed(std::string(static_cast<size_t>(shift), '\0') + line, kClassicLineBytes);
  }
  return line;
}

std::string TFiscalPrinter::GetLineData512(const TPicture& Picture, int Row, int BufferType,
                                           bool Cut) {
  int bytes = BufferType == 0 ? 40 : 64;
  // Drops the unused bytes on the right: a width of 100 dots needs 13 bytes. The result depends on
  // the picture's width and not on the row, so all rows of one picture have equal length.
  if (Cut) bytes = std::min(bytes, (Picture.Width() + 7) / 8);
  return PackRow(Picture, Row, bytes);
}

std::string TFiscalPrinter::GetBlockData512(const TPicture& Picture, int BufferType, int First,
                                            int Count, bool& EndReached, int& RealCount) {
  int last = First + Count - 1;
  EndReached = false;
  // First counts rows from 1. With a height of 25, First 21 and Count 10, the last row is brought
  // back from 30 to 25 and RealCount is 5. A block that ends exactly on the last row also sets
  // EndReached, which spares the caller an empty round.
  if (last >= Picture.Height()) {
    EndReached = true;
    last = Picture.Height();
  }
  RealCount = std::max(last - First + 1, 0);
  std::string data;
  for (int row = First - 1; row <= last - 1; ++row)
    if (row < Picture.Height()) data += GetLineData512(Picture, row, BufferType, true);
  return data;
}

void TFiscalPrinter::CheckPictureLines(int64_t First, int Height) {
  if (!ValidDrawLine(First)) InvalidProp("FirstLineNumber");
  // Both ends in one range: past its last line the device refuses the rest.
  const int64_t last = First + Height - 1;
  if (last > (First <= kLastClassicLine ? kLastClassicLine : kLastExtendedLine))
    RaiseError(E_INVALIDPARAM, GetRes("Высота картинки превышает допустимую"));
}

int32_t TFiscalPrinter::LoadGraphics(const TPicture& Picture, int First) {
  const TLineStateSaver saved{*this};
  int32_t r = 0;
  // One command a row, stopping at the first error, so the rows before it are already in the
  // device. LoadLineDataEx has its own guard, and DoLoadImage calls this from inside another.
  for (int row = 0; row < Picture.Height() && r == 0; ++row) {
    LineNumber = First + row;
    LineData = GetLineData(Picture, row);
    r = LoadLineDataEx();
  }
  return r;
}

int32_t TFiscalPrinter::LoadBlockGraphics(const TPicture& Picture, int First) {
  const TLineStateSaver saved{*this};
  return Guarded([&] {
    const int perCommand =
        std::max((GetPrinterModel().GetMaxCmdLength() - 10) / kClassicLineBytes, 1);
    int32_t r = 0;
    // With 25 rows and 6 to a command, the blocks start at rows 0, 6, 12, 18 and 24, and the last
    // holds a single row. This needs a model that accepts blocks, which DoLoadImage checks before
    // choosing this path.
    for (int row = 0; row < Picture.Height() && r == 0; row += perCommand) {
      LineNumber = First + row;
      LineData.clear();
      for (int i = row; i < std::min(row + perCommand, Picture.Height()); ++i)
        LineData += GetLineData(Picture, i);
      r = LoadLineDataEx();
    }
    return r;
  });
}

int32_t TFiscalPrinter::LoadBlockGraphics512(const TPicture& Picture) {
  const TLineStateSaver saved{*this};
  return Guarded([&] {
    if (Picture.Empty()) return 0;
    const int32_t start = saved.FirstLineNumber;
    const int length = static_cast<int>(GetLineData512(Picture, 0, GraphBufferType, true).size());
    // A picture without width gives empty rows; leaving here keeps the division below from
    // dividing by zero.
    if (length == 0) return 0;
    // A command limit of 500 and rows of 48 bytes give 488 / 48, so 10 rows a block.
    const int perBlock = std::max((GetPrinterModel().GetMaxCmdLength() - 12) / length, 1);
    int32_t r = 0;
    int line = 1;
    bool end = false;
    do {
      int count = 0;
      // The row counter starts at 1, hence the minus one: the first block goes to the start line
      // itself.
      FirstLineNumber = start + line - 1;
      LineLength = length;
      LineData = GetBlockData512(Picture, GraphBufferType, line, perBlock, end, count);
      if (LineData.empty()) break;
      // LoadGraphics512 takes LineNumber as the number of rows, so it must be the real count that
      // GetBlockData512 has just filled in. With perBlock instead, a short last block would be
      // padded with blank lines.
      LineNumber = count;
      r = LoadGraphics512();
      if (r != 0) break;
      line += count;
    } while (!end);
    return r;
  });
}

int32_t TFiscalPrinter::DoLoadImage(const std::string& AFileName) {
  const int32_t first = LineNumber == 0 ? 1 : LineNumber;
  struct TRestore {
    TFiscalPrinter& P;
    int32_t First;
    ~TRestore() { P.LineNumber = First; }
  } restore{*this, first};
  return Guarded([&] {
    // Set before the loaders make their saved copies, so it survives their restoring and still
    // holds the start line when LastLineNumber is worked out.
    FirstLineNumber = first;
    TPicture picture;
    LoadPictureFile(AFileName, picture, kMaxPictureWidth, kMaxPictureHeight,
                    [](int Width, int Height) {
                      if (Width > kMaxPictureWidth)
                        RaiseError(E_INVALIDPARAM, GetRes("Ширина картинки превышает допустимую"));
                      if (Height > kMaxPictureHeight)
                        RaiseError(E_INVALIDPARAM, GetRes("Высота картинки превышает допустимую"));
                    });
    int32_t r = 0;
    if (!picture.Empty()) {
      LineNumber = first;
      r = GetPrinterModel().GetCapLoadBlockGraphics() ? LoadBlockGraphics(picture, first)
                                                      : LoadGraphics(picture, first);
    }
    LastLineNumber = picture.Height() + FirstLineNumber - 1;
    return r;
  });
}

int32_t TFiscalPrinter::LoadImage() {
  return DoLoadImage(FileName);
}

int32_t TFiscalPrinter::MaxImageWidth() {
  TPrinterModel& model = GetPrinterModel();
  // The model gives line widths in bytes; eight dots to a byte make the result a width in dots.
  return model.GetCapGraphics512() ? model.GetMaxLineWidth512() * 8 : model.GetMaxLineWidth() * 8;
}
