// The pages "Отчеты" and "Шрифты" against the emulator: every report's
// command on the device, the shift opened with the key-update state of model
// 254, the settlement report's lines; the font metrics, the test print on the
// paper, a font file loaded glyph by glyph with its hash read back and reset,
// and the small font found in the common data folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverTypes.h"
#include "foundation/FileUtils.h"
#include "foundation/TextEncoding.h"
#include "foundation/VersionInfo.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/testing/UiTesting.h"
#include "testapp/fmuFont.h"
#include "testapp/fmuReports.h"
#include "testapp/tests/VelprobeTestSupport.h"
#include "testapp/untDriver.h"
#include "testapp/untFNTexts.h"

namespace reportsfontpagestest {
namespace {

using velkor::emu::DeviceState;
using velkor::emu::EmulatorDevice;
using velkor::emu::LeBytes;
using velkor::ui::testing::WhenModal;
using velprobetest::B;
using velprobetest::Join;
using velprobetest::MemoLines;

const char* const kOk = "(0) Ошибок нет";
const char* const kLongFailure =
    "Обновление ключей проверки не выполнено. Обратитесь в службу технической поддержки";
const char* const kShortFailure = "Обновление ключей проверки не выполнено.";

class ReportsAndFontPages : public velprobetest::TVelprobeTest {
 protected:
  std::string Memo(const QString& Name) { return Text(Name).toStdString(); }
};

// ---------------------------------------------------------------------------
// "Отчеты"

TEST_F(ReportsAndFontPages, ReportsReachTheDeviceAndTheShiftOpensWithItsKeyState) {
  auto& page = Page<TfmReports>();
  EXPECT_GE(page.minimumWidth(), 457);
  EXPECT_GE(page.memResult->minimumWidth(), 425);
  Screenshot("fmReports");

  // A model without the key update: the shift opens, nothing is written,
  // whatever the status holds.
  State([](DeviceState& s) { s.keysStatus = 0x0B; });
  Click("btnOpenSession");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Count(0xE0), 1);
  EXPECT_EQ(Memo("memResult"), "");

  // Each report button's own command, in an open shift; the report buttons
  // clear what the memo showed.
  struct TReport {
    const char* Button;
    uint16_t Code;
  };
  const std::vector<TReport> reports = {
      {"btnPrintReportWithoutCleaning", 0x40},
      {"btnPrintDepartmentReport", 0x42},
      {"btnPrintTaxReport", 0x43},
      {"btnPrintOperationReg", 0x2C},
      {"btnPrintCashierReport", 0x44},
      {"btnPrintHourlyReport", 0x45},
      {"btnPrintWareReport", 0x46},
      {"btnPrintZReportInBuffer", 0xC6},
      {"btnPrintZReportFromBuffer", 0xC7},
      {"btnOpenSession", 0xE0},
      {"btnPrintReportWithCleaning", 0x41},
  };
  for (const auto& r : reports) {
    SCOPED_TRACE(r.Button);
    page.memResult->setPlainText("прежний текст");
    Dev().ClearReceived();
    Click(r.Button);
    EXPECT_EQ(Count(r.Code), 1);
    EXPECT_EQ(Result(), kOk);
    EXPECT_EQ(Memo("memResult"), "");
  }
  const std::vector<std::string> paper = Device().Device().State().cash.paper;
  for (const char* title :
       {"ОТЧЕТ БЕЗ ГАШЕНИЯ", "ОТЧЕТ ПО СЕКЦИЯМ", "ОТЧЕТ ПО НАЛОГАМ", "ОПЕРАЦИОННЫЕ РЕГИСТРЫ",
        "ОТЧЕТ ПО КАССИРАМ", "ПОЧАСОВОЙ ОТЧЕТ", "ОТЧЕТ ПО ТОВАРАМ", "ОТЧЕТ С ГАШЕНИЕМ"})
    EXPECT_TRUE(velprobetest::Contains(paper, title)) << title;
  EXPECT_EQ(Dev().State().cash.zReportCount, 2);

