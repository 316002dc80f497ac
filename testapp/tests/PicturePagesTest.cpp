// The picture and line pages in the main window against the emulator: a BMP
// fixture loaded into the device's graphics memory four ways and read back
// from what the device kept, the row limits and block sizes, the error
// question on a refused load, the conversions, the printing buttons, the
// driver's own picture loading and the dot lines.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorPictureMemory.h"
#include "foundation/FileUtils.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/Forms.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/VelprobeMain.h"
#include "testapp/fmuPrintImage.h"
#include "testapp/fmuPrintImage2.h"
#include "testapp/fmuPrintLine.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"

namespace picturepagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::LeBytes;
using velkor::emu::MemoryPicture;
using velkor::ui::testing::WhenModal;
using velprobetest::B;

const char* const kOk = "(0) Ошибок нет";
const std::string kPassword = LeBytes(30, 4);
constexpr uint8_t kRefused = 0x33;
// The tape flags byte of the receipt ribbon and the slip document.
constexpr int kReceiptAndSlip = 0x06;
constexpr int kFixtureWidth = 100;
constexpr int kFixtureHeight = 36;  // two blocks of 18 thirteen-byte rows

// Pure black, white, and colours next to black that are no dots.
QImage Fixture(int W, int H, unsigned Seed) {
  QImage img(W, H, QImage::Format_RGB32);
  std::mt19937 random(Seed);
  std::uniform_int_distribution<int> pick(0, 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int k = pick(random);
      img.setPixel(x, y,
                   k <= 1   ? qRgb(0, 0, 0)
                   : k == 2 ? qRgb(1, 1, 1)
                   : k == 3 ? qRgb(0, 0, 40)
                            : qRgb(255, 255, 255));
    }
  return img;
}

// The fixture's rows as the memory keeps them: Dots dots, '1' for each
// pure black pixel, from dot Shift on.
std::vector<std::string> Expected(const QImage& Picture, int Dots, int Shift = 0) {
  std::vector<std::string> rows;
  for (int y = 0; y < Picture.height(); ++y) {
    std::string r(static_cast<size_t>(Dots), '0');
    for (int x = 0; x < Picture.width() && x + Shift < Dots; ++x)
      if ((Picture.pixel(x, y) & 0xFFFFFF) == 0) r[static_cast<size_t>(x + Shift)] = '1';
    rows.push_back(r);
  }
  return rows;
}

// The properties the driver's log shows set since the last member call
// before Member, their names each followed by a blank.
std::string SetsBefore(const std::string& Log, const std::string& Member) {
  const std::string mark = "] TVelkor ";
  std::string sets;
  std::istringstream lines(Log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    const std::string call = line.substr(at + mark.size());
    if (call == Member) return sets;
    if (call.rfind("Set_", 0) == 0 && call.find(':') == std::string::npos && call != "Set_LogOn")
      sets += call.substr(4) + " ";
  }
  return "no " + Member;
}

