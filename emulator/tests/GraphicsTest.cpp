// Graphics and barcodes from the device's side: what the line memories keep,
// which dots each print command puts on the paper, the symbols the device
// draws itself (read back from the paper picture by zbarimg, or compared
// module for module with zint), the layouts each capability changes, and the
// picture of the roll.

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <zint.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"

// Drives emulated devices with hand-built command strings and compares the resulting state and dot
// rows with expectations worked out independently. The builders lay out the bytes, Execute answers
// with the command code and an error byte, and the printed rows come back as lists of black dot
// positions. Memory has to be loaded before a print command can show it, so the cases run their
// commands in order, on a device of their own. Symbols are compared with a zint matrix scaled by
// hand or decoded from a written PNG. The last test does the same from outside, starting the
// emulator program and talking to it over a pseudo-terminal.
extern char** environ;

namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::Error;
using velkor::emu::kPaperDots;
using velkor::emu::kPaperMargin;
using velkor::emu::kPw;
using velkor::emu::kTextBand;
using velkor::emu::Le;
using velkor::emu::Zbar;
using velkor::emu::ZintMatrix;

// A line of `bytes` bytes with the given dots set, the leftmost dot of each
// byte in its lowest bit (lowFirst) or in its highest.
std::string Line(size_t bytes, const std::vector<int>& dots, bool lowFirst = true) {
  // Starts with all dots white and sets one bit per listed dot. The caller keeps dots below 8 *
  // bytes; the index is not checked here.
  std::string s(bytes, '\0');
  for (int d : dots) {
    // Dot 10 lies in byte 1 at offset 2: mask 0x04 with the lowest bit first, 0x20 with the
    // highest first.
    int bit = lowFirst ? d % 8 : 7 - d % 8;
    s[static_cast<size_t>(d / 8)] = static_cast<char>(s[static_cast<size_t>(d / 8)] | (1 << bit));
  }
  return s;
}

// The inverse of Line for a row of '0' and '1' characters. Positions come out in ascending order,
// so expected lists have to be written sorted; a white row gives an empty list.
std::vector<int> Dots(const std::string& row) {
  std::vector<int> dots;
  for (size_t x = 0; x < row.size(); ++x)
    if (row[x] == '1') dots.push_back(static_cast<int>(x));
  return dots;
}

// One entry per dot row on the paper, blank rows included, so a missing row differs from a white
// one. The rows must be full paper width even when the data was narrower.
std::vector<std::vector<int>> PrintedDots(const EmulatorDevice& dev) {
  std::vector<std::vector<int>> rows;
  for (const std::string& r : velkor::emu::PaperDotRows(dev.State())) {
    EXPECT_EQ(r.size(), static_cast<size_t>(kPaperDots));
    rows.push_back(Dots(r));
  }
  return rows;
}

// Command builders, in the layouts the host sends.
std::string LoadLine(int line, const std::string& data) {
  // The line number is a single byte here, so C0h reaches lines up to 255, while C4h below sends
  // two bytes.
  return B({0xC0}) + kPw + B({line}) + data;
}
std::string LoadLines(int first, const std::string& data) {
  return B({0xC4}) + kPw + Le(first, 2) + data;
}
std::string Draw(int first, int last) {
  return B({0xC1}) + kPw + B({first, last});
}
std::string DrawEx(int first, int last, bool flags = true) {
  // The trailing tape flags byte belongs to the layout while CapPrintFlagsGraphics is on; passing
  // false builds the layout used when it is off.
  return B({0xC3}) + kPw + Le(first, 2) + Le(last, 2) + (flags ? B({0x02}) : "");
}
std::string DrawScale(int first, int last, int high, int wide) {
  return B({0x4F}) + kPw + B({first, last, high, wide});
}
std::string Load512(int length, int first, int count, int buffer, const std::string& data) {
  return B({0x4E}) + kPw + B({length}) + Le(first, 2) + Le(count, 2) + B({buffer}) + data;
}
std::string Print512(int first, int last, int high, int wide) {
  return B({0x4D}) + kPw + Le(first, 2) + Le(last, 2) + B({high, wide, 0x02});
}
std::string PrintLine(int count, const std::string& data, bool flags = true) {
  // The flags byte stands before the dots, so leaving it out moves the start of the line data
  // forward by one byte. The device has to know from its capability which layout it was sent.
  return B({0xC5}) + kPw + Le(count, 2) + (flags ? B({0x02}) : "") + data;
}
std::string LoadBlock(int type, int block, const std::string& data) {
  return B({0xDD}) + kPw + B({type, block}) + data;
}
std::string Print2D(int type, size_t length, int block, int alignment) {
  // Bytes by offset: code 0, password 1-4, type 5, data length 6-7, first block 8, five parameters
  // 9-13, alignment 14. The parameters start as zeros, and tests overwrite them in place from
  // offset 9.
  return B({0xDE}) + kPw + B({type}) + Le(length, 2) + B({block, 0, 0, 0, 0, 0, alignment});
}
std::string TextLine(const std::string& text) {
  // The text field is exactly 40 bytes in code page 1251: shorter text is filled with zeros,
  // longer text is cut.
  std::string bytes = UnicodeToAnsi(text, 1251);
  bytes.resize(40, '\0');
  return B({0x17}) + kPw + B({0x02}) + bytes;
}

