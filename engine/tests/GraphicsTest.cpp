// Graphics memory, line and two-dimensional barcodes and the data buffer,
// against the emulated cash register over a pty: the frames the device gets
// and the refusals that send nothing.

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <fstream>

#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorGraphics.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineSeamsSetUp.h"
#include "engine/tests/EngineTestSupport.h"
#include "foundation/BinUtils.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::DeviceState;
using velkor::emu::kPw;
using velkor::emu::Z;

// Capability bits of the model-parameter record.
constexpr int kSwapLineBytes = 26;
constexpr int kCapLoadBlockGraphics = 35;
constexpr int kCapPrintFlagsGraphics = 37;
constexpr int kCapGraphics512 = 42;
constexpr int kCapFN = 43;

// Bits are counted from the lowest bit of the first byte: bit 35 lands in byte 35 / 8 = 4 under
// mask 1 << 3 = 0x08. Only the emulator's record changes, so a test that flips a bit after
// connecting has to disconnect and connect again around it.
void SetCap(DeviceState& S, int Bit, bool On) {
  char& byte = S.modelParams[static_cast<size_t>(Bit / 8)];
  const auto mask = static_cast<char>(1 << (Bit % 8));
  // The or and the and-not work on int after promotion; the cast narrows the result back to char,
  // and the other seven bits stay as they were.
  byte = static_cast<char>(On ? (byte | mask) : (byte & ~mask));
}

class GraphicsTest : public enginetest::TProtocolTest {};

