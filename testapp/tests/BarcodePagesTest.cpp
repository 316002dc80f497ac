// The barcode pages in the main window against the emulator: what each road
// draws is read back from the paper's picture by zbarimg, the commands each
// button sends in order (the full-width line, the cut, the refusal that ends
// a run early), and a data file loaded into the device's data buffer block
// by block and printed from it, on "2D штрихкод" and on "PDF417".

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorGraphics.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmu2DBarcode.h"
#include "testapp/fmuPDF417.h"
#include "testapp/fmuPrintBarcode.h"
#include "testapp/fmuPrintBarcodePrinter.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace barcodepagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::LeBytes;
using velkor::ui::testing::WhenModal;
using velprobetest::B;
using velprobetest::ChooseFile;

const char* const kOk = "(0) Ошибок нет";
const std::string kPassword = LeBytes(30, 4);

// The cut step: ten lines fed on the receipt ribbon, a partial cut.
const std::vector<std::string> kCut = {B({0x29}) + kPassword + B({0x02, 10}),
                                       B({0x25}) + kPassword + B({1})};

std::string WriteFile(const std::string& Name, const std::string& Data) {
  const std::string path = velkor::testing::MakeTempDir("barcodes") + "/" + Name;
  std::ofstream(path, std::ios::binary) << Data;
  return path;
}

// Every byte value turns up, 0xFF and 0 among them.
std::string FileBytes(size_t Size) {
  std::string data;
  for (size_t i = 0; i < Size; ++i) data += static_cast<char>((i * 7 + 3) & 0xFF);
  return data;
}

std::string Hex(const std::string& Bytes) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out;
  for (char c : Bytes) {
    const auto b = static_cast<uint8_t>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out;
}

class BarcodePages : public velprobetest::TVelprobeTest {
 protected:
  // The font's printing width is the paper's, 384 dots.
  template <class T>
  T& PaperPage() {
    T& page = Page<T>();
    State([](DeviceState& s) { s.cash.printWidth = velkor::emu::kPaperDots; });
    return page;
  }
  // The commands of these codes received since the last call.
  std::vector<std::string> Take(std::initializer_list<uint16_t> Codes) {
    std::vector<std::string> out;
    for (const std::string& c : Dev().Received())
      for (uint16_t code : Codes)
        if (EmulatorDevice::CodeOf(c) == code) out.push_back(c);
    Dev().ClearReceived();
    return out;
  }
  // The codes of the commands received since the last call, leaving out
  // the status requests.
  std::vector<int> Codes() {
    std::vector<int> out;
    for (const std::string& c : Dev().Received()) {
      const uint16_t code = EmulatorDevice::CodeOf(c);
      if (code != 0x10 && code != 0x11 && code != 0xFC && code != 0xF7) out.push_back(code);
    }
    Dev().ClearReceived();
    return out;
  }
  // What zbarimg reads off the paper so far.
  std::multiset<std::string> ReadPaper() {
    const std::string png = velkor::testing::MakeTempDir("paper") + "/roll.png";
    EXPECT_TRUE(velkor::emu::WritePaperPng(Dev().State(), png));
    const std::vector<std::string> read = velkor::emu::Zbar(png);
    return {read.begin(), read.end()};
  }
  void Refuse(uint16_t Code, std::function<bool(const std::string&)> When) {
    EmulatorDevice::Handler normal = Normal(Code);
    Dev().SetHandler(Code, [normal, When](const std::string& c, DeviceState& s) {
      return When(c) ? EmulatorDevice::Answer(c, 0x33) : normal(c, s);
    });
  }
};

// A full-width line: the font's width in bytes of 0xFF, ten rows high.
std::string FullWidthLine() {
  return B({0xC5}) + kPassword + B({10, 0, 0x02}) + std::string(48, '\xFF');
}