  // A refused report: the code in the information panel, the memo empty,
  // the buttons back.
  page.memResult->setPlainText("прежний текст");
  Click("btnPrintReportWithCleaning");
  EXPECT_EQ(Result().left(4), "(61)");
  EXPECT_EQ(Memo("memResult"), "");
  EXPECT_TRUE(page.btnPrintReportWithCleaning->isEnabled());

  // Model 254: the key-update state after the shift opened, one line or two.
  State([](DeviceState& s) { velkor::emu::SetModelIdentity(s, {254, true, true, false}); });
  Reconnect();
  struct TKeys {
    uint8_t Code, Status;
    std::vector<std::string> Lines;
  };
  const std::vector<TKeys> keys = {
      {0, 0x0B, {"ОБНОВЛЕНО КЛЮЧЕЙ: 2, ОШИБОК НЕТ", kLongFailure}},
      {255, 1, {"НЕТ СВЯЗИ", kShortFailure}},
      {254, 0x10, {"Обновление не требуется"}},
      {3, 2, {untFNTexts::FNErrorToStr(3), kLongFailure}},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.Lines[0]);
    State([&](DeviceState& s) {
      s.ejResultCode = k.Code;
      s.keysStatus = k.Status;
    });
    Click("btnOpenSession");
    std::vector<std::string> expected = {"Состояние обновления ключей:"};
    expected.insert(expected.end(), k.Lines.begin(), k.Lines.end());
    EXPECT_EQ(MemoLines(page.memResult), expected);
    EXPECT_EQ(Result(), kOk);
    if (k.Code == 0) Screenshot("fmReports_keys");
    Click("btnPrintReportWithCleaning");
  }
  // A shift already open: the refusal ends the action before the status.
  Click("btnOpenSession");
  Dev().ClearReceived();
  page.memResult->setPlainText("прежний текст");
  Click("btnOpenSession");
  EXPECT_EQ(Memo("memResult"), "");
  EXPECT_EQ(Count(0x10), 0);
  EXPECT_NE(Result(), kOk);
  NoBoxes();
}

// " %-*s: %s" at 24: short names padded, long ones pushing the colon.
TEST_F(ReportsAndFontPages, SettlementReportListsItsFourLines) {
  auto& page = Page<TfmReports>();
  Click("btnOpenSession");  // an FN document not yet confirmed
  // A time left by an earlier answer is not the document's.
  Driver().Set_Time(EncodeTime(9, 5, 7, 0));
  Click("btnFNBuildCalculationStateReport");
  EXPECT_EQ(Result(), kOk);
  // The report is an FN document itself; it counts those before it.
  const DeviceState s = Dev().State();
  const auto& last = s.fn.documents.back();
  size_t unsent = 0;
  const velkor::emu::FNDocument* first = nullptr;
  for (size_t i = 0; i + 1 < s.fn.documents.size(); ++i) {
    if (s.fn.documents[i].ticket) continue;
    ++unsent;
    if (first == nullptr) first = &s.fn.documents[i];
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Memo("memResult"),
            Join({" Номер ФД                : " + std::to_string(last.number),
                  " Фискальный признак      : " + std::to_string(last.fiscalSign),
                  " Кол-во неподтвержденных документов: " + std::to_string(unsent),
                  fmt::format(" Дата первого неподтвержденного документа: {:02}.{:02}.{}",
                              first->date[2], first->date[1], 2000 + first->date[0])}));
  Screenshot("fmReports_settlement");

  // Numbers past 2^31 read as unsigned.
  Dev().SetHandler(0xFF38, [](const std::string& c, DeviceState&) {
    return EmulatorDevice::Answer(c, 0,
                                  LeBytes(0xFFFFFFFEu, 4) + LeBytes(0x80000001u, 4) +
                                      LeBytes(0x80000000u, 4) + B({26, 6, 5}));
  });
  Click("btnFNBuildCalculationStateReport");
  EXPECT_EQ(MemoLines(page.memResult),
            (std::vector<std::string>{" Номер ФД                : 4294967294",
                                      " Фискальный признак      : 2147483649",
                                      " Кол-во неподтвержденных документов: 2147483648",
                                      " Дата первого неподтвержденного документа: 05.06.2026"}));

  // Refused: nothing written, the code shown.
  Refuse(0xFF38, 0x02);
  Click("btnFNBuildCalculationStateReport");
  EXPECT_EQ(Memo("memResult"), "");
  EXPECT_EQ(Result().left(3), "(2)");
  NoBoxes();
}