// Each TEST_P of this suite runs twice, once per protocol, and the number ends up in the test name
// as Protocol1 or Protocol2.
INSTANTIATE_TEST_SUITE_P(Protocols, GraphicsTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(GraphicsTest, RefusalsSendNothing) {
  Connect();
  // A case is a name, a setter that spoils one property, the call, and the property name expected
  // in the refusal. The values sit just past a limit or well beyond it: 70000 does not fit the two
  // bytes of a line number, and 256 * 64 + 1 = 16385 characters would need a 257th block while the
  // block number is one byte.
  const std::vector<TRefusal> cases = {
      {"Draw last", [](auto& p) { p.FirstLineNumber = 1, p.LastLineNumber = 70000; },
       [](auto& p) { return p.Draw(); }, "LastLineNumber"},
      {"Draw first", [](auto& p) { p.FirstLineNumber = 70000, p.LastLineNumber = 1; },
       [](auto& p) { return p.Draw(); }, "FirstLineNumber"},
      {"DrawEx gap", [](auto& p) { p.FirstLineNumber = 1521, p.LastLineNumber = 1; },
       [](auto& p) { return p.DrawEx(); }, "FirstLineNumber"},
      {"512 horizontal 0",
       [](auto& p) {
         // The line numbers and VertScale are given usable values, so that HorizScale is left as
         // the one property to refuse.
         p.FirstLineNumber = 1, p.LastLineNumber = 2, p.VertScale = 1, p.HorizScale = 0;
       },
       [](auto& p) { return p.PrintGraphics512(); }, "HorizScale"},
      {"512 horizontal 7",
       [](auto& p) {
         p.FirstLineNumber = 1, p.LastLineNumber = 2, p.VertScale = 1, p.HorizScale = 7;
       },
       [](auto& p) { return p.PrintGraphics512(); }, "HorizScale"},
      {"512 vertical 0",
       [](auto& p) {
         p.FirstLineNumber = 1, p.LastLineNumber = 2, p.VertScale = 0, p.HorizScale = 1;
       },
       [](auto& p) { return p.PrintGraphics512(); }, "VertScale"},
      {"scale 256",
       [](auto& p) {
         // The scale travels as one byte in 4Fh, so 256 is the first value that cannot be sent.
         p.FirstLineNumber = 1, p.LastLineNumber = 2, p.VertScale = 256, p.HorizScale = 1;
       },
       [](auto& p) { return p.DrawScale(); }, "VertScale"},
      {"buffer 2", [](auto& p) { p.GraphBufferType = 2, p.LineLength = 8, p.FirstLineNumber = 1; },
       [](auto& p) { return p.LoadGraphics512(); }, "GraphBufferType"},
      {"length 65",
       [](auto& p) { p.GraphBufferType = 0, p.LineLength = 65, p.FirstLineNumber = 1; },
       [](auto& p) { return p.LoadGraphics512(); }, "LineLength"},
      {"line 70000", [](auto& p) { p.LineNumber = 70000; },
       [](auto& p) { return p.LoadLineData(); }, "LineNumber"},
      {"line -1", [](auto& p) { p.LineNumber = -1; }, [](auto& p) { return p.LoadLineDataEx(); },
       "LineNumber"},
      {"free line 70000", [](auto& p) { p.LineNumber = 70000; },
       [](auto& p) { return p.PrintLine(); }, "LineNumber"},
      {"EAN not a number", [](auto& p) { p.BarCode = "46000000x0001"; },
       [](auto& p) { return p.PrintBarCode(); }, "Barcode"},
      {"EAN empty", [](auto& p) { p.BarCode.clear(); }, [](auto& p) { return p.PrintBarCode(); },
       "Barcode"},
      {"device barcode empty", [](auto& p) { p.LineNumber = 50, p.BarCode.clear(); },
       [](auto& p) { return p.PrintBarcodeUsingPrinter(); }, "Barcode"},
      {"device barcode height", [](auto& p) { p.LineNumber = 256, p.BarCode = "1"; },
       [](auto& p) { return p.PrintBarcodeUsingPrinter(); }, "LineNumber"},
      {"device barcode width", [](auto& p) { p.LineNumber = 50, p.Set_BarWidth(300); },
       [](auto& p) { return p.PrintBarcodeUsingPrinter(); }, "BarWidth"},
      {"block 65 bytes",
       [](auto& p) {
         // 130 hex digits decode to 65 bytes, one more than the 64 that a DDh block carries.
         p.BlockType = 0, p.BlockNumber = 0, p.BlockDataHex = std::string(65 * 2, 'A');
       },
       [](auto& p) { return p.LoadBlockData(); }, "BlockDataHex"},
      {"block number", [](auto& p) { p.BlockNumber = 256, p.BlockDataHex = "01"; },
       [](auto& p) { return p.LoadBlockData(); }, "BlockNumber"},
      {"block not hex", [](auto& p) { p.BlockNumber = 0, p.BlockDataHex = "zz"; },
       [](auto& p) { return p.LoadBlockData(); }, "BlockDataHex"},
      {"block hex cut short", [](auto& p) { p.BlockNumber = 0, p.BlockDataHex = "41 4G 42"; },
       [](auto& p) { return p.LoadBlockData(); }, "BlockDataHex"},
      {"2D parameter", [](auto& p) { p.BarcodeParameter3 = 256; },
       [](auto& p) { return p.Print2DBarcode(); }, "BarcodeParameter3"},
      {"2D length", [](auto& p) { p.BarcodeParameter3 = 0, p.BarcodeDataLength = 65536; },
       [](auto& p) { return p.Print2DBarcode(); }, "BarcodeDataLength"},
      {"picture height", [](auto& p) { p.LineNumber = 70000, p.BarCode = "1"; },
       [](auto& p) { return p.LoadBarcodeGraph(); }, "LineNumber"},
      {"2D over 256 blocks", [](auto& p) { p.BarCode = std::string(256 * 64 + 1, 'x'); },
       [](auto& p) { return p.LoadAndPrint2DBarcode(); }, "BarCode"},
  };
  ExpectRefusals(cases);
}

// All the calls run first and the frames are picked out afterwards by command code. The return
// values are not looked at here; a call that sent nothing would show up as an empty list in the
// comparisons.
TEST_P(GraphicsTest, CommandLayouts) {
  Connect();
  // C1h and 4Fh take the low bytes of the line numbers.
  P.FirstLineNumber = 65000;
  // 65000 is FDE8h and 65010 is FDF2h, so the frames below carry E8h and F2h.
  P.LastLineNumber = 65010;
  P.VertScale = 2;
  P.HorizScale = 3;
  P.DrawScale();
  P.Draw();
  // C3h carries the tape flags on this model.
  P.FirstLineNumber = 1;
  // 300 is 012Ch and goes low byte first as 2Ch 01h: C3h has two bytes for a line number where C1h
  // has one.
  P.LastLineNumber = 300;
  // With the receipt on and the journal off, the flag byte that closes the C3h frame is 2.
  P.UseReceiptRibbon = true;
  P.UseJournalRibbon = false;
  P.DrawEx();
  // 4Eh: three lines of eight bytes from twenty.
  P.GraphBufferType = 1;
  P.LineLength = 8;
  P.FirstLineNumber = 5;
  // LineNumber is the count of lines here and FirstLineNumber the place they start. 3 * 8 = 24
  // bytes are due and 20 are given, so the frame ends in four zeros.
  P.LineNumber = 3;
  P.LineData = std::string(20, '\x11');
  P.LoadGraphics512();
  // C2h: the first twelve digits as five bytes.
  P.BarCode = "4600000000001";
  // The thirteenth digit is dropped without being checked: the right one for these twelve would be
  // 8, not 1, and the call still sends its command.
  P.PrintBarCode();
  // CBh: 48 characters of 60.
  P.LineNumber = 80;
  P.Set_BarWidth(2);
  P.HRIPosition = 1;
  P.FontType = 1;
  P.Set_BarcodeType(5);
  P.BarCode = std::string(60, '7');
  // LineNumber serves as the height in dots. The frame holds height, bar width, text position,
  // font and type, in that order, and then the text cut to 48 characters.
  P.PrintBarcodeUsingPrinter();

  // A frame is the command code, the four bytes of kPw and then the data, so data begins at offset
  // 5. The tests below that index into a frame count from there.
  EXPECT_EQ(Sent(0x4F), std::vector<std::string>{B({0x4F}) + kPw + B({0xE8, 0xF2, 2, 3})});
  EXPECT_EQ(Sent(0xC1), std::vector<std::string>{B({0xC1}) + kPw + B({0xE8, 0xF2})});
  EXPECT_EQ(Sent(0xC3), std::vector<std::string>{B({0xC3}) + kPw + B({1, 0, 0x2C, 1, 2})});
  EXPECT_EQ(Sent(0x4E), std::vector<std::string>{B({0x4E}) + kPw + B({8, 5, 0, 3, 0, 1}) +
                                                 std::string(20, '\x11') + Z(4)});
  // 460000000000 = 6B 1A 5C 1A 00 ... little-endian in five bytes.
  EXPECT_EQ(Sent(0xC2), std::vector<std::string>{B({0xC2}) + kPw + Int64ToECRS(460000000000, 5)});
  EXPECT_EQ(Sent(0xCB),
            std::vector<std::string>{B({0xCB}) + kPw + B({80, 2, 1, 1, 5}) + std::string(48, '7')});
}

TEST_P(GraphicsTest, WideLineDataWithoutBlockLoadingGoesLineByLine) {
  // The bit is cleared in the device state handed to Connect, so the engine finds the model
  // without block loading from the start.
  Connect([](DeviceState& s) { SetCap(s, kCapLoadBlockGraphics, false); });
  P.LineNumber = 10;
  P.LineData = std::string(80, '\x55');
  EXPECT_EQ(P.WideLoadLineData(), 0) << P.ResultCodeDescription;
  const auto sent = Sent(0xC4);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], B({0xC4}) + kPw + B({10, 0}) + std::string(40, '\x55'));
  EXPECT_EQ(sent[1], B({0xC4}) + kPw + B({11, 0}) + std::string(40, '\x55'));
  EXPECT_EQ(sent[2], B({0xC4}) + kPw + B({12, 0}) + Z(40));
  // The caller's values come back.
  EXPECT_EQ(P.LineNumber, 10);
  EXPECT_EQ(P.LineData, std::string(80, '\x55'));
}