class PicturePages : public velprobetest::TVelprobeTest {
 protected:
  DeviceState Now() { return Dev().State(); }
  std::string Bmp(const std::string& Name, const QImage& Picture) {
    if (FFolder.empty()) FFolder = velkor::testing::MakeTempDir("pictures");
    const std::string path = FFolder + "/" + Name;
    EXPECT_TRUE(Picture.save(QString::fromStdString(path), "BMP"));
    return path;
  }
  // The picture dialog the click brings takes Path; Folder is where it
  // opened and Proposed the name it offered.
  void Choose(const std::string& Path) {
    WhenModal("OpenPictureDialog", [this, Path](QWidget& w) {
      auto& dialog = static_cast<QFileDialog&>(w);
      FOpenedIn = dialog.directory().absolutePath();
      auto* name = w.findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      FProposed = name->text();
      velkor::ui::testing::ChooseFile(dialog, QString::fromStdString(Path));
    });
  }
  void ClearMemory() {
    Dev().WithState([](DeviceState& s) {
      s.graphics.lines.clear();
      s.graphics.lines512[0].clear();
      s.graphics.lines512[1].clear();
    });
    Dev().ClearReceived();
  }
  // The device refuses the commands of Code whose number (from 1) Refuse
  // says, and answers the others as it does.
  void RefuseSome(uint16_t Code, std::function<bool(int)> Refuse) {
    EmulatorDevice::Handler normal = Normal(Code);
    auto seen = std::make_shared<int>(0);
    Dev().SetHandler(Code, [normal, Refuse, seen](const std::string& c, DeviceState& s) {
      return Refuse(++*seen) ? EmulatorDevice::Answer(c, kRefused) : normal(c, s);
    });
  }
  // Line numbers of the loading commands received: the byte of C0h, the
  // word of C4h and 4Eh.
  std::vector<int> Lines(uint16_t Code) {
    std::vector<int> lines;
    for (const std::string& c : CommandsOf(Code))
      lines.push_back(Code == 0xC0 ? velkor::emu::At(c, 5)
                                   : static_cast<int>(velkor::emu::Le(c, Code == 0x4E ? 6 : 5, 2)));
    return lines;
  }

  std::string FFolder;
  QString FOpenedIn;
  QString FProposed;
};