TEST_F(BarcodePages, DrawnBarcodesReadBackAndTheStepsAfterThem) {
  auto& page = PaperPage<TfmPrintBarcode>();
  ASSERT_EQ(page.cbBarcodeType->count(), 13);
  EXPECT_EQ(page.cbBarcodeType->currentIndex(), 0);
  EXPECT_EQ(page.cbBarcodeType->itemText(12), "12. ITF 2 of 5 Interleaved");
  ASSERT_EQ(page.cbBarcodeAlignment->count(), 3);
  EXPECT_EQ(page.cbBarcodeAlignment->itemText(0), "По центру");
  EXPECT_EQ(page.cbBarcodeAlignment->itemText(2), "Вправо");
  EXPECT_EQ(page.edtBarcode->text(), "12345678901234567890");
  EXPECT_EQ(page.edtBarcode->maxLength(), 4096);
  EXPECT_TRUE(page.chbCutPaper->isChecked());
  EXPECT_FALSE(page.chbPrintMaxWidth->isChecked());
  Screenshot("fmPrintBarcode");

  // QR drawn as a picture, from line 1; then the cut.
  const std::string qr = "https://check.example.ru/?fn=7380440700000001&i=42&fp=1234567890";
  Pick("cbBarcodeType", "3. QR Code (только графика)");
  Type("edtBarcode", QString::fromStdString(qr));
  Codes();
  Click("btnPrintBarcodeGraph");
  EXPECT_EQ(Result(), kOk);
  std::vector<int> codes = Codes();
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes[codes.size() - 3], 0x4D);  // the picture printed, then the cut
  EXPECT_EQ(std::vector<int>(codes.end() - 2, codes.end()), (std::vector<int>{0x29, 0x25}));
  EXPECT_EQ(ReadPaper(), std::multiset<std::string>{qr});

  // Code 128 by line, with the full-width line after it and no cut.
  Pick("cbBarcodeType", "1. Code128B (только линии)");
  Type("edtBarcode", "VELKOR-128");
  Click("chbPrintMaxWidth");
  Click("chbCutPaper");
  Take({});
  Click("btnPrintBarcodeLine");
  EXPECT_EQ(Result(), kOk);
  std::vector<std::string> lines = Take({0xC5, 0x25, 0x29});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], FullWidthLine());
  EXPECT_EQ(ReadPaper(), (std::multiset<std::string>{qr, "VELKOR-128"}));
  const std::vector<std::string> rows = velkor::emu::PaperDotRows(Dev().State());
  ASSERT_GE(rows.size(), 10u);
  for (size_t i = rows.size() - 10; i < rows.size(); ++i)
    EXPECT_EQ(rows[i], std::string(velkor::emu::kPaperDots, '1')) << i;

  // EAN-13 by the device: the full-width line and the cut follow.
  Click("chbCutPaper");
  Type("edtBarcode", "4006381333931");
  Click("btnPrintBarcodeEAN13");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Take({0xC2, 0xC5, 0x29, 0x25}),
            (std::vector<std::string>{B({0xC2}) + kPassword + LeBytes(400638133393ull, 5),
                                      FullWidthLine(), kCut[0], kCut[1]}));
  EXPECT_EQ(ReadPaper(), (std::multiset<std::string>{qr, "VELKOR-128", "4006381333931"}));
  Screenshot("fmPrintBarcode_full_width");

  // The graphics road's full-width line: ten 40-byte lines loaded, drawn.
  Pick("cbBarcodeType", "3. QR Code (только графика)");
  Type("edtBarcode", "QR");
  Click("chbCutPaper");
  Click("btnPrintBarcodeGraph");
  EXPECT_EQ(Result(), kOk);
  std::vector<std::string> expected;
  for (int n = 1; n <= 10; ++n)
    expected.push_back(B({0xC0}) + kPassword + B({n}) + std::string(40, '\xFF'));
  expected.push_back(B({0xC1}) + kPassword + B({1, 10}));
  EXPECT_EQ(Take({0xC0, 0xC1, 0x29, 0x25}), expected);

  // The inputs in the order the line road sets them, as the member log
  // shows.
  const std::string log = StartDriverLog();
  Pick("cbBarcodeType", "1. Code128B (только линии)");
  Pick("cbBarcodeAlignment", "Вправо");
  Pick("cbPrintBarcodeText", "под штрихкодом");
  Click("chbPrintMaxWidth");
  Click("btnPrintBarcodeLine");
  Driver().Set_LogOn(VARIANT_FALSE);
  EXPECT_EQ(Result(), kOk);
  const std::string text = linktest::ReadFile(log);
  size_t at = 0;
  for (const char* member :
       {"Set_UseReceiptRibbon: True", "Set_LineNumber: 100", "Set_BarCode: QR",
        "Set_BarcodeType: 1", "Set_BarWidth: 2", "Set_BarcodeAlignment: 2",
        "Set_PrintBarcodeText: 1", "Set_LineSwapBytes: False", "TVelkor PrintBarcodeLine"}) {
    at = text.find(member, at);
    ASSERT_NE(at, std::string::npos) << member << "\n" << text;
  }
  Take({});

  // A barcode wider than the paper: refused before anything prints, and
  // neither the line nor the cut follows.
  Type("edtBarcode", QString(40, 'W'));
  Click("chbPrintMaxWidth");
  Click("btnPrintBarcodeLine");
  EXPECT_NE(Result(), kOk);
  EXPECT_TRUE(Take({0xC5, 0x29, 0x25}).empty());
  EXPECT_TRUE(page.btnPrintBarcodeLine->isEnabled());
  Screenshot("fmPrintBarcode_refused");
  NoBoxes();
}