// Loads data into the device buffer in 64-byte blocks from block 0.
void LoadData(EmulatorDevice& dev, const std::string& data) {
  // The last block may be short: 200 bytes go as blocks 0 to 3, the last holding 8 bytes. A failed
  // assertion leaves this helper but not the calling test, which goes on with what was loaded.
  for (size_t at = 0, block = 0; at < data.size(); at += 64, ++block)
    ASSERT_EQ(Error(dev.Execute(LoadBlock(0, static_cast<int>(block), data.substr(at, 64)))), 0);
}

// zint's module matrix of a text, read the way the device reads it.
struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> grey;
  // Pixels lie row after row, one grey byte each, and anything darker than the middle counts as
  // black. There is no range check, so callers stay within width and height.
  bool Black(int x, int y) const { return grey[static_cast<size_t>(y * width + x)] < 128; }
};

Png ReadPng(const std::string& path) {
  Png png;
  int comp = 0;
  // The final 1 asks stb for a single grey channel whatever the file holds, so the buffer is
  // exactly width * height bytes; comp merely receives the file's own channel count.
  unsigned char* data = stbi_load(path.c_str(), &png.width, &png.height, &comp, 1);
  // An unreadable file leaves grey empty, so check the size before calling Black.
  if (data == nullptr) return png;
  png.grey.assign(data, data + png.width * png.height);
  stbi_image_free(data);
  return png;
}

TEST(Graphics, LineMemoriesPrintTheirDots) {
  // The first and last dots of a 40-byte line (40 * 8 = 320), so a shift or a reversed bit order
  // moves at least one of them.
  const std::string edges = Line(40, {0, 319});
  struct Case {
    const char* what;
    std::vector<std::string> commands;
    std::vector<std::vector<int>> rows;
  };
  // Rows are absolute positions on the paper: a 40-byte line starts at dot 0 and is not centred on
  // the 384-dot roll. At horizontal scale w, dot d covers d * w to d * w + w - 1, so at scale 3
  // dot 10 becomes 30, 31 and 32. A line never loaded still takes up one white row.
  const Case cases[] = {
      {"C0h line, C1h over it and one line never loaded",
       {LoadLine(3, edges), Draw(3, 4)},
       {{0, 319}, {}}},
      {"C0h lines keep their numbers",
       {LoadLine(7, Line(40, {1})), LoadLine(6, Line(40, {2})), Draw(6, 7)},
       {{2}, {1}}},
      {"C4h block of two lines and a short tail",
       {LoadLines(300, Line(40, {8}) + Line(40, {9}) + Line(3, {23})), DrawEx(300, 303)},
       {{8}, {9}, {23}, {}}},
      {"4Fh repeats rows and dots",
       {LoadLine(1, Line(40, {0, 10})), DrawScale(1, 1, 2, 3)},
       {{0, 1, 2, 30, 31, 32}, {0, 1, 2, 30, 31, 32}}},
      {"4Fh scale 0 prints as 1", {LoadLine(1, Line(40, {5})), DrawScale(1, 1, 0, 0)}, {{5}}},
      {"4Eh lines as wide as the paper",
       {Load512(48, 10, 2, 1, Line(48, {0, 383}) + Line(48, {100})), Print512(10, 11, 1, 1)},
       {{0, 383}, {100}}},
      {"4Dh prints the buffer loaded last",
       {Load512(2, 1, 1, 1, Line(2, {3})), Load512(2, 1, 1, 0, Line(2, {4})), Print512(1, 1, 1, 1)},
       {{4}}},
      {"4Dh scales: 3 rows, 6 dots a dot",
       {Load512(1, 5, 1, 1, Line(1, {1})), Print512(5, 5, 3, 6)},
       {{6, 7, 8, 9, 10, 11}, {6, 7, 8, 9, 10, 11}, {6, 7, 8, 9, 10, 11}}},
      {"the memories are apart",
       {LoadLine(2, Line(40, {1})), Load512(40, 2, 1, 0, Line(40, {2})), Draw(2, 2),
        Print512(2, 2, 1, 1)},
       {{1}, {2}}},
  };
  for (const Case& c : cases) {
    // A new device per case keeps lines loaded by one case from showing up in the next.
    EmulatorDevice dev;
    for (const std::string& cmd : c.commands)
      EXPECT_EQ(Error(dev.Execute(cmd)), 0)
          << c.what << ": command " << std::hex << static_cast<int>(static_cast<uint8_t>(cmd[0]));
    EXPECT_EQ(PrintedDots(dev), c.rows) << c.what;
  }
  // The memory keeps the bytes as loaded, a short C4h tail filled up.
  EmulatorDevice dev;
  dev.Execute(LoadLines(65534, Line(40, {0}) + B({0x81})));
  DeviceState s = dev.State();
  EXPECT_EQ(s.graphics.lines[65534], Line(40, {0}));
  EXPECT_EQ(s.graphics.lines[65535], B({0x81}) + std::string(39, '\0'));
}