TEST_F(PicturePages, TheFixtureLoadsFourWaysAndPrints) {
  auto& page = Page<TfmPrintImage>();
  EXPECT_EQ(page.cbGraphBufferType->currentText(), "Буфер расшир. графики");
  EXPECT_EQ(page.seFirstLineNumber->value(), 1);
  EXPECT_EQ(page.seLastLineNumber->value(), 200);
  EXPECT_EQ(page.edtVertScale->value(), 1);
  EXPECT_EQ(page.edtHorizScale->minimum(), 1);
  EXPECT_EQ(page.edtHorizScale->maximum(), 255);
  EXPECT_TRUE(page.chbReceiptRibbon->isChecked() && page.chbJournalRibbon->isChecked() &&
              page.chbSlipDocument->isChecked());
  EXPECT_FALSE(page.chbDelayedPrint->isChecked() || page.chbSlipCheck->isChecked());
  EXPECT_FALSE(page.ProgressBar->isVisible());
  Screenshot("fmPrintImage");

  // Without a picture the loading buttons and the conversions do nothing.
  Dev().ClearReceived();
  for (const char* b : {"btnLoadImage", "btnLoadLineDataEx", "btnWideLoadLineData",
                        "btnLoadGraphics512", "btnMonochrome1", "btnMonochrome2"})
    Click(b);
  EXPECT_TRUE(Dev().Received().empty());
  EXPECT_TRUE(page.Picture().isNull());

  // Opened from the program's folder: size, first and last line from the
  // model's first drawable line.
  const QImage fixture = Fixture(kFixtureWidth, kFixtureHeight, 1);
  Choose(Bmp("fixture.bmp", fixture));
  Click("btnOpenPicture");
  EXPECT_EQ(QDir(FOpenedIn), QDir(QString::fromStdString(GetModulePath())));
  EXPECT_EQ(Text("lblImageSize"), "100x36");
  EXPECT_EQ(page.seFirstLineNumber->value(), 1);
  EXPECT_EQ(page.seLastLineNumber->value(), 36);
  EXPECT_EQ(Result(), kOk);
  Screenshot("fmPrintImage_opened");

  // Line by line: lines 1 … 36, 320 dots each.
  ClearMemory();
  Click("btnLoadImage");
  EXPECT_EQ(Lines(0xC0).size(), 36u);
  EXPECT_EQ(MemoryPicture(Now().graphics.lines, 1, 36), Expected(fixture, 320));
  EXPECT_FALSE(page.ProgressBar->isVisible());

  // Block loading: six rows a command from the first drawable line.
  ClearMemory();
  Click("btnLoadLineDataEx");
  EXPECT_EQ(Lines(0xC4), (std::vector<int>{1, 7, 13, 19, 25, 31}));
  EXPECT_EQ(MemoryPicture(Now().graphics.lines, 1, 36), Expected(fixture, 320));

  // One command, from the typed first line.
  ClearMemory();
  page.seFirstLineNumber->setValue(100);
  Click("btnWideLoadLineData");
  EXPECT_EQ(MemoryPicture(Now().graphics.lines, 100, 36), Expected(fixture, 320));

  // The 512 memory: 13-byte rows, 18 a command; the second block reaches
  // the last row and no empty block follows. Both buffers.
  for (int buffer : {1, 0}) {
    SCOPED_TRACE(buffer);
    ClearMemory();
    page.seFirstLineNumber->setValue(300);
    Pick("cbGraphBufferType", buffer == 1 ? "Буфер графики 512" : "Буфер расшир. графики");
    Click("btnLoadGraphics512");
    const std::vector<std::string> blocks = CommandsOf(0x4E);
    ASSERT_EQ(blocks.size(), 2u);
    for (const std::string& c : blocks) {
      EXPECT_EQ(velkor::emu::At(c, 5), 13);       // line length
      EXPECT_EQ(velkor::emu::Le(c, 8, 2), 18u);   // lines
      EXPECT_EQ(velkor::emu::At(c, 10), buffer);  // buffer
    }
    EXPECT_EQ(Lines(0x4E), (std::vector<int>{300, 318}));
    EXPECT_EQ(MemoryPicture(Now().graphics.lines512[static_cast<size_t>(buffer)], 300, 36),
              Expected(fixture, 104));
  }

  // Line by line for a device without block loading, from the typed line.
  State([](DeviceState& s) { s.SetCapability("CapLoadBlockGraphics", false); });
  Reconnect();
  ClearMemory();
  page.seFirstLineNumber->setValue(50);
  Click("btnLoadLineDataEx");
  EXPECT_EQ(Lines(0xC4).size(), 36u);
  EXPECT_EQ(Lines(0xC4).front(), 50);
  EXPECT_EQ(MemoryPicture(Now().graphics.lines, 50, 36), Expected(fixture, 320));
  State([](DeviceState& s) { s.SetCapability("CapLoadBlockGraphics", true); });
  Reconnect();

  // The printing buttons: the properties in their order, then the command.
  page.seFirstLineNumber->setValue(1);
  page.seLastLineNumber->setValue(36);
  page.edtVertScale->setValue(2);
  page.edtHorizScale->setValue(3);
  page.chbJournalRibbon->setChecked(false);
  const std::string flags =
      "UseReceiptRibbon UseJournalRibbon UseSlipDocument DelayedPrint "
      "UseSlipCheck ";
  const struct {
    const char* Button;
    std::string Sets;
    std::string Member;
    uint16_t Code;
    std::string Command;
  } kPrints[] = {
      {"btnDraw", "FirstLineNumber LastLineNumber ", "Draw", 0xC1,
       B({0xC1}) + kPassword + B({1, 36})},
      {"btnDrawEx", flags + "FirstLineNumber LastLineNumber ", "DrawEx", 0xC3,
       B({0xC3}) + kPassword + B({1, 0, 36, 0, kReceiptAndSlip})},
      {"btnPrintScale", flags + "FirstLineNumber LastLineNumber VertScale HorizScale ", "DrawScale",
       0x4F, B({0x4F}) + kPassword + B({1, 36, 2, 3})},
      {"btnPrintGraphics512", flags + "FirstLineNumber LastLineNumber VertScale HorizScale ",
       "PrintGraphics512", 0x4D, B({0x4D}) + kPassword + B({1, 0, 36, 0, 2, 3, kReceiptAndSlip})},
  };
  for (const auto& p : kPrints) {
    SCOPED_TRACE(p.Button);
    Dev().ClearReceived();
    const std::string log = StartDriverLog();
    Click(p.Button);
    Driver().Set_LogOn(VARIANT_FALSE);
    EXPECT_EQ(Result(), kOk);
    EXPECT_EQ(CommandsOf(p.Code), std::vector<std::string>{p.Command});
    EXPECT_EQ(SetsBefore(linktest::ReadFile(log), p.Member), p.Sets);
  }
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(PicturePages, LimitsBlocksTheErrorQuestionAndTheConversions) {
  auto& page = Page<TfmPrintImage>();
  const QImage tall = Fixture(320, 250, 2);
  Choose(Bmp("tall.bmp", tall));
  Click("btnOpenPicture");
  EXPECT_EQ(Text("lblImageSize"), "320x250");
  EXPECT_EQ(page.seLastLineNumber->value(), 250);
  const std::vector<std::string> rows = Expected(tall, 320);
  const std::vector<std::string> first200(rows.begin(), rows.begin() + 200);

  // Line by line stops at 200 rows; the extended loading takes all 250.
  ClearMemory();
  Click("btnLoadImage");
  EXPECT_EQ(Lines(0xC0).size(), 200u);
  EXPECT_EQ(MemoryPicture(Now().graphics.lines, 1, 200), first200);
  EXPECT_EQ(MemoryPicture(Now().graphics.lines, 201, 1), std::vector<std::string>{""});
  ClearMemory();
  Click("btnLoadLineDataEx");
  EXPECT_EQ(Lines(0xC4).size(), 42u);
  EXPECT_EQ(MemoryPicture(Now().graphics.lines, 1, 250), rows);
  EXPECT_TRUE(TakeBoxes().empty());

  // A refused row: the question, exactly; Yes loads the same row again.
  ClearMemory();
  RefuseSome(0xC0, [](int N) { return N == 3; });
  Click("btnLoadImage");
  std::vector<TBox> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption.toStdString(), VelprobeApplicationTitle());
  const std::vector<int> lines = Lines(0xC0);
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(std::vector<int>(lines.begin(), lines.begin() + 5), (std::vector<int>{1, 2, 3, 3, 4}));
  EXPECT_EQ(MemoryPicture(Now().graphics.lines, 1, 200), first200);
  EXPECT_EQ(Result(), kOk);
  // No ends the loading there; the failure stays in the info panel.
  ClearMemory();
  RefuseSome(0xC0, [](int N) { return N == 5; });
  Answer = velkor::ui::mrNo;
  Click("btnLoadImage");
  Answer = 0;
  EXPECT_EQ(Lines(0xC0), (std::vector<int>{1, 2, 3, 4, 5}));
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string description = Driver().Get_ResultCodeDescription();
  EXPECT_EQ(boxes[0].Text.toStdString(), "Error 51: " + description + "\n\rContinue?");
  EXPECT_EQ(Result().toStdString(), "(51) " + description);
  EXPECT_TRUE(page.btnLoadImage->isEnabled());
  EXPECT_FALSE(page.ProgressBar->isVisible());
  Restore(0xC0);

  // A refused block is skipped on Yes: its rows stay empty, the rest loads.
  ClearMemory();
  RefuseSome(0xC4, [](int N) { return N == 2; });
  Click("btnLoadLineDataEx");
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_EQ(Lines(0xC4).size(), 42u);
  std::vector<std::string> skipped = rows;
  for (int i = 6; i < 12; ++i) skipped[static_cast<size_t>(i)].clear();
  EXPECT_EQ(MemoryPicture(Now().graphics.lines, 1, 250), skipped);
  Restore(0xC4);

  // The 512 memory: a refused block goes again on Yes, except the last one,
  // after which the loading ends.
  Pick("cbGraphBufferType", "Буфер графики 512");
  ClearMemory();
  RefuseSome(0x4E, [](int N) { return N == 1; });
  Click("btnLoadGraphics512");
  std::vector<int> blocks = Lines(0x4E);
  ASSERT_EQ(blocks.size(), 43u);
  EXPECT_EQ(std::vector<int>(blocks.begin(), blocks.begin() + 3), (std::vector<int>{1, 1, 7}));
  EXPECT_EQ(MemoryPicture(Now().graphics.lines512[1], 1, 250), rows);
  ClearMemory();
  RefuseSome(0x4E, [](int N) { return N == 42; });
  Click("btnLoadGraphics512");
  EXPECT_EQ(Lines(0x4E).size(), 42u);
  EXPECT_EQ(Lines(0x4E).back(), 247);
  EXPECT_EQ(TakeBoxes().size(), 2u);
  Restore(0x4E);

  // A longest command with no room for a whole row: one row a command, each
  // still taken by the device.
  State([](DeviceState& s) { velkor::emu::SetLongestCommand(s, 48); });
  Reconnect();
  ClearMemory();
  Click("btnLoadLineDataEx");
  const std::vector<std::string> single = CommandsOf(0xC4);
  ASSERT_EQ(single.size(), 250u);
  EXPECT_EQ(single[0].size(), 47u);
  EXPECT_EQ(MemoryPicture(Now().graphics.lines, 1, 250), rows);
  State([](DeviceState& s) { velkor::emu::SetLongestCommand(s, 51); });
  Reconnect();
  ClearMemory();
  Click("btnLoadGraphics512");
  EXPECT_EQ(CommandsOf(0x4E).size(), 250u);
  EXPECT_EQ(MemoryPicture(Now().graphics.lines512[1], 1, 250), rows);
  EXPECT_TRUE(TakeBoxes().empty());
  State([](DeviceState& s) { velkor::emu::SetLongestCommand(s, 255); });
  Reconnect();

  // One colour turns all white; the second conversion leaves the last row
  // and column white, the first row and column as they were.
  struct TConversion {
    QRgb Colour;
    const char* Button;
    std::vector<std::string> Dots;
  } const kConversions[] = {
      {qRgb(128, 128, 128), "btnMonochrome1", std::vector<std::string>(4, "00000")},
      {qRgb(0, 0, 0), "btnMonochrome1", std::vector<std::string>(4, "00000")},
      {qRgb(0, 0, 0), "btnMonochrome2", {"11111", "10000", "10000", "10000"}},
  };
  for (const TConversion& c : kConversions) {
    SCOPED_TRACE(c.Button);
    QImage plain(5, 4, QImage::Format_RGB32);
    plain.fill(c.Colour);
    Choose(Bmp("plain.bmp", plain));
    Click("btnOpenPicture");
    Dev().ClearReceived();
    Click(c.Button);
    EXPECT_TRUE(Dev().Received().empty());
    EXPECT_EQ(page.Picture().format(), QImage::Format_Mono);
    EXPECT_FALSE(page.ProgressBar->isVisible());
    ClearMemory();
    Click("btnLoadGraphics512");
    std::vector<std::string> loaded = MemoryPicture(Now().graphics.lines512[1], 1, 4);
    for (std::string& r : loaded) r.resize(5);
    EXPECT_EQ(loaded, c.Dots);
  }
  Screenshot("fmPrintImage_monochrome2");
  EXPECT_TRUE(TakeBoxes().empty());

  // While the rows load the bar shows and follows them; afterwards it is
  // hidden again.
  Choose(Bmp("tall.bmp", tall));
  Click("btnOpenPicture");
  std::vector<std::pair<bool, int>> bar;
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest&) {
    bar.emplace_back(page.ProgressBar->isVisible(), page.ProgressBar->value());
    return velkor::ui::mrNo;
  });
  RefuseSome(0xC0, [](int N) { return N == 11; });
  Click("btnLoadImage");
  EXPECT_EQ(bar, (std::vector<std::pair<bool, int>>{{true, 10}}));
  EXPECT_EQ(page.ProgressBar->maximum(), 200);
  EXPECT_FALSE(page.ProgressBar->isVisible());
}