// ---------------------------------------------------------------------------
// "Шрифты"

// An SPF file: "SPF", a spare byte, the glyph count, width and height, then
// each glyph's code and rows.
struct TGlyph {
  uint8_t Code;
  std::string Rows;
};
std::string SpfFile(int Width, int Height, const std::vector<TGlyph>& Glyphs) {
  std::string f =
      "SPF" + B({0, static_cast<int>(Glyphs.size())}) + LeBytes(Width, 2) + LeBytes(Height, 2);
  for (const auto& g : Glyphs) f += static_cast<char>(g.Code) + g.Rows;
  return f;
}
std::vector<TGlyph> FixtureGlyphs() {
  std::vector<TGlyph> glyphs;
  for (int code : {0x41, 0xC0, 0x00}) {
    std::string rows;
    for (int i = 0; i < 48; ++i) rows += static_cast<char>(code ^ (i * 37));
    glyphs.push_back({static_cast<uint8_t>(code), rows});
  }
  return glyphs;
}
std::string WriteFile(const std::string& Path, const std::string& Data) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Data;
  return Path;
}
// "5A 5A …", as the driver shows a hash.
std::string Hex(const std::string& Bytes) {
  std::string out;
  for (unsigned char c : Bytes) out += fmt::format("{}{:02X}", out.empty() ? "" : " ", c);
  return out;
}

std::vector<std::string> Metrics(int Font, int Width, int Height, int Count, bool PerLine) {
  std::vector<std::string> l = {
      " Ширина печати в точках  : 576",
      " Ширина символа в точках : " + std::to_string(Width),
      " Высота символа в точках : " + std::to_string(Height),
  };
  if (Count >= 0) l.push_back(" Количество шрифтов      : " + std::to_string(Count));
  if (PerLine && Width > 0)
    l.push_back(" Символов в строке       : " + std::to_string(576 / Width));
  if (Font > 0) l.insert(l.begin(), " Номер шрифта            : " + std::to_string(Font));
  return l;
}

