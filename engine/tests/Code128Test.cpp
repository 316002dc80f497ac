// The line barcode renderer against zint as an independent encoder, and the
// worked widths, margins and packing of the dot line.

#include <gtest/gtest.h>
#include <zint.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/Code128.h"
#include "foundation/DriverError.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"

namespace {

// The symbol comes from ZBarcode_Create, so it has to go back through ZBarcode_Delete rather than
// plain delete. As the deleter of a unique_ptr this also happens when an exception leaves the
// helper.
struct ZintDelete {
  void operator()(zint_symbol* S) const { ZBarcode_Delete(S); }
};

// zint's row 0 as '1' (set) and '0' dots, one dot a module.
std::string ZintRow(int Symbology, const std::string& Text) {
  std::unique_ptr<zint_symbol, ZintDelete> s(ZBarcode_Create());
  s->symbology = Symbology;
  // In this mode zint reads the input as UTF-8, the encoding of the literals in the tests.
  s->input_mode = UNICODE_MODE;
  const int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(Text.data()),
                                 static_cast<int>(Text.size()));
  // Codes below ZINT_ERROR are success or warnings and pass. A failed EXPECT does not stop the
  // helper, so after an error the row is built from whatever the symbol then holds.
  EXPECT_LT(rc, ZINT_ERROR) << s->errtxt;
  std::string row;
  // zint packs modules low bit first: column 10 is bit 2 of byte 1. The renderer's line runs the
  // other way, which is why Unpack has its own bit order and the two are compared as text.
  for (int col = 0; col < s->width; ++col)
    row += ((s->encoded_data[0][col >> 3] >> (col & 7)) & 1) ? '1' : '0';
  return row;
}

// Gives zint's own refusal text, so that the expected message follows the linked library instead
// of being written out in the test. Input that zint accepts fails the expectation.
std::string ZintError(int Symbology, const std::string& Text) {
  std::unique_ptr<zint_symbol, ZintDelete> s(ZBarcode_Create());
  s->symbology = Symbology;
  s->input_mode = UNICODE_MODE;
  EXPECT_GE(ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(Text.data()),
                            static_cast<int>(Text.size())),
            ZINT_ERROR);
  // The conversion to std::string copies the text before the symbol that owns it is deleted on
  // return.
  return s->errtxt;
}

// The packed line as '1'/'0' dots, bit 7 of each byte first.
std::string Unpack(const std::string& Line) {
  // The result is a whole number of bytes, padding included: a 68-dot line takes 9 bytes and
  // unpacks to 72 characters. Dots cuts off the rest.
  std::string dots;
  for (unsigned char b : Line)
    for (int bit = 7; bit >= 0; --bit) dots += ((b >> bit) & 1) ? '1' : '0';
  return dots;
}

// Bar/space widths to dots, starting with a bar; blanks between symbols.
std::string PatternDots(const std::string& Pattern) {
  // "211412" gives 11 0 1 0000 1 00, that is "11010000100", eleven dots.
  std::string dots;
  bool bar = true;
  for (char d : Pattern) {
    // A blank leaves the colour as it is. That is right because each six-width symbol ends on a
    // space, so the next one starts on a bar with or without a blank between them.
    if (d == ' ') continue;
    dots.append(static_cast<size_t>(d - '0'), bar ? '1' : '0');
    bar = !bar;
  }
  return dots;
}

// The defaults give one dot a module, no margin, and a print width far above the symbols drawn
// here. A refusal leaves as the exception of CreateBarcode, so no renderer comes back.
TBarcodeRender Render(TBarcodeType Type, const std::string& Data, int32_t BarWidth = 1,
                      int32_t PrintWidth = 4096, TBarcodeAlignment Alignment = baLeft) {
  TBarcodeRender r;
  r.BarcodeType = Type;
  r.Data = Data;
  r.BarWidth = BarWidth;
  r.PrintWidth = PrintWidth;
  r.BarcodeAlignment = Alignment;
  r.CreateBarcode();
  return r;
}

// The dots of a left-aligned line, without the padding of its last byte.
std::string Dots(const TBarcodeRender& R) {
  // The barcode width counts the symbol without its alignment margin. Cutting from dot 0 is
  // therefore right for baLeft; with a margin it would take in blank dots and lose the end of the
  // symbol.
  return Unpack(R.GetBarcodeLine()).substr(0, static_cast<size_t>(R.GetBarcodeWidth()));
}