TEST(Graphics, RefusalsLeaveMemoryAndPaperAlone) {
  struct Case {
    const char* what;
    std::string command;
    uint8_t error;
  };
  // Sizes sit right beside the accepted ones: two 4Eh lines of 2 bytes need 4, so 3 and 5 are both
  // refused. The C2h number 1000000000000 still fits in five bytes, so it is the value that is
  // refused there and not the length. A command too short to hold a password is answered 4Fh, like
  // a wrong one.
  const Case cases[] = {
      {"C0h of 39 bytes", LoadLine(1, std::string(39, '\0')), 0x33},
      {"C0h of 41 bytes", LoadLine(1, std::string(41, '\0')), 0x33},
      {"C4h without data", LoadLines(1, ""), 0x33},
      {"C4h past the last line number", LoadLines(65535, std::string(41, '\0')), 0x33},
      {"C1h first above last", Draw(5, 4), 0x33},
      {"C3h first above last", DrawEx(9, 8), 0x33},
      {"C3h without the tape flags", DrawEx(1, 2, false), 0x33},
      {"C3h of more rows than a print takes", DrawEx(0, 65535), 0x33},
      {"4Fh first above last", DrawScale(2, 1, 1, 1), 0x33},
      {"4Eh one byte short", Load512(2, 1, 2, 1, std::string(3, '\0')), 0x33},
      {"4Eh one byte over", Load512(2, 1, 2, 1, std::string(5, '\0')), 0x33},
      {"4Eh buffer 2", Load512(2, 1, 1, 2, std::string(2, '\0')), 0x33},
      {"4Eh line wider than the model's 48 bytes", Load512(49, 1, 1, 1, std::string(49, '\0')),
       0x33},
      {"4Eh line of 0 bytes", Load512(0, 1, 1, 1, ""), 0x33},
      {"4Dh horizontal scale 7", Print512(1, 1, 1, 7), 0x33},
      {"4Dh horizontal scale 0", Print512(1, 1, 1, 0), 0x33},
      {"4Dh vertical scale 0", Print512(1, 1, 0, 1), 0x33},
      {"4Dh first above last", Print512(3, 2, 1, 1), 0x33},
      {"C5h without line data", PrintLine(1, ""), 0x33},
      {"C5h wider than the paper", PrintLine(1, std::string(49, '\xFF')), 0x33},
      {"C5h printed more times than a print takes", PrintLine(10001, B({0xFF})), 0x33},
      {"C2h number of 13 digits", B({0xC2}) + kPw + Le(1000000000000ull, 5), 0x33},
      {"C2h short", B({0xC2}) + kPw + Le(1, 4), 0x33},
      {"CBh without text", B({0xCB}) + kPw + B({50, 2, 0, 1, 4}), 0x33},
      {"CBh of 49 characters", B({0xCB}) + kPw + B({50, 2, 0, 1, 4}) + std::string(49, 'A'), 0x33},
      {"DDh of 65 bytes", LoadBlock(0, 0, std::string(65, 'A')), 0x33},
      {"DEh of an unknown type", Print2D(4, 1, 0, 1), 0x33},
      {"DEh past the loaded data", Print2D(3, 65, 0, 1), 0x33},
      {"DEh of no data", Print2D(3, 0, 0, 1), 0x33},
      {"DEh alignment 3", Print2D(3, 1, 0, 3), 0x33},
      {"DEh short", Print2D(3, 1, 0, 1).substr(0, 14), 0x33},
      {"bad password", B({0xC1}) + Le(12345, 4) + B({1, 1}), 0x4F},
      {"no password", B({0xC0, 30}), 0x4F},
  };
  for (const Case& c : cases) {
    EmulatorDevice dev;
    // Something is put into line memory, into buffer 1 and into data block 0 first, so a refused
    // command that stored, cleared or printed anything would show in the checks below. The full
    // block also lets the DEh length of 65 fail for going one byte past the data.
    ASSERT_EQ(Error(dev.Execute(LoadLine(1, Line(40, {0})))), 0);
    ASSERT_EQ(Error(dev.Execute(Load512(1, 1, 1, 1, Line(1, {0})))), 0);
    ASSERT_EQ(Error(dev.Execute(LoadBlock(0, 0, std::string(64, 'A')))), 0);
    EXPECT_EQ(Error(dev.Execute(c.command)), c.error) << c.what;
    DeviceState s = dev.State();
    EXPECT_TRUE(s.graphics.rows.empty()) << c.what;
    EXPECT_EQ(s.graphics.lines.size(), 1u) << c.what;
    EXPECT_EQ(s.graphics.lines512[1].size(), 1u) << c.what;
    // Buffer 0 was never loaded, so it has to stay empty even after the refused 4Eh commands.
    EXPECT_TRUE(s.graphics.lines512[0].empty()) << c.what;
    EXPECT_EQ(s.graphics.blockData[0], std::string(64, 'A')) << c.what;
    EXPECT_TRUE(s.cash.paper.empty()) << c.what;
  }
}

