// The picture road of barcodes: sizes, placement and every module checked
// against zint's own matrix; refusals leave the picture as it was.

#include <gtest/gtest.h>
#include <zint.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "foundation/DriverError.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"
#include "settings/BarcodeHelper.h"

namespace {

const std::string kQr21 = "Hello";                 // 21 x 21 modules
const std::string kPdf10 = "ABCDEFGHIJKLMNOPQRS";  // 10 rows of 103 modules

struct ZintDelete {
  void operator()(zint_symbol* S) const { ZBarcode_Delete(S); }
};
using Symbol = std::unique_ptr<zint_symbol, ZintDelete>;

Symbol Encode(int Symbology, const std::string& Text) {
  Symbol s(ZBarcode_Create());
  s->symbology = Symbology;
  s->input_mode = UNICODE_MODE;
  ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(Text.data()),
                  static_cast<int>(Text.size()));
  return s;
}

bool IsSet(const zint_symbol& S, int Row, int Col) {
  return (S.encoded_data[Row][Col >> 3] >> (Col & 7)) & 1;
}

TPicture Draw(const std::string& Text, int Symbology, int Module, int PrintWidth, int Alignment,
              int Height) {
  TPicture p;
  Draw2DBarcode(Text, Symbology, p, Module, PrintWidth, Alignment, Height);
  return p;
}