TEST_F(BarcodePages, PrinterBarcodesOneOrAllUntilARefusal) {
  auto& page = PaperPage<TfmPrintBarcodePrinter>();
  ASSERT_EQ(page.cbBarcodeType->count(), 18);
  EXPECT_EQ(page.cbBarcodeType->currentText(), "UPC-A");
  EXPECT_EQ(page.cbBarcodeType->itemText(9), "PDF417");
  EXPECT_EQ(page.cbBarcodeType->itemData(9).toInt(), 10);
  EXPECT_TRUE(page.chbCutPaper->isChecked());
  EXPECT_TRUE(page.chbPrintMaxWidth->isChecked());
  Screenshot("fmPrintBarcodePrinter");

  // The entry's code, not its index; then the cut, then the line.
  Pick("cbBarcodeType", "CODE32");
  page.seLineNumber->setValue(80);
  page.seBarWidth->setValue(3);
  page.seHRIPosition->setValue(2);
  page.seFontType->setValue(1);
  Type("edtBarcode", "123456");
  Take({});
  Click("btnPrintBarcode");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Take({0xCB, 0x29, 0x25, 0xC5}),
            (std::vector<std::string>{B({0xCB}) + kPassword + B({80, 3, 2, 1, 20}) + "123456",
                                      kCut[0], kCut[1], FullWidthLine()}));

  // Every sample in the table's order, each after a rule and its heading.
  Click("btnPrintAllBarcodes");
  EXPECT_EQ(Result(), kOk) << Received().toStdString() << " / " << Sent().toStdString();
  const std::vector<std::string> all = Take({0xCB, 0x29, 0x25, 0xC5});
  ASSERT_EQ(all.size(), 17u + 3);
  const std::pair<const char*, std::string> samples[] = {
      {"UPC-A: ", B({0})},
      {"UPC-E: ", B({1})},
      {"EAN13: ", B({2})},
      {"EAN8: ", B({3})},
      {"CODE39: ", B({4})},
      {"ITF25: ", B({5})},
      {"CODABAR: ", B({6})},
      {"CODE93: ", B({7})},
      {"CODE128: ", B({8})},
      {"PDF417: ", B({10})},
      {"GS1 DataBar Omnidirectional: ", B({11})},
      {"GS1 DataBar Truncated: ", B({12})},
      {"GS1 DataBar Limited: ", B({13})},
      {"GS1 DataBar Expanded: ", B({14})},
      {"GS1 DataBar Stacked: ", B({15})},
      {"GS1 DataBar Stacked Omnidirectional: ", B({16})},
      {"GS1 DataBar Expanded Stacked: ", B({17})},
  };
  // On the paper: the rule of 35 hyphens, the heading (both wrapped where
  // too long for the line), the printer's barcode, sample after sample.
  std::string paper;
  for (const std::string& l : Dev().State().cash.paper) paper += l + "|";
  size_t at = 0;
  for (size_t i = 0; i < 17; ++i) {
    SCOPED_TRACE(samples[i].first);
    const std::string& c = all[i];
    ASSERT_EQ(c[0], '\xCB');
    EXPECT_EQ(c.substr(5, 5), B({80, 3, 2, 1}) + samples[i].second);
    // The rule's end, then the heading's first words.
    const std::string heading = samples[i].first;
    at = paper.find("-|" + heading.substr(0, std::min<size_t>(20, heading.size() - 1)), at);
    ASSERT_NE(at, std::string::npos) << paper;
    at = paper.find("|" + c.substr(10) + "|", at);
    ASSERT_NE(at, std::string::npos) << paper;
  }
  // Seventeen rules of 35 hyphens, and those of "UPC-A" and "UPC-E".
  EXPECT_EQ(std::count(paper.begin(), paper.end(), '-'), 17 * 35 + 2);
  EXPECT_EQ(all[6].substr(10), "A123456789012D");
  EXPECT_EQ(all[3].substr(10), "1234567");
  EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
            (std::vector<std::string>{kCut[0], kCut[1], FullWidthLine()}));

  // The printer refuses PDF417: the nine samples before it stay printed,
  // the run ends there, no cut and no line.
  Refuse(0xCB, [](const std::string& c) { return static_cast<uint8_t>(c[9]) == 10; });
  Click("btnPrintAllBarcodes");
  EXPECT_EQ(Result().left(4), "(51)");
  const std::vector<std::string> cut = Take({0xCB, 0x29, 0x25, 0xC5});
  ASSERT_EQ(cut.size(), 10u);
  EXPECT_EQ(static_cast<uint8_t>(cut.back()[9]), 10);
  EXPECT_TRUE(page.btnPrintAllBarcodes->isEnabled());
  Screenshot("fmPrintBarcodePrinter_refused");
  NoBoxes();
}