uint8_t RecordBit(const std::string& f7Answer, int bit) {
  // The record follows the command code and the error byte, hence the 2. Bit 42 is bit 2 of record
  // byte 5, which is answer byte 7.
  return (static_cast<uint8_t>(f7Answer[2 + static_cast<size_t>(bit / 8)]) >> (bit % 8)) & 1;
}

TEST(Graphics, CapabilitiesChangeTheRecordAndTheLayouts) {
  EmulatorDevice dev;
  // The untouched device's record is the baseline that the changed records are compared with
  // further down.
  std::string record = dev.Execute(B({0xF7, 0x01}));
  struct Bit {
    int bit;
    uint8_t on;
  };
  for (Bit b : {Bit{26, 0}, Bit{35, 1}, Bit{37, 1}, Bit{41, 1}, Bit{42, 1}, Bit{43, 1}})
    EXPECT_EQ(RecordBit(record, b.bit), b.on) << "bit " << b.bit;
  EXPECT_EQ(record.substr(2 + 25, 4), Le(255, 2) + B({48, 48}));

  struct Case {
    const char* cap;
    bool on;
    int bit;  // in the record, -1 for none
    std::string command;
    uint8_t error;
  };
  // With CapPrintFlagsGraphics off, the longer C3h form is the wrong length. With
  // CapLoadBlockGraphics off, C4h takes exactly one line of 40 bytes, so the short tail and the
  // two-line block accepted by default are refused. Commands switched off altogether answer 37h
  // instead of 33h.
  const Case cases[] = {
      {"CapPrintFlagsGraphics", false, 37, DrawEx(1, 1, false), 0},
      {"CapPrintFlagsGraphics", false, 37, DrawEx(1, 1, true), 0x33},
      {"CapLoadBlockGraphics", false, 35, LoadLines(1, std::string(40, '\0')), 0},
      {"CapLoadBlockGraphics", false, 35, LoadLines(1, std::string(80, '\0')), 0x33},
      {"CapLoadBlockGraphics", false, 35, LoadLines(1, std::string(39, '\0')), 0x33},
      {"CapGraphics512", false, 42, Load512(1, 1, 1, 1, B({1})), 0x37},
      {"CapGraphics512", false, 42, Print512(1, 1, 1, 1), 0x37},
      {"CapDrawScale", false, 41, DrawScale(1, 1, 1, 1), 0x37},
      {"CapFN", false, 43, Draw(1, 1), 0},
      {"Cap2DBarcode", false, -1, LoadBlock(0, 0, "A"), 0x37},
      {"Cap2DBarcode", false, -1, Print2D(3, 1, 0, 1), 0x37},
      {"SwapLineBytes", true, 26, PrintLine(1, B({1})), 0},
  };
  for (const Case& c : cases) {
    EmulatorDevice d;
    bool known = false;
    // SetCapability reports whether it knew the name; the assertion after it keeps a misspelt
    // capability from passing as one with no effect.
    d.WithState([&](DeviceState& s) { known = s.SetCapability(c.cap, c.on); });
    ASSERT_TRUE(known) << c.cap;
    std::string changed = d.Execute(B({0xF7, 0x01}));
    // Compares the first 64 bits one by one: the case's own bit must have the new value and the
    // others must match the baseline. With bit -1 no index matches, so the whole stretch has to
    // stay unchanged.
    for (int bit = 0; bit < 64; ++bit)
      EXPECT_EQ(RecordBit(changed, bit), bit == c.bit ? c.on : RecordBit(record, bit))
          << c.cap << " bit " << bit;
    EXPECT_EQ(Error(d.Execute(c.command)), c.error)
        << c.cap << " " << std::hex << static_cast<int>(static_cast<uint8_t>(c.command[0]));
  }
  // An unknown name returns false and leaves the model parameters at their defaults.
  DeviceState s;
  EXPECT_FALSE(s.SetCapability("CapCutter", false));
  EXPECT_EQ(s.modelParams, DeviceState().modelParams);
}

TEST(Graphics, FreeLinePrintsTheSameDotsInBothBitOrders) {
  // Dots 0 and 7 together make 81h, which reads the same in both bit orders. Dot 9 does not: it is
  // 40h with the highest bit first and 02h reversed, so it shows a missing or doubled swap.
  const std::vector<int> dots = {0, 7, 9, 200, 383};
  struct Case {
    bool swap;
    bool flags;
  };
  // Swapping is tried with and without the flags byte because the line data starts at a different
  // offset in the two layouts.
  for (Case c : {Case{false, true}, Case{true, true}, Case{false, false}, Case{true, false}}) {
    EmulatorDevice dev;
    dev.WithState([&](DeviceState& s) {
      s.SetCapability("SwapLineBytes", c.swap);
      s.SetCapability("CapPrintFlagsGraphics", c.flags);
    });
    // The host packs the first dot in the highest bit and reverses every byte
    // when the model swaps line bytes.
    std::string line = Line(48, dots, false);
    if (c.swap)
      for (char& b : line) {
        auto v = static_cast<uint8_t>(b), r = uint8_t{0};
        // Moves bit i to bit 7 - i, so 40h becomes 02h.
        for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((v >> i) & 1) << (7 - i)));
        b = static_cast<char>(r);
      }
    ASSERT_EQ(Error(dev.Execute(PrintLine(3, line, c.flags))), 0) << c.swap << c.flags;
    EXPECT_EQ(PrintedDots(dev), std::vector<std::vector<int>>(3, dots)) << c.swap << c.flags;
    // A narrower line leaves the rest of the row white.
    dev.Execute(PrintLine(1, B({0x80}), c.flags));
    // The byte 80h is sent here without reversing it, so a swapping device reads its single dot as
    // the last of the eight, at position 7.
    EXPECT_EQ(PrintedDots(dev).back(), std::vector<int>{c.swap ? 7 : 0});
  }
}