TEST_P(GraphicsTest, TwoDimensionalSymbolThroughTheDataBuffer) {
  Connect();
  P.Set_BarcodeType(3);
  P.Set_BarcodeAlignment(0);
  P.BarcodeParameter1 = 0;
  P.BarcodeParameter2 = 0;
  P.BarcodeParameter3 = 4;
  P.BarcodeParameter4 = 0;
  P.BarcodeParameter5 = 0;
  std::string text(150, 'a');
  // The alphabet has 26 letters and a block 64 bytes, so the blocks start at different letters: a,
  // then m (64 % 26 = 12), then y (128 % 26 = 24). Blocks sent out of order or cut at the wrong
  // place would not match.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  P.BarCode = text;
  ASSERT_EQ(P.LoadAndPrint2DBarcode(), 0) << P.ResultCodeDescription;
  const auto blocks = Sent(0xDD);
  // 150 bytes make blocks of 64, 64 and 22. The last one is sent short, without padding. The count
  // is asserted because the lines below index into the list.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], B({0xDD}) + kPw + B({0, 0}) + text.substr(0, 64));
  EXPECT_EQ(blocks[1], B({0xDD}) + kPw + B({0, 1}) + text.substr(64, 64));
  EXPECT_EQ(blocks[2], B({0xDD}) + kPw + B({0, 2}) + text.substr(128));
  // The DEh data is type, length in two bytes, starting block, the five parameters and the
  // alignment. Alignment 0 of the property goes out as 1, and 1 goes out as 0; only 2 keeps its
  // value.
  EXPECT_EQ(Sent(0xDE),
            std::vector<std::string>{B({0xDE}) + kPw + B({3, 150, 0, 0, 0, 0, 4, 0, 0, 1})});

  // Cyrillic counts two bytes a letter; delayed print sets bit 6; left
  // alignment sends 0.
  emu.Device().ClearReceived();
  P.BarCode = "Чек";
  P.DelayedPrint = true;
  P.Set_BarcodeAlignment(1);
  ASSERT_EQ(P.LoadAndPrint2DBarcode(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Sent(0xDD), std::vector<std::string>{B({0xDD}) + kPw + B({0, 0}) + "Чек"});
  // 43h is type 3 with 40h, bit 6, added; the length 6 is three letters of two bytes each.
  EXPECT_EQ(Sent(0xDE),
            std::vector<std::string>{B({0xDE}) + kPw + B({0x43, 6, 0, 0, 0, 0, 4, 0, 0, 0})});
  // The flag would otherwise stay set and turn the type byte of the next DEh frame into 43h again.
  P.DelayedPrint = false;

  // The property road: right alignment sends 2.
  emu.Device().ClearReceived();
  P.Set_BarcodeAlignment(2);
  // Print2DBarcode loads nothing: length and starting block come from the properties and must
  // describe what is already in the device. Six bytes from block 0 are the text loaded just
  // before.
  P.BarcodeDataLength = 6;
  P.BarcodeStartBlockNumber = 0;
  ASSERT_EQ(P.Print2DBarcode(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Sent(0xDE),
            std::vector<std::string>{B({0xDE}) + kPw + B({3, 6, 0, 0, 0, 0, 4, 0, 0, 2})});
  emu.Device().ClearReceived();
  P.BlockType = 0;
  P.BlockNumber = 1;
  // Spaces between the hex pairs are accepted. Three bytes go out as three, not filled up to 64.
  P.BlockDataHex = "01 02 0A";
  ASSERT_EQ(P.LoadBlockData(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Sent(0xDD), std::vector<std::string>{B({0xDD}) + kPw + B({0, 1, 1, 2, 10})});
}

TEST_P(GraphicsTest, BusyDeviceIsAskedFiveTimes) {
  // The emulator answers busy for this many print commands, which is exactly the number of
  // attempts one call makes.
  Connect([](DeviceState& s) { s.graphics.busy2DCount = 5; });
  P.Set_BarcodeType(3);
  P.BarCode = "busy";
  // After the fifth busy answer the call gives up and returns the code 80. The count is then used
  // up, so the second call below gets through with a single DEh.
  EXPECT_EQ(P.LoadAndPrint2DBarcode(), 80);
  EXPECT_EQ(Sent(0xDE).size(), 5u);
  // The sixth would have printed.
  emu.Device().ClearReceived();
  EXPECT_EQ(P.LoadAndPrint2DBarcode(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Sent(0xDE).size(), 1u);
}

// What reaches the paper, read back by a barcode reader or compared dot for
// dot; one protocol is enough here.
class GraphicsPaperTest : public GraphicsTest {
 protected:
  // Text lines and dot rows are kept apart in the emulator, so both are emptied. The log of
  // received commands is another matter and needs ClearReceived.
  void ClearPaper() {
    emu.Device().WithState([](DeviceState& s) {
      s.cash.paper.clear();
      s.graphics.rows.clear();
    });
  }
  // One string per dot row, with '1' for a black dot; x indexes into the string across the paper.
  std::vector<std::string> Rows() { return velkor::emu::PaperDotRows(emu.Device().State()); }
  // Renders the whole roll into a PNG in a temporary directory and returns the texts the barcode
  // reader finds on it. Anything left from an earlier print is read too, hence ClearPaper before a
  // print. The check is an EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  std::vector<std::string> Read() {
    const std::string png = velkor::testing::MakeTempDir("paper") + "/roll.png";
    EXPECT_TRUE(velkor::emu::WritePaperPng(emu.Device().State(), png));
    return velkor::emu::Zbar(png);
  }
};

// A derived fixture is a suite of its own and needs its own instantiation; the tests of
// GraphicsTest are not repeated by it.
INSTANTIATE_TEST_SUITE_P(Protocol2, GraphicsPaperTest, ::testing::Values(2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(GraphicsPaperTest, LinearSymbolsReadBackOnBothRoads) {
  Connect();
  struct TCase {
    int Type;
    std::string Text;
    std::string Read;
  };
  // Read differs from Text where the symbol adds or rearranges digits. Type 8 takes eleven digits
  // and is read as thirteen, with a zero in front and check digit 5 behind. Type 9 takes seven,
  // and the reader reports the expanded number: 0123456 becomes 0012345000065.
  const std::vector<TCase> cases = {
      {0, "CODE-128 A", "CODE-128 A"},
      {1, "Velkor b", "Velkor b"},
      {2, "1234567890", "1234567890"},
      {4, "Auto 128", "Auto 128"},
      {5, "CODE39", "CODE39"},
      {6, "CODE93", "CODE93"},
      // Fourteen digits: the first thirteen and zint's check digit.
      {7, "12345678901239", "12345678901231"},
      {8, "01234567890", "0012345678905"},
      {9, "0123456", "0012345000065"},
      {12, "123456", "123456"},
  };
  for (const bool graph : {false, true}) {
    for (const auto& c : cases) {
      if (graph && c.Type <= 2) continue;  // the graphics road draws through zint only
      SCOPED_TRACE(std::string(graph ? "graphics " : "line ") + std::to_string(c.Type));
      // Without this the reader would also report the symbols of the earlier cases.
      ClearPaper();
      P.Set_BarcodeType(c.Type);
      P.Set_BarWidth(2);
      P.Set_BarcodeAlignment(0);
      P.BarCode = c.Text;
      // LineNumber is the height of the symbol in dots; FirstLineNumber is where the graphics road
      // loads it.
      P.LineNumber = 60;
      P.FirstLineNumber = 1;
      P.PrintBarcodeText = 0;
      ASSERT_EQ(graph ? P.PrintBarcodeGraph() : P.PrintBarcodeLine(), 0) << P.ResultCodeDescription;
      EXPECT_EQ(Read(), std::vector<std::string>{c.Read});
    }
  }
}

TEST_P(GraphicsPaperTest, LineBarcodeInTheOtherBitOrderAndWithItsText) {
  // With this capability on, the engine has to send the dots of a byte in the opposite order. If
  // it did not, the bars would come out scrambled within each byte and the reader would not find
  // ABC.
  Connect([](DeviceState& s) { s.SetCapability("SwapLineBytes", true); });
  ClearPaper();
  P.Set_BarcodeType(1);
  P.Set_BarWidth(1);
  P.BarCode = "ABC";
  P.LineNumber = 40;
  P.PrintBarcodeText = 3;
  ASSERT_EQ(P.PrintBarcodeLine(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Read(), std::vector<std::string>{"ABC"});
  // Text, the barcode, the text again; 68 dots centred in 384.
  const DeviceState s = emu.Device().State();
  // Two text lines, one above and one below; the barcode's own rows are kept separately and
  // checked further down.
  ASSERT_EQ(s.cash.paper.size(), 2u);
  EXPECT_EQ(s.cash.paper[0], s.cash.paper[1]);
  // The first character that is not a space stands three from the end: the text is centred by
  // leading spaces only, with none after it.
  EXPECT_EQ(s.cash.paper[0].find_first_not_of(' '), s.cash.paper[0].size() - 3);
  // One dot row for each unit of LineNumber; afterText 1 then places the first of them behind one
  // text line.
  ASSERT_EQ(s.graphics.rows.size(), 40u);
  EXPECT_EQ(s.graphics.rows[0].afterText, 1u);
  // ABC takes a start, three characters and a check of 11 modules each and a stop of 13: 5 * 11 +
  // 13 = 68 dots at width 1. The left margin is (384 - 68) / 2 = 158.
  const std::string& row = s.graphics.rows[0].dots;
  EXPECT_EQ(row.find('1'), 158u);
  EXPECT_EQ(row.rfind('1') + 1, 158u + 68);
}

// Modules of a zint symbol where a picture put them: each module a block of
// Module x Height dots from (X0, Y0).
void ExpectModules(const std::vector<std::string>& Rows, size_t Y0, int X0, int Module, int Height,
                   const std::vector<std::string>& Matrix) {
  // Guards the row index below; the columns are not checked, so X0 and Module must keep the symbol
  // within the row.
  ASSERT_GE(Rows.size(), Y0 + Matrix.size() * static_cast<size_t>(Height));
  for (size_t r = 0; r < Matrix.size(); ++r)
    for (size_t c = 0; c < Matrix[r].size(); ++c) {
      // Only the top left dot of each module is compared. With X0 = 100 and both sizes 2, module
      // (2, 3) is looked up at y = 4, x = 106. A wrong module size shows because later modules
      // drift off their places.
      const size_t y = Y0 + r * static_cast<size_t>(Height);
      const size_t x = static_cast<size_t>(X0) + c * static_cast<size_t>(Module);
      ASSERT_EQ(Rows[y][x], Matrix[r][c]) << "module " << r << "," << c;
    }
}

TEST_P(GraphicsPaperTest, TwoDimensionalSymbolsOnEveryRoad) {
  Connect();
  // QR as graphics, from the device's buffer, and EAN-13 drawn by the device.
  ClearPaper();
  P.Set_BarcodeType(3);
  P.Set_BarWidth(3);
  P.BarCode = "t=20261216T1200&s=136.40&fn=7380440700000001&i=1&fp=123&n=1";
  P.FirstLineNumber = 1;
  ASSERT_EQ(P.PrintBarcodeGraph(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Read(), std::vector<std::string>{P.BarCode});
  ClearPaper();
  // The same text now goes through the device's buffer, so the reader must return what it returned
  // for the graphics road.
  ASSERT_EQ(P.LoadAndPrint2DBarcode(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(Read(), std::vector<std::string>{P.BarCode});
  ClearPaper();
  P.BarCode = "4600000000001";
  ASSERT_EQ(P.PrintBarCode(), 0) << P.ResultCodeDescription;
  // The device prints its own check digit: 4 + 3 * 6 = 22 needs 8 to reach 30, whatever thirteenth
  // digit was given.
  EXPECT_EQ(Read(), std::vector<std::string>{"4600000000008"});

  // PDF417 and Aztec, which the reader does not know, module for module.
  for (const int type : {10, 11}) {
    SCOPED_TRACE(type);
    ClearPaper();
    P.Set_BarcodeType(type);
    P.Set_BarWidth(2);
    P.BarCode = "Velkor 2D";
    // Height 0 leaves the height to the engine, which makes the modules square: two dots wide and
    // two high.
    P.LineNumber = 0;
    ASSERT_EQ(P.PrintBarcodeGraph(), 0) << P.ResultCodeDescription;
    const auto matrix =
        velkor::emu::ZintMatrix(type == 10 ? BARCODE_PDF417 : BARCODE_AZTEC, P.BarCode);
    const int width = 2 * static_cast<int>(matrix[0].size());
    ExpectModules(Rows(), 0, (384 - width) / 2, 2, 2, matrix);
    // The exact count shows that no blank rows are added around the symbol.
    EXPECT_EQ(Rows().size(), 2 * matrix.size());
  }
}

TEST_P(GraphicsPaperTest, WithoutTheDeviceBufferQRGoesAsGraphics) {
  Connect([](DeviceState& s) {
    s.SetCapability("CapFN", false);
    s.SetCapability("Cap2DBarcode", false);
  });
  ClearPaper();
  // A type other than QR is set on purpose: on this road the call draws a QR code and leaves the
  // property at 3.
  P.Set_BarcodeType(10);
  P.Set_BarWidth(3);
  P.BarcodeFirstLine = 0;
  P.BarCode = "https://check.example/?fn=1";
  ASSERT_EQ(P.LoadAndPrint2DBarcode(), 0) << P.ResultCodeDescription;
  EXPECT_EQ(P.Get_BarcodeType(), 3);
  EXPECT_TRUE(Sent(0xDD).empty());
  EXPECT_EQ(Sent(0x4D).size(), 1u);
  // Loaded from line 1 of buffer 1.
  EXPECT_EQ(static_cast<uint8_t>(Sent(0x4E).at(0)[6]), 1);
  // Offset 5 is the line length, 6 and 7 the first line, 8 and 9 the count, and 10 the buffer.
  EXPECT_EQ(static_cast<uint8_t>(Sent(0x4E).at(0)[10]), 1);
  EXPECT_EQ(Read(), std::vector<std::string>{P.BarCode});
}

TEST_P(GraphicsPaperTest, PictureWidthIsCheckedAgainstThePrintWidth) {
  Connect();
  P.Set_BarcodeType(3);
  P.BarCode = "x";  // 21 modules
  // 10^9 dots a module is refused before anything is drawn.
  P.Set_BarWidth(1000000000);
  emu.Device().ClearReceived();
  // 21 * 10^9 does not fit 32 bits. Wrapped to a signed value it would be negative and slip under
  // a plain comparison with the print width, so this case also covers the overflow.
  EXPECT_EQ(P.LoadBarcodeGraph(), -9);
  EXPECT_EQ(P.ResultCodeDescription, "Ширина штрихкода превышает ширину печати");
  EXPECT_TRUE(Sent(0x4E).empty());
  P.Set_BarcodeType(1);
  EXPECT_EQ(P.PrintBarcodeLine(), -9);
  EXPECT_EQ(P.ResultCodeDescription, "Ширина штрихкода превышает ширину печати");
  EXPECT_TRUE(Sent(0xC5).empty());
  // Zero is refused with another text, one that names the property instead of the width of the
  // symbol.
  P.Set_BarWidth(0);
  P.Set_BarcodeType(3);
  EXPECT_EQ(P.LoadBarcodeGraph(), -9);
  EXPECT_EQ(P.ResultCodeDescription, "Неверное значение свойства BarWidth.");
}

TEST_P(GraphicsPaperTest, WithoutThe512MemoryASymbolIsDrawnInTheClassicLine) {
  Connect([](DeviceState& s) { s.SetCapability("CapGraphics512", false); });
  const std::string url = "https://check.example/?fn=7380440700000001&i=12";
  const auto matrix = velkor::emu::ZintMatrix(BARCODE_QRCODE, url);
  const int modules = static_cast<int>(matrix[0].size());
  // The widest module that fits the 320 dots of a memory line; the font
  // metrics give 576 dots, which the line cannot hold.
  const int module = 320 / modules, width = module * modules;
  P.Set_BarcodeType(3);
  P.BarCode = url;
  P.PrintBarcodeText = 0;
  struct TCase {
    bool Blocks;
    int Alignment;
    int X0;
  };
  // The margins are taken within the 320 dots of the memory line, not the 384 of the paper: 0
  // centres, 1 goes left, 2 goes right. The last case repeats the centred one with lines loaded
  // singly.
  const std::vector<TCase> cases = {{true, 0, (320 - width) / 2},
                                    {true, 1, 0},
                                    {true, 2, 320 - width},
                                    {false, 0, (320 - width) / 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Blocks ? "blocks, " : "line by line, ") +
                 std::to_string(c.Alignment));
    // The capability is changed between Disconnect and Connect so that the new connection starts
    // with it.
    P.Disconnect();
    emu.Device().WithState([&](DeviceState& s) { SetCap(s, kCapLoadBlockGraphics, c.Blocks); });
    ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
    ClearPaper();
    P.Set_BarWidth(module);
    P.Set_BarcodeAlignment(c.Alignment);
    P.FirstLineNumber = 1;
    ASSERT_EQ(P.PrintBarcodeGraph(), 0) << P.ResultCodeDescription;
    EXPECT_EQ(Read(), std::vector<std::string>{url});
    // The reader would accept a symbol anywhere on the paper, so the position and the module size
    // are checked separately.
    ExpectModules(Rows(), 0, c.X0, module, module, matrix);
  }

  // One dot a module more: wider than the line, though not than the print
  // width; refused before any line is loaded.
  ASSERT_LE((module + 1) * modules, 576);
  // module was the integer quotient 320 / modules, so one dot more always passes 320. The check
  // above makes sure that 576 is not passed as well; the refusal must therefore come from the
  // memory line.
  P.Set_BarWidth(module + 1);
  emu.Device().ClearReceived();
  EXPECT_EQ(P.PrintBarcodeGraph(), -9);
  EXPECT_EQ(P.ResultCodeDescription, "Ширина штрихкода превышает ширину печати");
  EXPECT_TRUE(Sent(0xC4).empty());
  EXPECT_TRUE(Sent(0xC3).empty());
}

TEST_P(GraphicsPaperTest, APictureOutsideTheDrawableLinesIsRefusedBeforeItsLoad) {
  Connect();
  const std::string tall = "Высота картинки превышает допустимую";
  struct TCase {
    const char* Name;
    int32_t First;
    int32_t Height;
    std::string Text;  // empty: printed
  };
  const std::vector<TCase> cases = {
      {"2000 lines from 1", 1, 2000, tall},
      {"past line 1520", 1520, 2, tall},
      {"up to line 1520", 1519, 2, ""},
      {"past line 65512", 65000, 600, tall},
      {"between the ranges", 1600, 2, enginetest::Invalid("FirstLineNumber")},
  };
  P.Set_BarcodeType(4);
  P.Set_BarWidth(2);
  P.BarCode = "Velkor";
  P.PrintBarcodeText = 0;
  // The limits must be the same whether the picture goes to the 512 memory or to the classic one.
  for (const bool graphics512 : {true, false}) {
    P.Disconnect();
    emu.Device().WithState([&](DeviceState& s) { s.SetCapability("CapGraphics512", graphics512); });
    ASSERT_EQ(P.Connect(), 0) << P.ResultCodeDescription;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(graphics512 ? "512: " : "classic: ") + c.Name);
      ClearPaper();
      emu.Device().ClearReceived();
      P.FirstLineNumber = c.First;
      P.LineNumber = c.Height;
      const int32_t r = P.PrintBarcodeGraph();
      if (c.Text.empty()) {
        EXPECT_EQ(r, 0) << P.ResultCodeDescription;
        EXPECT_EQ(Rows().size(), 2u);
        continue;
      }
      EXPECT_EQ(r, -9);
      EXPECT_EQ(P.ResultCodeDescription, c.Text);
      // Neither the loading commands 4Eh and C4h nor the printing ones 4Dh and C3h may appear. The
      // plus turns the byte into an int so that a failure prints a number and not a character.
      for (const uint8_t code : {0x4E, 0x4D, 0xC4, 0xC3}) EXPECT_TRUE(Sent(code).empty()) << +code;
      EXPECT_EQ(P.LineNumber, c.Height);
    }
  }
}

// A picture written by the test: Black(x, y) pure black, Grey(x, y) dark
// grey, the rest white.
std::string WritePng(const std::string& Name, int Width, int Height,
                     const std::function<bool(int, int)>& Black,
                     const std::function<bool(int, int)>& Grey = {}) {
  // All bytes start at FFh, so a dot that neither function claims stays white. Where both claim
  // it, black wins.
  std::vector<unsigned char> rgb(static_cast<size_t>(Width * Height * 3), 0xFF);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      unsigned char* p = &rgb[static_cast<size_t>((y * Width + x) * 3)];
      if (Black(x, y))
        p[0] = p[1] = p[2] = 0;
      else if (Grey && Grey(x, y))
        p[0] = p[1] = p[2] = 0x20;
    }
  const std::string path = velkor::testing::MakeTempDir("pictures") + "/" + Name;
  // Rows are packed without padding, so the stride is Width * 3. The writer returns 0 on failure.
  EXPECT_NE(stbi_write_png(path.c_str(), Width, Height, 3, rgb.data(), Width * 3), 0);
  return path;
}

// Black dots repeat every five columns and move one to the right with each row: 0, 5, 10 in row 0
// and 1, 6, 11 in row 1. A picture shifted by one dot or mirrored therefore fails the comparison.
bool Pattern(int X, int Y) {
  return (X * 7 + Y * 3) % 5 == 0 || X == Y;
}

TEST_P(GraphicsPaperTest, PictureFileLoadsInBlocksAndPrintsItsBlackDots) {
  Connect();
  // The grey columns lie among the black dots and must come out white, since the comparison below
  // expects only Pattern. The file name is not ASCII, so opening such a path is covered too.
  P.FileName = WritePng("картинка.png", 320, 13, Pattern, [](int X, int) { return X % 5 == 1; });
  P.LineNumber = 0;
  ASSERT_EQ(P.LoadImage(), 0) << P.ResultCodeDescription;
  // Six 40-byte rows per C4h in a command of at most 255 bytes.
  const auto sent = Sent(0xC4);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].size(), 7u + 240);
  EXPECT_EQ(sent[1].substr(5, 2), B({7, 0}));
  EXPECT_EQ(sent[2].size(), 7u + 40);
  EXPECT_EQ(P.FirstLineNumber, 1);
  EXPECT_EQ(P.LastLineNumber, 13);
  EXPECT_EQ(P.LineNumber, 1);

  ClearPaper();
  // DrawEx needs no line numbers from the test: LoadImage has left the range 1 to 13 in the
  // properties.
  ASSERT_EQ(P.DrawEx(), 0) << P.ResultCodeDescription;
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 13u);
  // The loop runs over the full paper width, so the 64 columns to the right of the picture must be
  // white.
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 384; ++x)
      ASSERT_EQ(rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '1',
                x < 320 && Pattern(x, y))
          << x << "," << y;
}

TEST_P(GraphicsPaperTest, PictureFileWithoutBlockLoadingAndItsRefusals) {
  Connect([](DeviceState& s) { SetCap(s, kCapLoadBlockGraphics, false); });
  // One row per C4h; 160 dots wide is centred by 10 zero bytes.
  P.CenterImage = true;
  P.FileName = WritePng("narrow.png", 160, 3, [](int, int) { return true; });
  P.LineNumber = 20;
  ASSERT_EQ(P.LoadImage(), 0) << P.ResultCodeDescription;
  const auto sent = Sent(0xC4);
  ASSERT_EQ(sent.size(), 3u);
  // The margin is (320 - 160) / 2 = 80 dots, which is 10 bytes on either side of the 20 black
  // ones.
  for (size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(sent[i], B({0xC4}) + kPw + B({static_cast<int>(20 + i), 0}) + Z(10) +
                           std::string(20, '\xFF') + Z(10));
  EXPECT_EQ(P.LastLineNumber, 22);

  // Dark grey is no black dot.
  emu.Device().ClearReceived();
  P.CenterImage = false;
  P.FileName = WritePng(
      "grey.png", 8, 1, [](int, int) { return false; }, [](int, int) { return true; });
  ASSERT_EQ(P.LoadImage(), 0) << P.ResultCodeDescription;
  // LineNumber is still 20 after the previous load, so this row goes to the same line. The single
  // byte of picture is filled up to 40.
  EXPECT_EQ(Sent(0xC4), std::vector<std::string>{B({0xC4}) + kPw + B({20, 0}) + Z(40)});

  // Too large a picture is refused before any command; a drawing format
  // that does not load, or a file that is no plain file, names the file.
  struct TCase {
    std::string Path;
    int32_t Code;
    std::string Text;
  };
  const std::string wmf = velkor::testing::MakeTempDir("pictures") + "/logo.wmf";
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before LoadImage opens it.
  std::ofstream(wmf, std::ios::binary) << B({0xD7, 0xCD, 0xC6, 0x9A}) + Z(40);
  // Size refusals return -9 and file refusals -8. 321 is one dot more than the 320 that loaded
  // above.
  const std::vector<TCase> cases = {
      {WritePng("wide.png", 321, 1, Pattern), -9, "Ширина картинки превышает допустимую"},
      {WritePng("high.png", 1, 1201, Pattern), -9, "Высота картинки превышает допустимую"},
      {wmf, -8, "logo.wmf"},
      {wmf + ".missing", -8, "logo.wmf.missing"},
      {"/dev/zero", -8,
       "Не удалось загрузить картинку из файла \"/dev/zero\": Cannot open file \"/dev/zero\". Is a "
       "character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    emu.Device().ClearReceived();
    P.FileName = c.Path;
    EXPECT_EQ(P.LoadImage(), c.Code);
    EXPECT_NE(P.ResultCodeDescription.find(c.Text), std::string::npos) << P.ResultCodeDescription;
    // The whole log must be empty, not just C4h: the file is judged before the device is spoken
    // to.
    EXPECT_TRUE(emu.Device().Received().empty());
    EXPECT_EQ(P.LineNumber, 20);
  }
}

TEST_P(GraphicsPaperTest, PicturesInThe512MemoryGoThreeLinesABlock) {
  // A model whose 512 memory takes lines of 64 bytes.
  Connect([](DeviceState& s) { s.modelParams[28] = 64; });
  // 512 dots are 64 bytes a row. Three rows make 192 bytes with 11 of header, while four would
  // make 267, too many for a command of 255; seven rows therefore go as 3, 3 and 1.
  TPicture picture(512, 7);
  for (int y = 0; y < 7; ++y) picture.SetPixel(y, y, TPicture::clBlack);
  P.GraphBufferType = 1;
  P.FirstLineNumber = 100;
  ASSERT_EQ(P.LoadBlockGraphics512(picture), 0) << P.ResultCodeDescription;
  const auto sent = Sent(0x4E);
  ASSERT_EQ(sent.size(), 3u);
  // Length 64, first line, count, buffer, then the lines.
  EXPECT_EQ(sent[0].substr(5, 6), B({64, 100, 0, 3, 0, 1}));
  EXPECT_EQ(sent[1].substr(5, 6), B({64, 103, 0, 3, 0, 1}));
  EXPECT_EQ(sent[2].substr(5, 6), B({64, 106, 0, 1, 0, 1}));
  EXPECT_EQ(sent[0].substr(11, 1), B({1}));
  // Row 1 has its dot at x = 1 and its first byte is 2, where row 0 has 1: the lowest bit is the
  // leftmost dot.
  EXPECT_EQ(sent[0].substr(11 + 64, 1), B({2}));
  // The blocks start at 100, 103 and 106, yet the property must end up at the caller's value.
  EXPECT_EQ(P.FirstLineNumber, 100);
}

}  // namespace