// A text for the renderer and the zint symbology and text that must give the
// same modules.
struct TZintCase {
  TBarcodeType Type;
  std::string Data;
  int Symbology;
  // Differs from Data where the renderer changes its input first: "12345" on set C is padded to
  // "012345", and a fourteenth ITF14 digit is left out.
  std::string ZintText;
};

TEST(Code128Test, StartsAsSetATwoDotsCentred) {
  TBarcodeRender r;
  EXPECT_EQ(r.BarcodeType, bcCode128A);
  EXPECT_EQ(r.BarWidth, 2);
  EXPECT_EQ(r.PrintWidth, 0);
  EXPECT_EQ(r.BarcodeAlignment, baCenter);
  // Both getters can be called before the first CreateBarcode and then report an empty result.
  EXPECT_EQ(r.GetBarcodeWidth(), 0);
  EXPECT_TRUE(r.GetBarcodeLine().empty());
}

// Our sets against zint: set B and zint's set-B symbology; set A and C
// against zint's automatic choice where that keeps to one set.
TEST(Code128Test, SetsMatchZint) {
  // 50 pairs, 00 to 49; kHigh goes on with 50 to 99. Set C takes one value from each pair of
  // digits.
  const std::string kLow =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445"
      "46474849";
  const std::string kHigh =
      "50515253545556575859606162636465666768697071727374757677787980818283848586878889909192939495"
      "96979899";
  // The set A rows together hold the codes 01h to 1Fh. Literals are split after \x01 because a hex
  // escape swallows the hex digits that follow: \x01ABC would be read as one character.
  const TZintCase cases[] = {
      {bcCode128B, "ABC", BARCODE_CODE128B, "ABC"},
      {bcCode128B, "Hello, World! 0123456789", BARCODE_CODE128B, "Hello, World! 0123456789"},
      {bcCode128B, " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", BARCODE_CODE128B,
       " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
      {bcCode128B, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", BARCODE_CODE128B,
       "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {bcCode128A,
       "\x01"
       "ABC\x1F_^]",
       BARCODE_CODE128,
       "\x01"
       "ABC\x1F_^]"},
      {bcCode128A,
       "\x10\x02\x03\x04\x05\x06\x07\x08\t\n\x0B\x0C\r\x0E\x0F\x11\x12\x13\x14\x15"
       "\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E",
       BARCODE_CODE128,
       "\x10\x02\x03\x04\x05\x06\x07\x08\t\n\x0B\x0C\r\x0E\x0F\x11\x12\x13\x14\x15"
       "\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E"},
      {bcCode128C, "12345", BARCODE_CODE128, "012345"},
      {bcCode128C, "00998877665544332211", BARCODE_CODE128, "00998877665544332211"},
      // every value of set C, in two symbols within zint's length limit
      {bcCode128C, kLow, BARCODE_CODE128, kLow},
      {bcCode128C, kHigh, BARCODE_CODE128, kHigh},
  };
  // The start symbols of sets A and C, eleven modules each, which tell the set a symbol begins in.
  const std::string startA = PatternDots("211412"), startC = PatternDots("211232");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data);
    const std::string expected = ZintRow(c.Symbology, c.ZintText);
    // zint's automatic choice must have kept to the set under test.
    if (c.Type == bcCode128A) {
      // Had zint begun in another set, the comparison below would set two valid but different
      // encodings against each other. The assertion ends the whole test, not just this case. It
      // covers the start alone; a later change of set shows up as a mismatch of the rows.
      ASSERT_EQ(expected.substr(0, 11), startA);
    } else if (c.Type == bcCode128C) {
      ASSERT_EQ(expected.substr(0, 11), startC);
    }
    EXPECT_EQ(Dots(Render(c.Type, c.Data)), expected);
  }
}

