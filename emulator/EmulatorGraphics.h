#pragma once
// Graphics and barcodes as the device plays them: the line memories the host
// loads, the dot rows the printing head puts on the paper, and the symbols
// the device draws itself from a number, a text or its data buffer.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;
struct DeviceState;

// Dots across the paper; every printed row is this wide, wider lines are cut.
inline constexpr int kPaperDots = 384;
// Dot rows one print command may put on the paper (over a metre of roll);
// more is refused rather than filling memory.
inline constexpr int kMaxPrintRows = 10000;
// Bytes of the classic memory's lines.
inline constexpr int kClassicLineBytes = 40;

// One dot row on the roll: kPaperDots characters, '1' black, '0' white.
struct DotRow {
  size_t afterText = 0;  // text lines of cash.paper printed before it
  int item = 0;          // the print command that put it there
  std::string dots;
};

struct GraphicsState {
  // The classic memory: 40-byte lines by number, the leftmost dot of each
  // byte in its lowest bit.
  std::map<uint16_t, std::string> lines;
  // The 512 memory: buffers 0 and 1, lines of 1..64 bytes by number, the
  // same bit order. 4Dh prints the buffer that 4Eh loaded last.
  std::array<std::map<uint16_t, std::string>, 2> lines512;
  uint8_t lastBuffer512 = 0;

  // The data buffer of DDh by block type: block n at byte 64 n (type 1, the
  // FN's TLV data, starts anew with its block 0).
  std::map<uint8_t, std::string> blockData;

  // The last CBh, as received (text in UTF-8).
  struct PrinterBarcode {
    uint8_t lineHeight = 0;
    uint8_t barWidth = 0;
    uint8_t hriPosition = 0;
    uint8_t font = 0;
    uint8_t type = 0;
    std::string text;
  } lastPrinterBarcode;

  // The last DEh that printed.
  struct Barcode2D {
    uint8_t type = 0;  // without the delayed-print bit
    bool delayed = false;
    uint16_t dataLength = 0;
    uint8_t firstBlock = 0;
    uint8_t parameters[5] = {0, 0, 0, 0, 0};
    uint8_t alignment = 0;
  } last2D;

  // The module matrix of the last symbol the device drew (C2h, DEh): rows
  // of '1' set and '0' unset modules, and the dots one module took.
  std::vector<std::string> lastSymbol;
  int lastSymbolModule = 0;

  // Fault: the next busy2DCount DEh commands are refused with busy2DCode
  // (50h printing, or 4Bh buffer full).
  int busy2DCount = 0;
  uint8_t busy2DCode = 0x50;

  // The paper's dot rows in print order; text lines stay in cash.paper.
  std::vector<DotRow> rows;
  int items = 0;
};

// Installs the graphics, barcode and data-buffer commands into the device.
void AddGraphicsHandlers(EmulatorDevice& device);

// Every dot row printed, in order.
std::vector<std::string> PaperDotRows(const DeviceState& state);

// Writes the roll as a black-on-white PNG, one pixel a dot: kPaperDots wide
// plus a white margin of kPaperMargin around it and between items (the dot
// rows of one print command, or a text line; none between two text lines),
// which gives symbols their quiet zone. A text line is a white band of
// kTextBand rows; its text stays in cash.paper. False when the file cannot
// be written.
inline constexpr int kPaperMargin = 16;
inline constexpr int kTextBand = 24;
bool WritePaperPng(const DeviceState& state, const std::string& path);

}  // namespace velkor::emu