TEST_F(ReportsAndFontPages, FontMetricsAndTheTestPrint) {
  auto& page = Page<TfmFont>();
  EXPECT_EQ(page.seFontType->value(), 1);
  Click("btnGetFontMetrics");
  EXPECT_EQ(MemoLines(page.Memo), velprobetest::Concat({{""}, Metrics(0, 12, 24, 2, true)}));
  Screenshot("fmFont");
  Type("seFontType", "2");
  Click("btnGetFontMetrics");
  EXPECT_EQ(MemoLines(page.Memo), velprobetest::Concat({{""}, Metrics(0, 24, 48, 2, true)}));
  EXPECT_EQ(CommandsOf(0x26).back().substr(5), B({2}));

  // Every font the device counts, from the top; a font of no width has no
  // characters a line.
  State([](DeviceState& s) { s.cash.charWidth = 0; });
  Click("btnGetFontMetrics");
  EXPECT_EQ(MemoLines(page.Memo), velprobetest::Concat({{""}, Metrics(0, 0, 48, 2, true)}));
  State([](DeviceState& s) { s.cash.charWidth = 12; });
  Dev().ClearReceived();
  Click("btnGetFontsMetrics");
  const std::string separator = " " + std::string(33, '-');
  EXPECT_EQ(MemoLines(page.Memo),
            velprobetest::Concat({{"", " Количество шрифтов      : 2", separator},
                                  Metrics(1, 12, 24, -1, true),
                                  {separator},
                                  Metrics(2, 24, 48, -1, true)}));
  EXPECT_EQ(page.Memo->textCursor().position(), 0);
  EXPECT_EQ(Count(0x26), 3);
  Screenshot("fmFont_fonts");

  // No fonts: the count alone. A refused font ends the listing; a refused
  // first request leaves the memo empty.
  EmulatorDevice::Handler metrics = Normal(0x26);
  Dev().SetHandler(0x26, [metrics](const std::string& c, DeviceState& s) {
    std::string a = metrics(c, s);
    if (a.size() > 2 && a[1] == 0) a.back() = 0;
    return a;
  });
  Click("btnGetFontsMetrics");
  EXPECT_EQ(MemoLines(page.Memo), (std::vector<std::string>{"", " Количество шрифтов      : 0"}));
  Dev().SetHandler(0x26, [metrics](const std::string& c, DeviceState& s) {
    return c[5] == 2 ? EmulatorDevice::Answer(c, 0x33) : metrics(c, s);
  });
  Click("btnGetFontsMetrics");
  EXPECT_EQ(MemoLines(page.Memo),
            velprobetest::Concat(
                {{"", " Количество шрифтов      : 2", separator}, Metrics(1, 12, 24, -1, true)}));
  EXPECT_EQ(Result().left(4), "(51)");
  Refuse(0x26, 0x33);
  Click("btnGetFontsMetrics");
  EXPECT_EQ(Memo("Memo"), "");
  Click("btnGetFontMetrics");
  EXPECT_EQ(Memo("Memo"), "");
  Refuse(0x26, 0);

  // The test print: the title and sixteen code lines in the chosen font, then
  // fifteen lines fed.
  Type("seFontType", "3");
  Dev().ClearReceived();
  const size_t before = Dev().State().cash.paper.size();
  Click("btnTestPrint");
  EXPECT_EQ(Result(), kOk);
  const std::vector<std::string> lines = CommandsOf(0x2F);
  ASSERT_EQ(lines.size(), 17u);
  for (const std::string& l : lines) EXPECT_EQ(l[6], 3);
  EXPECT_EQ(lines[0].substr(7, 7), UnicodeToAnsi("Шрифт 3", 1251));
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    std::string codes;
    for (int c = i * 16; c < i * 16 + 16; ++c) codes += static_cast<char>(c);
    EXPECT_EQ(lines[i + 1].substr(7, 21), fmt::format("0x{:02X} ", i * 16) + codes);
  }
  const std::vector<std::string> feed = CommandsOf(0x29);
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(feed[0].back()), 15);
  const std::vector<std::string> paper = Dev().State().cash.paper;
  ASSERT_EQ(paper.size(), before + 17 + 15);
  EXPECT_EQ(paper[before], "Шрифт 3");
  EXPECT_EQ(paper[before + 11], "0xA0 \u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї");
  EXPECT_EQ(std::vector<std::string>(paper.end() - 15, paper.end()),
            std::vector<std::string>(15, ""));

  // Stopped by the first refused line: no feed.
  EmulatorDevice::Handler line = Normal(0x2F);
  int printed = 0;
  Dev().SetHandler(0x2F, [line, &printed](const std::string& c, DeviceState& s) {
    return ++printed == 5 ? EmulatorDevice::Answer(c, 0x6B) : line(c, s);
  });
  Dev().ClearReceived();
  Click("btnTestPrint");
  EXPECT_EQ(Count(0x2F), 5);
  EXPECT_EQ(Count(0x29), 0);
  EXPECT_EQ(Result().left(5), "(107)");
  NoBoxes();
}