TEST(Graphics, TwoDimensionalSymbolsAreZintsMatrices) {
  const std::string text = "Проверка 2D: " + std::string(70, 'x') + " 1234567890";  // 3 blocks
  struct Case {
    int type;
    std::vector<int> parameters;
    int alignment;
    int symbology;
    int option1, option2, option3;  // zint's options the parameters give
    int module;                     // dots a module; 0: four or fewer, to fit
    int rowHigh;                    // dot rows per matrix row, in modules
  };
  // The five parameters mean different things per type, and the option columns give the zint call
  // they must lead to. For QR the level is passed on plus one, so 2 becomes option 3; PDF417
  // passes its level unchanged. The third parameter is the dots per module. For PDF417 the fourth
  // is the row height in modules, with 0 giving 3. Bit 0x40 in the type changes the recorded state
  // but not the symbol.
  const Case cases[] = {
      {3, {0, 0, 0, 0, 0}, 0, BARCODE_QRCODE, 1, 0, 0, 0, 1},
      {3 | 0x40, {0, 0, 0, 0, 0}, 2, BARCODE_QRCODE, 1, 0, 0, 0, 1},
      // Version 10, mask 3, six dots, level Q.
      {3, {10, 4, 6, 0, 2}, 1, BARCODE_QRCODE, 3, 10, 4 << 8, 6, 1},
      {131, {0, 0, 5, 0, 3}, 1, BARCODE_QRCODE, 4, 0, 0, 5, 1},
      // Columns 0: as many as fit at four dots, (96 - 69) / 17 = 1.
      {0, {0, 0, 0, 0, 2}, 1, BARCODE_PDF417, 2, 1, 0, 0, 3},
      // Three columns of two dots, rows four modules high.
      {0, {3, 0, 2, 4, 5}, 1, BARCODE_PDF417, 5, 3, 0, 2, 4},
      {0, {2, 20, 2, 2, 0}, 0, BARCODE_PDF417, 0, 2, 20, 2, 2},
      {1, {0, 0, 3, 0, 0}, 1, BARCODE_DATAMATRIX, -1, 0, 0, 3, 1},
      {1, {0, 0, 0, 12, 0}, 1, BARCODE_DATAMATRIX, -1, 12, 0, 0, 1},
      {2, {0, 0, 0, 0, 0}, 1, BARCODE_AZTEC, -1, 0, 0, 0, 1},
      {2, {0, 0, 2, 0, 4}, 1, BARCODE_AZTEC, 4, 0, 0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The parameters are folded into one number just to label a failure; {10, 4, 6, 0, 2} shows as
    // 104602.
    SCOPED_TRACE(c.parameters[0] * 10000 + c.parameters[1] * 1000 + c.parameters[2] * 100 +
                 c.parameters[3] * 10 + c.parameters[4]);
    EmulatorDevice dev;
    LoadData(dev, text);
    std::string command = Print2D(c.type, text.size(), 0, c.alignment);
    // Offset 9 is the first parameter byte: code, four password bytes, type, two length bytes and
    // the block come before it.
    for (size_t i = 0; i < 5; ++i) command[9 + i] = static_cast<char>(c.parameters[i]);
    ASSERT_EQ(Error(dev.Execute(command)), 0);
    DeviceState s = dev.State();
    // The bytes as they are: UTF-8 text is no text to the device.
    std::vector<std::string> matrix =
        ZintMatrix(c.symbology, text, DATA_MODE, c.option1, c.option2, c.option3);
    EXPECT_EQ(s.graphics.lastSymbol, matrix);
    int m = s.graphics.lastSymbolModule;
    int width = static_cast<int>(matrix[0].size());
    // With no module size given, the device takes the largest that fits, up to four dots. A symbol
    // 86 modules wide gets min(4, 384 / 86) = 4.
    EXPECT_EQ(m, c.module != 0 ? c.module : std::min(4, kPaperDots / width));
    int room = kPaperDots - width * m;
    // Alignment 0 is left, 1 centre and 2 right. The 86-module symbol at four dots is 344 wide,
    // which leaves 40 dots of room and starts it at dot 20 when centred.
    int x0 = c.alignment == 0 ? 0 : c.alignment == 1 ? room / 2 : room;
    std::vector<std::string> rows = velkor::emu::PaperDotRows(s);
    int high = c.rowHigh * m;
    // The rows are the symbol's own and nothing else: no quiet zone is printed above or below it.
    ASSERT_EQ(rows.size(), matrix.size() * static_cast<size_t>(high));
    // Scales the matrix up by integer division and expects white everywhere outside it, so stray
    // dots in the side margins fail too.
    for (size_t y = 0; y < rows.size(); ++y) {
      std::string expected(kPaperDots, '0');
      for (int x = 0; x < width * m; ++x)
        expected[static_cast<size_t>(x0 + x)] =
            matrix[y / static_cast<size_t>(high)][static_cast<size_t>(x / m)];
      ASSERT_EQ(rows[y], expected) << "row " << y;
    }
    // The 0x40 bit is kept apart as the delayed flag, and the stored type is without it.
    EXPECT_EQ(s.graphics.last2D.type, c.type & ~0x40);
    EXPECT_EQ(s.graphics.last2D.delayed, (c.type & 0x40) != 0);
    EXPECT_EQ(s.graphics.last2D.dataLength, text.size());
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(s.graphics.last2D.parameters[i], c.parameters[i]);
  }
  // From a later block; bytes that are no UTF-8 print as they are.
  EmulatorDevice dev;
  // Blocks 0 and 1 are never loaded, so printing from block 2 must read its own three bytes and
  // not count from the start of the buffer.
  dev.Execute(LoadBlock(0, 2, "ABC"));
  ASSERT_EQ(Error(dev.Execute(Print2D(3, 3, 2, 1))), 0);
  EXPECT_EQ(dev.State().graphics.lastSymbol, ZintMatrix(BARCODE_QRCODE, "ABC", DATA_MODE, 1));
  dev.Execute(LoadBlock(0, 0, "\xFF\xFE"));
  ASSERT_EQ(Error(dev.Execute(Print2D(3, 2, 0, 1))), 0);
  EXPECT_EQ(dev.State().graphics.lastSymbol, ZintMatrix(BARCODE_QRCODE, "\xFF\xFE", DATA_MODE, 1));
}

// Parameters out of a type's range, and a symbol the paper cannot hold, are
// refused; nothing reaches the paper.
TEST(Graphics, TwoDimensionalParametersOutOfRangeAreRefused) {
  const std::string text(200, 'z');
  // Most entries put one parameter out of range and leave the others at 0, so the refusal can be
  // tied to that parameter. In the too-wide entries every value is allowed by itself: 30 PDF417
  // columns make 30 * 17 + 69 = 579 modules, or 1158 dots at two per module, against 384 on the
  // paper.
  const std::pair<int, std::vector<int>> cases[] = {
      {0, {31, 0, 0, 0, 0}},
      {0, {0, 2, 0, 0, 0}},
      {0, {0, 91, 0, 0, 0}},
      {0, {0, 0, 1, 0, 0}},
      {0, {0, 0, 9, 0, 0}},
      {0, {0, 0, 0, 9, 0}},
      {0, {0, 0, 0, 0, 9}},
      {3, {41, 0, 0, 0, 0}},
      {3, {0, 9, 0, 0, 0}},
      {3, {0, 0, 2, 0, 0}},
      {3, {0, 0, 9, 0, 0}},
      {3, {0, 0, 0, 0, 4}},
      {131, {0, 0, 0, 0, 4}},
      {1, {0, 0, 9, 0, 0}},
      {1, {0, 0, 0, 31, 0}},
      {2, {0, 0, 0, 37, 0}},
      {2, {0, 0, 0, 0, 5}},
      // Too wide: 30 PDF417 columns, or a QR version 40 of eight dots.
      {0, {30, 0, 2, 0, 0}},
      {3, {40, 0, 8, 0, 0}},
      // Version 1 holds no 200 bytes.
      {3, {1, 0, 3, 0, 0}},
      {4, {0, 0, 0, 0, 0}},
      {130, {0, 0, 0, 0, 0}},
  };
  for (const auto& [type, parameters] : cases) {
    SCOPED_TRACE(type);
    SCOPED_TRACE(parameters[0] * 10000 + parameters[1] * 1000 + parameters[2] * 100 +
                 parameters[3] * 10 + parameters[4]);
    EmulatorDevice dev;
    // The data is loaded in full first, so the refusal cannot come from a length past the loaded
    // bytes.
    LoadData(dev, text);
    std::string command = Print2D(type, text.size(), 0, 1);
    for (size_t i = 0; i < 5; ++i) command[9 + i] = static_cast<char>(parameters[i]);
    EXPECT_EQ(Error(dev.Execute(command)), 0x33);
    EXPECT_TRUE(dev.State().graphics.rows.empty());
  }
}

TEST(Graphics, BusyDeviceRefusesTheNextPrintsOfSymbols) {
  for (uint8_t code : {uint8_t{0x50}, uint8_t{0x4B}}) {
    EmulatorDevice dev;
    LoadData(dev, "QR");
    // Preset state: this many print requests are to be answered with the given code. The five
    // refusals use the count up without printing, and the sixth identical command goes through.
    dev.WithState([&](DeviceState& s) {
      s.graphics.busy2DCount = 5;
      s.graphics.busy2DCode = code;
    });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Error(dev.Execute(Print2D(3, 2, 0, 1))), code) << i;
    EXPECT_TRUE(dev.State().graphics.rows.empty());
    EXPECT_EQ(Error(dev.Execute(Print2D(3, 2, 0, 1))), 0);
    EXPECT_FALSE(dev.State().graphics.rows.empty());
  }
}