TEST_F(PicturePages, PictureFromFileAndLines) {
  auto& file = Page<TfmPrintImage2>();
  EXPECT_TRUE(file.chbCenterImage->isChecked());
  EXPECT_FALSE(file.chbShowProgress->isChecked());
  EXPECT_EQ(file.seFirstLineNumber->value(), 1);
  EXPECT_EQ(file.seLastLineNumber->value(), 200);
  EXPECT_EQ(file.edtFileName->maxLength(), 4096);
  EXPECT_TRUE(file.chbSlipDocument->isChecked());
  EXPECT_FALSE(file.chbSlipCheck->isChecked());
  Screenshot("fmPrintImage2");

  // The dialog starts in the program's folder, then offers the typed name.
  const QImage fixture = Fixture(kFixtureWidth, kFixtureHeight, 3);
  const std::string path = Bmp("file.bmp", fixture);
  Dev().ClearReceived();
  Choose(path);
  Click("btnOpen");
  EXPECT_EQ(QDir(FOpenedIn), QDir(QString::fromStdString(GetModulePath())));
  EXPECT_EQ(Text("edtFileName").toStdString(), path);
  ASSERT_FALSE(file.Image->pixmap().isNull());
  EXPECT_EQ(file.Image->pixmap().size(), QSize(kFixtureWidth, kFixtureHeight));
  EXPECT_TRUE(Dev().Received().empty());
  Choose(path);
  Click("btnOpen");
  EXPECT_EQ(FProposed, "file.bmp");
  Screenshot("fmPrintImage2_opened");

  // A file that holds no picture: the error, the name left as it was.
  const std::string bad = velkor::testing::MakeTempDir("bad") + "/bad.bmp";
  std::ofstream(bad) << "no picture";
  Choose(bad);
  Click("btnOpen");
  std::vector<TBox> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text.toStdString().rfind("Не удалось загрузить картинку из файла \"", 0), 0u)
      << boxes[0].Text.toStdString();
  EXPECT_NE(boxes[0].Text.toStdString().find("bad.bmp\": "), std::string::npos);
  EXPECT_EQ(Text("edtFileName").toStdString(), path);

  // The driver loads the file: centred, then not; the lines it reports.
  for (bool centred : {true, false}) {
    SCOPED_TRACE(centred);
    file.chbCenterImage->setChecked(centred);
    file.seFirstLineNumber->setValue(7);
    ClearMemory();
    const std::string log = StartDriverLog();
    Click("btnLoad");
    Driver().Set_LogOn(VARIANT_FALSE);
    EXPECT_EQ(SetsBefore(linktest::ReadFile(log), "LoadImage"),
              "LineNumber ShowProgress CenterImage FileName ");
    EXPECT_EQ(Result(), kOk);
    EXPECT_EQ(file.seFirstLineNumber->value(), 1);
    EXPECT_EQ(file.seLastLineNumber->value(), 36);
    EXPECT_EQ(MemoryPicture(Now().graphics.lines, 1, 36),
              Expected(fixture, 320, centred ? (320 - kFixtureWidth) / 16 * 8 : 0));
  }
  file.seFirstLineNumber->setValue(2);
  file.seLastLineNumber->setValue(5);
  Dev().ClearReceived();
  Click("btnDraw");
  Click("btnDrawEx");
  EXPECT_EQ(CommandsOf(0xC1), std::vector<std::string>{B({0xC1}) + kPassword + B({2, 5})});
  EXPECT_EQ(CommandsOf(0xC3),
            std::vector<std::string>{B({0xC3}) + kPassword + B({2, 0, 5, 0, 0x07})});

  // A file that holds no picture: the driver's failure in the info panel.
  Type("edtFileName", QString::fromStdString(FFolder + "/missing.bmp"));
  Click("btnLoad");
  EXPECT_NE(Result(), kOk);
  EXPECT_TRUE(file.btnLoad->isEnabled());
  EXPECT_TRUE(TakeBoxes().empty());

  // The line page: the typed line, its count and flags.
  auto& line = ShowPage<TfmPrintLine>();
  EXPECT_EQ(line.edtLineData->text(), "FF FF FF FF FF FF FF FF FF FF FF FF ");
  EXPECT_EQ(line.seLineNumber->value(), 10);
  EXPECT_EQ(line.seLineNumber->minimum(), 1);
  EXPECT_EQ(line.seLineNumber->maximum(), 65535);
  EXPECT_EQ(line.seLineCount->value(), 20);
  EXPECT_EQ(line.seByteCount->value(), 0);
  Screenshot("fmPrintLine");
  Dev().ClearReceived();
  Type("edtLineData", "0F 80");
  line.seLineNumber->setValue(3);
  std::string log = StartDriverLog();
  Click("btnPrintLine");
  Driver().Set_LogOn(VARIANT_FALSE);
  EXPECT_EQ(SetsBefore(linktest::ReadFile(log), "PrintLine"),
            "UseReceiptRibbon UseJournalRibbon UseSlipDocument DelayedPrint UseSlipCheck "
            "LineDataHex LineNumber LineSwapBytes ");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(CommandsOf(0xC5),
            std::vector<std::string>{B({0xC5}) + kPassword + B({3, 0, 0x07, 0x0F, 0x80})});

  // The black line: the device's 48 bytes at most, checked before anything
  // prints; 0 bytes is an empty line. (The driver fills a line to the
  // device's width only once it has read the device's metrics.)
  struct TBlack {
    int Bytes;
    bool Refused;
  } const kBlacks[] = {{49, true}, {-1, true}, {48, false}, {0, false}};
  for (const TBlack& c : kBlacks) {
    SCOPED_TRACE(c.Bytes);
    Dev().ClearReceived();
    line.seByteCount->setValue(c.Bytes);
    log = StartDriverLog();
    Click("btnBlackLine");
    Driver().Set_LogOn(VARIANT_FALSE);
    // No flags: the line prints where the last call set them.
    EXPECT_EQ(SetsBefore(linktest::ReadFile(log), "PrintLine"),
              c.Refused ? "no PrintLine" : "FontType ModelParamNumber LineData LineNumber ");
    const std::vector<TBox> boxes = TakeBoxes();
    if (c.Refused) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].Text, "Неверная длина линии");
      EXPECT_TRUE(CommandsOf(0xC5).empty());
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(CommandsOf(0xC5),
                std::vector<std::string>{B({0xC5}) + kPassword + B({20, 0, 0x07}) +
                                         std::string(static_cast<size_t>(c.Bytes), '\xFF')});
    }
    EXPECT_TRUE(line.btnBlackLine->isEnabled());
  }
  // A model that gives no line width: the font's print width decides.
  State([](DeviceState& s) {
    s.modelParams[27] = 0;
    s.cash.printWidth = 200;
  });
  Reconnect();
  Dev().ClearReceived();
  line.seByteCount->setValue(26);
  Click("btnBlackLine");
  EXPECT_EQ(Count(0x26), 1);
  ASSERT_EQ(TakeBoxes().size(), 1u);
  EXPECT_TRUE(CommandsOf(0xC5).empty());
  Screenshot("fmPrintLine_black");

  // The typed values come back in the next run.
  ShowPage<TfmPrintImage>().seFirstLineNumber->setValue(77);
  Pick("cbGraphBufferType", "Буфер графики 512");
  CloseMain();
  StartMain();
  EXPECT_EQ(ShowPage<TfmPrintLine>().seByteCount->value(), 26);
  EXPECT_EQ(Text("edtLineData"), "0F 80");
  auto& image = ShowPage<TfmPrintImage>();
  EXPECT_EQ(image.seFirstLineNumber->value(), 77);
  EXPECT_EQ(image.cbGraphBufferType->currentIndex(), 1);
  EXPECT_EQ(ShowPage<TfmPrintImage2>().edtFileName->text().toStdString(), FFolder + "/missing.bmp");
}

}  // namespace
}  // namespace picturepagestest