TEST_F(ReportsAndFontPages, FontFilesLoadAndTheHashFollowsTheFont) {
  Page<TfmFont>();
  const std::string dir = velkor::testing::MakeTempDir("fonts") + "/Шрифты";
  const std::vector<TGlyph> glyphs = FixtureGlyphs();
  const std::string font = WriteFile(dir + "/font.spf", SpfFile(12, 24, glyphs));
  const auto received = [&] {
    std::vector<std::string> out;
    for (const auto& g : Dev().State().fonts.glyphs)
      out.push_back(fmt::format("{:02X} {}x{} ", g.code, g.width, g.height) + g.data);
    return out;
  };
  std::vector<std::string> expected;
  for (const auto& g : glyphs) expected.push_back(fmt::format("{:02X} 12x24 ", g.Code) + g.Rows);

  Click("btnReadFontHash");
  const std::string builtIn = Memo("Memo");
  EXPECT_EQ(builtIn, Hex(std::string(32, '\x5A')));

  // Typed without its extension, as a user may: the dialog adds ".spf".
  WhenModal("dlgOpen", [&](QWidget& w) {
    auto* name = w.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // Without it Qt would refuse the name with a box of its own.
    const bool suffix = static_cast<QFileDialog&>(w).defaultSuffix() == "spf";
    EXPECT_TRUE(suffix);
    name->setText(QString::fromStdString(suffix ? dir + "/font" : font));
    static_cast<QDialog&>(w).accept();
  });
  Click("btnLoadFont");
  EXPECT_EQ(Memo("Memo"), "Шрифт загружен");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(received(), expected);
  EXPECT_EQ(Driver().Get_FileName(), font);
  Screenshot("fmFont_loaded");
  Click("btnReadFontHash");
  const std::string loaded = Memo("Memo");
  EXPECT_EQ(loaded, Hex(Dev().State().fonts.Hash()));
  EXPECT_NE(loaded, builtIn);
  Click("btnResetFont");
  EXPECT_EQ(Result(), kOk);
  EXPECT_EQ(Dev().State().service.fontResets, 1);
  Click("btnReadFontHash");
  EXPECT_EQ(Memo("Memo"), builtIn);

  // Cancelled: nothing sent, the memo as it was.
  Dev().ClearReceived();
  WhenModal("dlgOpen", [](QWidget& w) { static_cast<QDialog&>(w).reject(); });
  Click("btnLoadFont");
  EXPECT_EQ(Memo("Memo"), builtIn);
  EXPECT_TRUE(Dev().Received().empty());

  // A file of another format, and a glyph the device refuses.
  struct TBad {
    const char* What;
    std::string Data;
    const char* Result;
  };
  const std::vector<TBad> bad = {
      {"no SPF", "XYZ" + SpfFile(12, 24, glyphs).substr(3), "(-8) Invalid SPF file format"},
      {"short last glyph", SpfFile(12, 24, glyphs).substr(0, 9 + 49 + 20), "(51)"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.What);
    const std::string path = WriteFile(dir + "/bad.spf", b.Data);
    WhenModal("dlgOpen", [&](QWidget& w) {
      velkor::ui::testing::ChooseFile(static_cast<QFileDialog&>(w), QString::fromStdString(path));
    });
    Click("btnLoadFont");
    EXPECT_EQ(Memo("Memo"), "Ошибка загрузки шрифта");
    EXPECT_EQ(Result().left(static_cast<int>(std::string(b.Result).size())),
              QString::fromStdString(b.Result))
        << Result().toStdString();
  }
  Screenshot("fmFont_error");

  // The small font: none in the common data folder nor beside the program.
  const std::string common = GetCommonBrenvikPath() + "Fonts/font_9.spf";
  const std::string program = ModuleName();
  EXPECT_EQ(fmuFont::SmallFontFileName(),
            program.substr(0, program.rfind('/') + 1) + "../Fonts/font_9.spf");
  ASSERT_FALSE(FileExists(fmuFont::SmallFontFileName()));
  Click("btnLoadSmallFont");
  EXPECT_EQ(Memo("Memo"), "Ошибка загрузки шрифта");
  EXPECT_EQ(Result().left(4), "(-8)");

  // Once in the common data folder, it is the one loaded; not while it is
  // another user's.
  WriteFile(common, SpfFile(12, 24, {glyphs[1]}));
  if (geteuid() == 0) {
    ASSERT_EQ(chown(common.c_str(), 65534, 65534), 0);
    EXPECT_NE(fmuFont::SmallFontFileName(), common);
    ASSERT_EQ(chown(common.c_str(), 0, 0), 0);
  }
  EXPECT_EQ(fmuFont::SmallFontFileName(), common);
  State([](DeviceState& s) { s.fonts.glyphs.clear(); });
  Click("btnLoadSmallFont");
  EXPECT_EQ(Memo("Memo"), "Шрифт загружен");
  EXPECT_EQ(received(), std::vector<std::string>{expected[1]});
  NoBoxes();
}

}  // namespace
}  // namespace reportsfontpagestest