TEST(Graphics, BarcodesReadBackFromThePaperPicture) {
  EmulatorDevice dev;
  // EAN-13 of the twelve digits 460000000000 and its check digit.
  ASSERT_EQ(Error(dev.Execute(B({0xC2}) + kPw + Le(460000000000ull, 5))), 0);
  // An EAN-13 symbol is 3 + 42 + 5 + 42 + 3 = 95 modules wide, which shows the device added the
  // check digit itself. For 460000000000 the weighted sum is 4 + 3 * 6 = 22, so the digit is 8.
  EXPECT_EQ(dev.State().graphics.lastSymbol[0].size(), 95u);
  ASSERT_EQ(Error(dev.Execute(TextLine("ИТОГ"))), 0);
  // QR of UTF-8 text from three blocks, left aligned: the margin is its
  // quiet zone.
  const std::string qr =
      "https://check.example.ru/?t=20261215T1200&s=1500.00&fn=" + std::string(60, '7') +
      "&i=42&fp=1234567890&n=1";
  LoadData(dev, qr);
  ASSERT_EQ(Error(dev.Execute(Print2D(3, qr.size(), 0, 0))), 0);
  // Code 128 as the host renders it: two dots a module, centred, first dot
  // in the highest bit.
  std::vector<std::string> code128 = ZintMatrix(BARCODE_CODE128, "VELKOR-128");
  std::vector<int> dots;
  int x0 = (kPaperDots - 2 * static_cast<int>(code128[0].size())) / 2;
  // Module x covers dots x0 + 2x and x0 + 2x + 1. The single row built this way is printed 60
  // times to give the bars a height the reader can scan.
  for (size_t x = 0; x < code128[0].size(); ++x)
    if (code128[0][x] == '1')
      dots.insert(dots.end(), {x0 + 2 * static_cast<int>(x), x0 + 2 * static_cast<int>(x) + 1});
  ASSERT_EQ(Error(dev.Execute(PrintLine(60, Line(48, dots, false)))), 0);

  std::string png = velkor::testing::MakeTempDir("paper") + "/roll.png";
  ASSERT_TRUE(velkor::emu::WritePaperPng(dev.State(), png));
  std::vector<std::string> read = Zbar(png);
  // A multiset leaves the order in which zbarimg reports the symbols open but still catches a
  // missing or repeated one.
  EXPECT_EQ(std::multiset<std::string>(read.begin(), read.end()),
            (std::multiset<std::string>{"4600000000008", qr, "VELKOR-128"}));
}