TEST_F(BarcodePages, DataFilesLoadInBlocksAndPrintFromTheBuffer) {
  auto& page = Page<Tfm2DBarcode>();
  EXPECT_EQ(page.edtStatus->text(), "Файл не открыт");
  EXPECT_FALSE(page.chbCutPaper->isChecked());
  EXPECT_EQ(page.seBarcodeParameter3->value(), 6);
  EXPECT_EQ(page.seBarcodeParameter5->value(), 2);
  // The labels follow the type.
  struct TLabels {
    const char* Type;
    int Code;
    const char* Captions[5];
  };
  const TLabels labels[] = {
      {"DATAMATRIX",
       1,
       {"Схема кодирования:", "Поворот:", "Размер точки:", "Размер символа:", "Не используется"}},
      {"ЕГАИС",
       131,
       {"Версия, 0=авто:", "Маска, 0=авто:", "Размер точки, 3-8:", "Не используется",
        "Ур. коррекц. ошибок, 0-3:"}},
      {"PDF 417",
       0,
       {"Количество столбцов:", "Количество рядов:", "Ширина:", "Высота:", "Ур. коррекц. ошибок:"}},
  };
  QLabel* const shown[] = {page.lblBarcodeParameter1, page.lblBarcodeParameter2,
                           page.lblBarcodeParameter3, page.lblBarcodeParameter4,
                           page.lblBarcodeParameter5};
  for (const TLabels& l : labels) {
    SCOPED_TRACE(l.Type);
    Pick("cbBarcodeType", l.Type);
    EXPECT_EQ(page.cbBarcodeType->currentData().toInt(), l.Code);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(shown[i]->text(), l.Captions[i]) << i;
  }
  Screenshot("fm2DBarcode");

  // A 130-byte file: blocks of 64, 64 and 2 bytes, each as hex text.
  const std::string data = FileBytes(130);
  ChooseFile("dlgOpen", WriteFile("data130.bin", data));
  Click("btnOpenFile");
  EXPECT_EQ(page.edtStatus->text(), "Файл открыт, длина 130 байт");
  const std::string log = StartDriverLog();
  Take({});
  Click("btnLoadData");
  Driver().Set_LogOn(VARIANT_FALSE);
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Take({0xDD}),
            (std::vector<std::string>{B({0xDD}) + kPassword + B({0, 0}) + data.substr(0, 64),
                                      B({0xDD}) + kPassword + B({0, 1}) + data.substr(64, 64),
                                      B({0xDD}) + kPassword + B({0, 2}) + data.substr(128)}));
  const std::string text = linktest::ReadFile(log);
  size_t at = 0;
  for (size_t b = 0; b < 3; ++b) {
    const std::string line = "Set_BlockDataHex: " + Hex(data.substr(64 * b, 64));
    at = text.find(line, at);
    ASSERT_NE(at, std::string::npos) << b << "\n" << text;
    at += line.size();
    EXPECT_TRUE(text[at] == '\r' || text[at] == '\n') << b;
  }
  EXPECT_EQ(page.seBarcodeDataLength->value(), 130);
  EXPECT_EQ(page.seStartBlockNumber->value(), 0);

  // Printed from the buffer as a QR of delayed print, centred.
  Pick("cbBarcodeType", "QR Code");
  Click("chkDelayedPrint");
  Click("btnPrintFileBarcode");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(
      Take({0xDE, 0x29, 0x25}),
      std::vector<std::string>{B({0xDE}) + kPassword + B({0x43, 130, 0, 0, 0, 0, 6, 0, 2, 1})});
  EXPECT_EQ(Dev().State().graphics.blockData.at(0), data);
  Screenshot("fm2DBarcode_loaded");

  // From the text: the EGAIS type sends 131; the symbol reads back.
  Click("chkDelayedPrint");
  Pick("cbBarcodeType", "ЕГАИС");
  Pick("cbBarcodeAlignment", "влево");
  const std::string egais = "https://egais.example.ru/?id=0123456789&dt=2612151200";
  Type("edtBarcode", QString::fromStdString(egais));
  Click("btnPrintStringBarcode");
  EXPECT_EQ(Result(), kOk);
  const std::vector<std::string> sent = Take({0xDE});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(5, 1), B({131}));
  EXPECT_EQ(Dev().State().graphics.last2D.type, 131);
  EXPECT_EQ(ReadPaper().count(egais), 1u);

  // A refused symbol from the text is cut all the same; one from the file
  // is not.
  Click("chbCutPaper");
  Refuse(0xDE, [](const std::string&) { return true; });
  Click("btnPrintStringBarcode");
  EXPECT_EQ(Take({0x29, 0x25}), kCut);
  Click("btnPrintFileBarcode");
  EXPECT_EQ(Result().left(4), "(51)");
  EXPECT_TRUE(Take({0x29, 0x25}).empty());
  Dev().SetHandler(0xDE, Normal(0xDE));

  // An empty file loads nothing and gives the length 0.
  ChooseFile("dlgOpen", WriteFile("empty.bin", ""));
  Click("btnOpenFile");
  EXPECT_EQ(page.edtStatus->text(), "Файл открыт, длина 0 байт");
  Click("btnLoadData");
  EXPECT_TRUE(Take({0xDD}).empty());
  EXPECT_EQ(page.seBarcodeDataLength->value(), 0);

  // What no symbol takes is refused before a byte is read: a FIFO (which
  // would hold the window), a device, more than the device's 256 blocks.
  const std::string fifo = WriteFile("fifo.bin", "");
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string File;
    const char* Box;
  } refused[] = {
      {fifo, "Is a named pipe (FIFO)"},
      {"/dev/zero", "Is a character device"},
      {WriteFile("large.bin", std::string(256 * 64 + 1, 'x')), "Файл больше 16384 байт"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.File);
    ChooseFile("dlgOpen", r.File);
    Click("btnOpenFile");
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Text.contains(r.Box)) << boxes[0].Text.toStdString();
    EXPECT_EQ(page.edtStatus->text(), "Файл открыт, длина 0 байт");
  }
  ChooseFile("dlgOpen", WriteFile("full.bin", std::string(256 * 64, 'x')));
  Click("btnOpenFile");
  EXPECT_EQ(page.edtStatus->text(), "Файл открыт, длина 16384 байт");

  // "PDF417": the file itself is the symbol, in blocks, printed with its
  // length from block 0.
  auto& pdf = ShowPage<TfmPDF417>();
  EXPECT_EQ(pdf.cbColumnCount->count(), 31);
  EXPECT_EQ(pdf.cbColumnCount->currentText(), "0, autoselect");
  EXPECT_TRUE(pdf.chbCutPaper->isChecked());
  EXPECT_EQ(pdf.edtStatus->text(), "Файл не открыт");
  const std::string other = FileBytes(200).substr(70, 130);
  ChooseFile("dlgOpen", WriteFile("pdf130.bin", other));
  Click("btnOpenFile");
  EXPECT_EQ(pdf.edtStatus->text(), "Файл открыт, длина 130 байт");
  Pick("cbColumnCount", "3");
  Pick("cbModuleWidth", "3");
  Pick("cbSymbolHeight", "5");
  pdf.seErrorCorrectionLevel->setValue(3);
  Click("btnPrint");
  EXPECT_EQ(Result(), kOk);
  const std::vector<std::string> printed = Take({0xDD, 0xDE, 0x29, 0x25});
  ASSERT_EQ(printed.size(), 6u);
  EXPECT_EQ(printed[2], B({0xDD}) + kPassword + B({0, 2}) + other.substr(128));
  EXPECT_EQ(printed[3], B({0xDE}) + kPassword + B({0, 130, 0, 0, 3, 0, 3, 5, 3, 1}));
  EXPECT_EQ(std::vector<std::string>(printed.begin() + 4, printed.end()), kCut);
  const DeviceState s = Dev().State();
  EXPECT_EQ(s.graphics.blockData.at(0), other);
  EXPECT_EQ(s.graphics.last2D.type, 0);
  EXPECT_EQ(s.graphics.last2D.dataLength, 130);
  EXPECT_EQ(s.graphics.lastSymbol,
            velkor::emu::ZintMatrix(BARCODE_PDF417, other, DATA_MODE, 3, 3, 0));
  Screenshot("fmPDF417");

  // The cut alone.
  Click("btnCutPaper");
  EXPECT_EQ(Take({0x29, 0x25}), kCut);
  NoBoxes();
}

}  // namespace
}  // namespace barcodepagestest