// Every dot of the picture: white left of the symbol, then each module a
// block of Module x (height / rows) dots, pure black where zint sets it.
void ExpectModules(const TPicture& P, int Symbology, const std::string& Text, int Module,
                   int Left) {
  const Symbol s = Encode(Symbology, Text);
  ASSERT_EQ(P.Width(), Left + Module * s->width);
  ASSERT_EQ(P.Height() % s->rows, 0);
  const int rowHeight = P.Height() / s->rows;
  int wrong = 0;
  for (int y = 0; y < P.Height(); ++y)
    for (int x = 0; x < P.Width(); ++x) {
      const bool set = x >= Left && IsSet(*s, y / rowHeight, (x - Left) / Module);
      if (P.Pixel(x, y) != (set ? TPicture::clBlack : TPicture::clWhite)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(BarcodeHelperTest, SizesAndPlacement) {
  struct Case {
    int Symbology;
    std::string Text;
    int Module, PrintWidth, Alignment, Height;
    int Width, PictureHeight, Left;
  };
  const Case cases[] = {
      // square modules: the requested height is ignored
      {BARCODE_QRCODE, kQr21, 4, 384, 1, 200, 84, 84, 0},
      {BARCODE_QRCODE, kQr21, 4, 384, 0, 200, 234, 84, 150},
      {BARCODE_QRCODE, kQr21, 4, 384, 2, 200, 384, 84, 300},
      {BARCODE_AZTEC, "Aztec", 3, 384, 1, 300, 45, 45, 0},
      // 10 rows of 2: 20 stretched by 100 div 20 and by 110 div 20
      {BARCODE_PDF417, kPdf10, 2, 384, 1, 100, 206, 100, 0},
      {BARCODE_PDF417, kPdf10, 2, 384, 1, 110, 206, 100, 0},
      {BARCODE_PDF417, kPdf10, 2, 384, 1, 19, 206, 20, 0},
      {BARCODE_PDF417, kPdf10, 2, 384, 1, -5, 206, 20, 0},
      // a linear symbol of one row: as high as asked, in whole modules
      {BARCODE_CODE128, "ABC", 2, 384, 0, 50, 124 + 136, 50, 124},
      {BARCODE_CODE128, "ABC", 2, 384, 1, 51, 136, 50, 0},
      {BARCODE_CODE128, "ABC", 3, 384, 1, 0, 204, 3, 0},
      // other alignments as left
      {BARCODE_QRCODE, kQr21, 4, 384, 3, 0, 84, 84, 0},
      {BARCODE_QRCODE, kQr21, 4, 384, -1, 0, 84, 84, 0},
      // exactly the print width
      {BARCODE_QRCODE, kQr21, 4, 84, 0, 0, 84, 84, 0},
      {BARCODE_QRCODE, kQr21, 4, 84, 2, 0, 84, 84, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text + " align " + std::to_string(c.Alignment) + " height " +
                 std::to_string(c.Height));
    const TPicture p = Draw(c.Text, c.Symbology, c.Module, c.PrintWidth, c.Alignment, c.Height);
    EXPECT_EQ(p.Width(), c.Width);
    EXPECT_EQ(p.Height(), c.PictureHeight);
    ExpectModules(p, c.Symbology, c.Text, c.Module, c.Left);
  }
}

TEST(BarcodeHelperTest, Itf14DropsTheFourteenthDigit) {
  const TPicture thirteen = Draw("1234567890123", BARCODE_ITF14, 1, 384, 1, 40);
  ASSERT_FALSE(thirteen.Empty());
  EXPECT_EQ(Draw("12345678901231", BARCODE_ITF14, 1, 384, 1, 40), thirteen);
  EXPECT_EQ(Draw("12345678901239", BARCODE_ITF14, 1, 384, 1, 40), thirteen);
  // Other symbologies keep their fourteenth character.
  EXPECT_NE(Draw("12345678901231", BARCODE_C25INTER, 1, 384, 1, 40),
            Draw("1234567890123", BARCODE_C25INTER, 1, 384, 1, 40));
}

// Every refusal leaves the caller's picture as it was.
TEST(BarcodeHelperTest, RefusalsDrawNothing) {
  struct Case {
    std::string Text;
    int Symbology, Module, PrintWidth, Height;
    bool DriverError;  // EDriverError -9, else zint's text as a plain exception
    std::string Message;
  };
  const std::string tooWide = "Ширина штрихкода превышает ширину печати";
  const Case cases[] = {
      {kQr21, BARCODE_QRCODE, 4, 83, 0, true, tooWide},
      {kQr21, BARCODE_QRCODE, 4, -1, 0, true, tooWide},
      // 21 * (2^31 - 1) wraps in 32 bits; measured in 64 it is far too wide
      {kQr21, BARCODE_QRCODE, 2147483647, 2147483647, 0, true, tooWide},
      {kQr21, BARCODE_QRCODE, 1000000000, 384, 0, true, tooWide},
      {kQr21, BARCODE_QRCODE, 0, 384, 0, true, "Неверное значение свойства BarWidth."},
      {kQr21, BARCODE_QRCODE, -4, 384, 0, true, "Неверное значение свойства BarWidth."},
      // 21 rows of 4000 dots: taller than any line number
      {kQr21, BARCODE_QRCODE, 4000, 100000, 0, true, "Неверное значение свойства BarWidth."},
      {"ABC", BARCODE_CODE128, 1, 384, 65536, true, "Неверное значение свойства LineNumber."},
      {"ABC", BARCODE_CODE128, 1, 384, 2147483647, true, "Неверное значение свойства LineNumber."},
      {"12345X", BARCODE_UPCA, 2, 384, 0, false, Encode(BARCODE_UPCA, "12345X")->errtxt},
      {"1234A", BARCODE_ITF14, 2, 384, 0, false, Encode(BARCODE_ITF14, "1234A")->errtxt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message + " module " + std::to_string(c.Module));
    TPicture p(3, 2, 0x123456);
    const TPicture before = p;
    const auto t0 = std::chrono::steady_clock::now();
    try {
      Draw2DBarcode(c.Text, c.Symbology, p, c.Module, c.PrintWidth, 0, c.Height);
      ADD_FAILURE() << "no exception";
    } catch (const EDriverError& e) {
      EXPECT_TRUE(c.DriverError);
      EXPECT_EQ(e.ErrorCode, -9);
      EXPECT_EQ(e.WideMessage, c.Message);
    } catch (const std::exception& e) {
      EXPECT_FALSE(c.DriverError);
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(p, before);
  }
  // The tallest line number is drawn.
  EXPECT_EQ(Draw("ABC", BARCODE_CODE128, 1, 384, 1, 65535).Height(), 65535);
}

TEST(BarcodeHelperTest, EmptyTextLeavesThePicture) {
  TPicture p(3, 2, 0x123456);
  const TPicture before = p;
  Draw2DBarcode("", BARCODE_QRCODE, p, 0, -1, 7, 100);
  EXPECT_EQ(p, before);
}

TEST(BarcodeHelperTest, WidthsReachTheProcessLog) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/barcode.log";
  Logger()->SetFileName(log);
  Logger()->SetEnabled(true);
  Draw(kQr21, BARCODE_QRCODE, 4, 384, 0, 0);
  TPicture p;
  EXPECT_THROW(Draw2DBarcode(kQr21, BARCODE_QRCODE, p, 2147483647, 384, 0, 0), EDriverError);
  Logger()->SetEnabled(false);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = AnsiToUnicode(text.str(), LogFileCodePage());
  EXPECT_NE(s.find("Ширина печати: 384 Ширина ШК: 84\r\n"), std::string::npos) << s;
  EXPECT_NE(s.find("Ширина печати: 384 Ширина ШК: 45097156587\r\n"), std::string::npos) << s;
}

}  // namespace