TEST(Graphics, PaperPictureLaysOutBandsAndRows) {
  EmulatorDevice dev;
  ASSERT_EQ(Error(dev.Execute(TextLine("ПЕРВАЯ"))), 0);
  ASSERT_EQ(Error(dev.Execute(TextLine("ВТОРАЯ"))), 0);
  ASSERT_EQ(Error(dev.Execute(PrintLine(10, Line(48, {0, 100, 383}, false)))), 0);
  ASSERT_EQ(Error(dev.Execute(LoadLine(1, Line(40, {5})))), 0);
  ASSERT_EQ(Error(dev.Execute(Draw(1, 1))), 0);
  ASSERT_EQ(Error(dev.Execute(B({0xCB}) + kPw + B({60, 2, 1, 1, 4}) + UnicodeToAnsi("ШК-1", 1251))),
            0);
  DeviceState s = dev.State();
  // Text lines and the CBh barcode's text land on the text paper in command order; the dot
  // graphics between them leave no entry there.
  EXPECT_EQ(s.cash.paper, (std::vector<std::string>{"ПЕРВАЯ", "ВТОРАЯ", "ШК-1"}));
  const auto& b = s.graphics.lastPrinterBarcode;
  EXPECT_EQ(std::vector<int>({b.lineHeight, b.barWidth, b.hriPosition, b.font, b.type}),
            std::vector<int>({60, 2, 1, 1, 4}));
  EXPECT_EQ(b.text, "ШК-1");

  std::string path = velkor::testing::MakeTempDir("paper") + "/roll.png";
  ASSERT_TRUE(velkor::emu::WritePaperPng(s, path));
  Png png = ReadPng(path);
  const int m = kPaperMargin, t = kTextBand;
  // Margin, two text bands, gap, ten rows, gap, one row, gap, text band, margin.
  ASSERT_EQ(png.width, kPaperDots + 2 * m);
  // Neighbouring text lines share no gap, but a change between text and graphics, or from one
  // graphics command to the next, adds one of the margin's height. A change to the layout has to
  // be followed in this sum and in firstRow.
  ASSERT_EQ(png.height, m + 2 * t + m + 10 + m + 1 + m + t + m);
  auto blackIn = [&](int y) {
    std::vector<int> xs;
    for (int x = 0; x < png.width; ++x)
      if (png.Black(x, y)) xs.push_back(x);
    return xs;
  };
  int firstRow = m + 2 * t + m;
  // Checks every pixel row, so the text bands and gaps are expected to have no pixel darker than
  // the threshold. Expected positions are shifted right by the side margin.
  for (int y = 0; y < png.height; ++y) {
    std::vector<int> expected;
    if (y >= firstRow && y < firstRow + 10) expected = {m + 0, m + 100, m + 383};
    if (y == firstRow + 10 + m) expected = {m + 5};
    ASSERT_EQ(blackIn(y), expected) << "pixel row " << y;
  }
  // The target's parent is a regular file, so it cannot be created, and the writer must report
  // that by returning false.
  EXPECT_FALSE(velkor::emu::WritePaperPng(s, path + "/under-a-file.png"));
}