TEST(Code128Test, WorkedWidthsAndSymbols) {
  struct Case {
    TBarcodeType Type;
    std::string Data;
    int32_t BarWidth;
    // The start, each value and the checksum take 11 modules and the stop 13, all times BarWidth.
    // Three values give 11 + 33 + 11 + 13 = 68, one value gives 46.
    int32_t Width;
    std::string Symbols;  // patterns of the values and checksum between start and stop
  };
  // In the checksum sums the start's value comes first, then each value times its position from 1:
  // for "ABC" 33 * 1, 34 * 2 and 35 * 3.
  const Case cases[] = {
      // 33, 34, 35, checksum (104 + 33 + 68 + 105) mod 103 = 1
      {bcCode128B, "ABC", 1, 68, "111323 131123 131321 222122"},
      {bcCode128B, "ABC", 2, 136, ""},
      // "012345": 1, 23, 45, checksum (105 + 1 + 46 + 135) mod 103 = 81
      {bcCode128C, "12345", 1, 68, "222122 312131 113123 121142"},
      // code 16 is value 80 on set A; checksum (103 + 80) mod 103 = 80
      {bcCode128A, "\x10", 1, 46, "111242 111242"},
      {bcCode128B, "ABC", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data + " x" + std::to_string(c.BarWidth));
    const TBarcodeRender r = Render(c.Type, c.Data, c.BarWidth);
    EXPECT_EQ(r.GetBarcodeWidth(), c.Width);
    // The last byte is filled up: 68 dots take 9 bytes, 136 take 17, and 0 dots take none.
    EXPECT_EQ(r.GetBarcodeLine().size(), static_cast<size_t>((c.Width + 7) / 8));
    // Rows without patterns check sizes alone. The others need a bar width of 1, because
    // PatternDots draws one dot a module.
    if (c.Symbols.empty()) continue;
    const std::string start = c.Type == bcCode128A   ? "211412"
                              : c.Type == bcCode128B ? "211214"
                                                     : "211232";
    // The stop has seven widths and ends on a bar, so it can only come last: a symbol after it
    // would have its colours swapped.
    EXPECT_EQ(Dots(r), PatternDots(start + c.Symbols + " 2331112"));
  }
  // Each dot repeated: width 2 is width 1 with every dot doubled.
  std::string doubled;
  // Compared with the renderer's own width 1 line, whose pattern the first row above has checked.
  for (char d : Dots(Render(bcCode128B, "ABC"))) doubled += std::string(2, d);
  EXPECT_EQ(Dots(Render(bcCode128B, "ABC", 2)), doubled);
}

// 30 digits on set C give 15 values: 11 + 15 * 11 + 11 + 13 = 200 dots.
TEST(Code128Test, AlignmentMarginsAndPacking) {
  const std::string digits = "123456789012345678901234567890";
  const std::string symbol = Dots(Render(bcCode128C, digits));
  ASSERT_EQ(symbol.size(), 200u);
  struct Case {
    TBarcodeAlignment Alignment;
    size_t Margin;
  };
  // At 384 dots the symbol leaves 184 free: half of them, 92, on the left when centred, the whole
  // 184 when right-aligned.
  for (const Case c : {Case{baCenter, 92}, Case{baLeft, 0}, Case{baRight, 184}}) {
    SCOPED_TRACE(c.Margin);
    const TBarcodeRender r = Render(bcCode128C, digits, 1, 384, c.Alignment);
    EXPECT_EQ(r.GetBarcodeWidth(), 200);
    const size_t bits = c.Margin + 200;
    // The line stops at the byte that holds the symbol's last dot and is not filled to the print
    // width: centred, 292 bits take 37 bytes, not 48. It has to be an assertion, as substr below
    // throws if the line is too short.
    ASSERT_EQ(r.GetBarcodeLine().size(), (bits + 7) / 8);
    const std::string dots = Unpack(r.GetBarcodeLine());
    EXPECT_EQ(dots.substr(0, c.Margin), std::string(c.Margin, '0'));
    EXPECT_EQ(dots.substr(c.Margin, 200), symbol);
    // Centred leaves four spare bits in the last byte, which must be white; the other two
    // alignments end on a byte boundary.
    EXPECT_EQ(dots.substr(bits), std::string(dots.size() - bits, '0'));
  }
  // Centred: dots 88..91 white, then the start's 1101; the stop ends 1011 in
  // the high half of the last byte.
  const std::string line = Render(bcCode128C, digits, 1, 384, baCenter).GetBarcodeLine();
  EXPECT_EQ(static_cast<uint8_t>(line[11]), 0x0D);
  EXPECT_EQ(static_cast<uint8_t>(line.back()), 0xB0);
  // A line of no dots is alignment only.
  const TBarcodeRender blank = Render(bcCode128B, "ABC", 0, 16, baCenter);
  EXPECT_EQ(blank.GetBarcodeWidth(), 0);
  // Centring nothing in 16 dots leaves a margin of 8, one zero byte. The count is spelled out
  // because a string made from the literal "\0" would be empty.
  EXPECT_EQ(blank.GetBarcodeLine(), std::string(1, '\0'));
}