TEST(Graphics, ProgramTakesCapabilitiesAndWritesThePicture) {
  std::string dir = velkor::testing::MakeTempDir("program");
  std::string png = dir + "/roll.png";
  std::string program = velkor::testing::ProgramDir() + "/velkor-emulator";
  // Starts the program with its standard output on the pipe when one is given and its error output
  // discarded. It returns at once with the process id, which the caller has to pass to exitCode to
  // collect the process.
  auto spawn = [&](std::vector<std::string> args, int* out) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (out != nullptr) {
      posix_spawn_file_actions_adddup2(&files, out[1], 1);
      posix_spawn_file_actions_addclose(&files, out[0]);
    }
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    args.insert(args.begin(), program);
    // The pointers refer to the strings in args, this call's own copy, which outlives posix_spawn.
    // Nothing may be added to args after this, and the list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    return pid;
  };
  auto exitCode = [](pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A process ended by a signal gives -1, so the 0 expected after SIGTERM means the program
    // caught the signal and exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // One unknown name in the list is enough to stop the start with code 2, even next to a valid
  // one.
  EXPECT_EQ(exitCode(spawn({"--pty", "--without", "CapGraphics512,CapCutter"}, nullptr)), 2);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string record = dir + "/commands.txt";
  pid_t pid = spawn({"--pty", "--without", "CapGraphics512,CapDrawScale", "--with", "SwapLineBytes",
                     "--paper-png", png, "--record", record},
                    out);
  ::close(out[1]);
  std::string path;
  char ch;
  // The program prints the terminal's path as its first line. It is read byte by byte up to the
  // newline, waiting at most five seconds for each; the write end was closed here so that the
  // program's early exit ends the loop.
  pollfd p{out[0], POLLIN, 0};
  while (::poll(&p, 1, 5000) > 0 && ::read(out[0], &ch, 1) == 1 && ch != '\n') path += ch;
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  // F7h 01h in a frame of protocol 1: acknowledged, then answered.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // Raw mode keeps the terminal from echoing or translating the binary bytes of the frame.
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, B4800);
  ::tcsetattr(fd, TCSANOW, &tio);
  // Start byte 02h, length 2, the two command bytes, then the XOR of length and command: 02h ^ F7h
  // ^ 01h = F4h.
  std::string frame = B({0x02, 0x02, 0xF7, 0x01, 0x02 ^ 0xF7 ^ 0x01});
  ASSERT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  std::string got;
  pollfd q{fd, POLLIN, 0};
  // The answer can arrive in pieces, so reading goes on until 42 bytes are there or three seconds
  // pass without any.
  while (got.size() < 42 && ::poll(&q, 1, 3000) > 0) {
    char buf[64];
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  ASSERT_GE(got.size(), 42u);
  std::string answer = got.substr(3);  // ACK, STX, length
  EXPECT_EQ(answer.substr(0, 2), B({0xF7, 0x00}));
  // Bits 42 and 41 were switched off and 26 on by the arguments; 43 was not named and keeps its
  // default.
  EXPECT_EQ(RecordBit(answer, 42), 0);
  EXPECT_EQ(RecordBit(answer, 41), 0);
  EXPECT_EQ(RecordBit(answer, 26), 1);
  EXPECT_EQ(RecordBit(answer, 43), 1);
  ::kill(pid, SIGTERM);
  // Waiting for the exit comes before reading the picture and the record, so both are complete by
  // then. Nothing was printed, so the picture is just the top and bottom margins high.
  EXPECT_EQ(exitCode(pid), 0);
  ::close(out[0]);
  Png picture = ReadPng(png);
  EXPECT_EQ(picture.width, kPaperDots + 2 * kPaperMargin);
  EXPECT_EQ(picture.height, 2 * kPaperMargin);
  // Each command received, hex, one a line.
  std::ifstream in(record);
  std::string line, all;
  while (std::getline(in, line)) all += line + "\n";
  EXPECT_EQ(all, "F7 01\n");
}

}  // namespace