// zint's row 0 and one white module after it.
TEST(Code128Test, ZintTypesReadRowZeroAndOneWhiteModule) {
  // The two fourteen-digit ITF14 rows differ in the last digit and expect the same symbol, so that
  // digit is not compared with the check digit zint works out.
  const TZintCase cases[] = {
      {bcCode128Auto, "Abc123456789", BARCODE_CODE128, "Abc123456789"},
      {bcCode39, "CODE-39", BARCODE_CODE39, "CODE-39"},
      {bcCode93, "Code93", BARCODE_CODE93, "Code93"},
      {bcITF14, "1234567890123", BARCODE_ITF14, "1234567890123"},
      // zint adds the check digit: the fourteenth character is dropped
      {bcITF14, "12345678901231", BARCODE_ITF14, "1234567890123"},
      {bcITF14, "12345678901239", BARCODE_ITF14, "1234567890123"},
      {bcUPCA, "01234567890", BARCODE_UPCA, "01234567890"},
      {bcUPCE, "0123456", BARCODE_UPCE, "0123456"},
      {bc20f5Interleaved, "123456", BARCODE_C25INTER, "123456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data);
    // The white module counts in the barcode width, so Dots keeps it and the expected row needs
    // the extra "0".
    EXPECT_EQ(Dots(Render(c.Type, c.Data)), ZintRow(c.Symbology, c.ZintText) + "0");
  }
  // The bar width also scales the added module: 95 modules of UPC-A and one white give 3 * 96 =
  // 288 dots.
  EXPECT_EQ(Dots(Render(bcUPCA, "01234567890", 3)).size(),
            3 * (ZintRow(BARCODE_UPCA, "01234567890").size() + 1));
}

TEST(Code128Test, RefusalsAndTheirTexts) {
  struct Case {
    TBarcodeType Type;
    std::string Data;
    int32_t BarWidth;
    int32_t PrintWidth;
    // Kept as a number so that a row can hold values outside the enumeration, such as 3; the cast
    // comes just before use.
    uint32_t Alignment;
    bool DriverError;  // EDriverError -9, else a plain exception
    std::string Text;
  };
  // "ABC" is 68 dots wide, so a print width of 67 is one short. Я is U+042F, whose low byte 2Fh is
  // "/", and Ā is U+0100, whose low byte is 00h: cut to a byte, both would pass for valid
  // characters. Set C names the whole pair it refuses, "3a" and not "a".
  const Case cases[] = {
      {bcQRCode, "ABC", 1, 384, 0, true, "Неверный тип штрихкода"},
      {bcPDF417, "ABC", 1, 384, 0, true, "Неверный тип штрихкода"},
      {bcAZTEC, "ABC", 1, 384, 0, true, "Неверный тип штрихкода"},
      {static_cast<TBarcodeType>(13), "ABC", 1, 384, 0, true, "Неверный тип штрихкода"},
      {static_cast<TBarcodeType>(255), "ABC", 1, 384, 0, true, "Неверный тип штрихкода"},
      {bcCode128B, "ABC", -1, 384, 0, false, "Недопустимое значение ширины штрихкода"},
      {bcCode128B, "ABC", 1, 67, 0, true, "Ширина штрихкода превышает ширину печати"},
      {bcCode128B, "ABC", 1, -1, 1, true, "Ширина штрихкода превышает ширину печати"},
      {bcCode128B, "ABC", 1, 68, 3, false, "Неизвестный тип выравнивания"},
      {bcCode128B, "ABC", 1, 384, 0xFFFFFFFF, false, "Неизвестный тип выравнивания"},
      {bcCode128B, "AB\x10", 1, 384, 0, false, "'\x10' - неверный символ для штрихкода Code128B"},
      {bcCode128B, "\x7F", 1, 384, 0, false, "'\x7F' - неверный символ для штрихкода Code128B"},
      {bcCode128A, "Ab", 1, 384, 0, false, "'b' - неверный символ для штрихкода Code128A"},
      // Characters beyond the 8-bit codes are refused, not folded: Я is not "/"
      {bcCode128B, "Я", 1, 384, 0, false, "'Я' - неверный символ для штрихкода Code128B"},
      {bcCode128A, "Ā", 1, 384, 0, false, "'Ā' - неверный символ для штрихкода Code128A"},
      {bcCode128C, "123a", 1, 384, 0, false, "'3a' - неверный символ для штрихкода Code128C"},
      {bcCode128C, "1Ж", 1, 384, 0, false, "'1Ж' - неверный символ для штрихкода Code128C"},
      {bcUPCA, "12345X", 1, 384, 0, false, ZintError(BARCODE_UPCA, "12345X")},
      {bcCode128Auto, "", 1, 384, 0, false, ZintError(BARCODE_CODE128, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Data + " " + std::to_string(c.BarWidth));
    // Filled in here and not through Render, because the object has to outlive the exception for
    // the check of its line below.
    TBarcodeRender r;
    r.BarcodeType = c.Type;
    r.Data = c.Data;
    r.BarWidth = c.BarWidth;
    r.PrintWidth = c.PrintWidth;
    r.BarcodeAlignment = static_cast<TBarcodeAlignment>(c.Alignment);
    try {
      r.CreateBarcode();
      ADD_FAILURE() << "no exception";
    } catch (const EDriverError& e) {
      EXPECT_TRUE(c.DriverError);
      EXPECT_EQ(e.ErrorCode, -9);
      EXPECT_EQ(e.WideMessage, c.Text);
    } catch (const std::exception& e) {
      // The kind of exception is checked as well as the text: a row that ends in the wrong handler
      // fails even if the message matches.
      EXPECT_FALSE(c.DriverError);
      EXPECT_EQ(std::string(e.what()), c.Text);
    }
    EXPECT_TRUE(r.GetBarcodeLine().empty());
  }
}

// A huge bar width is measured, not drawn: refused at once, the last line kept.
TEST(Code128Test, HugeBarWidthIsRefusedBeforeAnyDot) {
  // A good line has to exist first, or there would be nothing to show that a refusal keeps it.
  TBarcodeRender r = Render(bcCode128B, "ABC", 1, 384);
  const std::string last = r.GetBarcodeLine();
  for (int32_t width : {1000000000, 2147483647}) {
    SCOPED_TRACE(width);
    r.BarWidth = width;
    // With the largest print width a 32-bit product would slip through: 68 * 2147483647 wraps to
    // -68, which seems to fit. The width has to be worked out in a wider type.
    r.PrintWidth = 2147483647;
    const auto t0 = std::chrono::steady_clock::now();
    try {
      r.CreateBarcode();
      ADD_FAILURE() << "no exception";
    } catch (const EDriverError& e) {
      EXPECT_EQ(e.ErrorCode, -9);
      EXPECT_EQ(e.WideMessage, "Ширина штрихкода превышает ширину печати");
    }
    // Drawing 68 billion dots could not end within a second, so this shows that the width is
    // compared before the dots are made.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(r.GetBarcodeLine(), last);
  }
}

TEST(Code128Test, WidthsReachTheProcessLog) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/barcode.log";
  Logger()->SetFileName(log);
  Logger()->SetEnabled(true);
  Render(bcCode128B, "ABC", 1, 384);
  // The refused call must leave its log line too, so the widths have to be logged before the
  // exception is thrown. The measured width, 68000000000, appears in full although it is beyond 32
  // bits.
  EXPECT_THROW(Render(bcCode128B, "ABC", 1000000000, 384), EDriverError);
  // The logger is shared through Logger(), so it is switched off again to keep later tests from
  // writing to this file.
  Logger()->SetEnabled(false);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // The log is written in its own code page. Without the conversion the Cyrillic literals below
  // would not be found.
  const std::string s = AnsiToUnicode(text.str(), LogFileCodePage());
  EXPECT_NE(s.find("Ширина печати: 384, Ширина ШК: 68\r\n"), std::string::npos) << s;
  EXPECT_NE(s.find("Ширина печати: 384, Ширина ШК: 68000000000\r\n"), std::string::npos) << s;
}

TEST(Code128Test, TypeNames) {
  EXPECT_EQ(TBarcodeRender::GetBarcodeTypes(),
            "Code128A\r\nCode128B\r\nCode128C\r\nQR code\r\nCode128 auto\r\nCode39\r\nCode93\r\n"
            "ITF14\r\nUPCA\r\nUPCE");
  EXPECT_EQ(TBarcodeRender::GetBarcodeName(bcCode128Auto), "Code128 auto");
  // The name is looked up by number, and numbers outside the list, negative ones too, give a text
  // instead of an exception.
  for (int type : {10, 11, 12, 13, -1, 255}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(TBarcodeRender::GetBarcodeName(type), "Неизвестный штрихкод");
  }
}

}  // namespace
