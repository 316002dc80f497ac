/*
 * Shows metrics of the device's fonts, prints a sample of one font, loads or resets a font and
 * reads its hash. Each handler sets the driver's input properties, runs one or more driver
 * commands and then reads the answer from the same driver object, so a getter must follow the
 * command that fills it. The helpers in the namespace format that answer for the memo and are
 * shared by the report on one font and the report on all. Both load buttons meet in LoadFont and
 * differ only in where the file name comes from.
 */
#include "testapp/fmuFont.h"

#include <fmt/format.h>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

#include "foundation/DriverTypes.h"
#include "foundation/FilePlace.h"
#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/VersionInfo.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "testapp/MemoReport.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fmuFont {
namespace {

constexpr int kNameWidth = 24;
constexpr int kSeparatorLength = 33;
constexpr int kCodeLines = 16;
constexpr int kFeedLines = 15;
constexpr const char* kSmallFont = "Fonts/font_9.spf";

void Metric(TMemoReport& Memo, const char* Name, int Value) {
  Memo.AddPair(Name, std::to_string(Value), kNameWidth);
}

// The metrics of the font the driver answered for, the count left out.
void FontMetrics(TMemoReport& Memo, TDriver& D) {
  const int charWidth = D.Get_CharWidth();
  Metric(Memo, "Ширина печати в точках", D.Get_PrintWidth());
  Metric(Memo, "Ширина символа в точках", charWidth);
  Metric(Memo, "Высота символа в точках", D.Get_CharHeight());
}

void CharsPerLine(TMemoReport& Memo, TDriver& D) {
  const int charWidth = D.Get_CharWidth();
  // The test keeps a zero width from being divided by; the line is then left out. The division
  // drops the remainder: a print width of 580 dots and a character width of 12 give 48 characters.
  if (charWidth > 0) Metric(Memo, "Символов в строке", D.Get_PrintWidth() / charWidth);
}

}  // namespace

std::string SmallFontFileName() {
  // The common data folder wins, as for every file kept beside the program,
  // when no other user could have put the file there.
  const std::string common = GetCommonBrenvikPath() + kSmallFont;
  if (SettingsFileTrusted(common)) return common;
  const std::string program = ModuleName();
  // Adding 1 keeps the slash: for a program at /opt/app/bin/test the result is
  // /opt/app/bin/../Fonts/font_9.spf. If the name has no slash, rfind gives npos, the sum wraps to
  // 0 and the path becomes relative to the current directory.
  return program.substr(0, program.rfind('/') + 1) + "../" + kSmallFont;
}

}  // namespace fmuFont

TfmFont::TfmFont(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmFont");
  setWindowTitle(ResText("Шрифты"));

  seFontType = new QSpinBox(this);
  seFontType->setObjectName("seFontType");
  // A QSpinBox is limited to 0 to 99 by default; the wide range lets any font number be sent, and
  // it is the driver that answers for one that does not exist.
  seFontType->setRange(INT_MIN, INT_MAX);
  seFontType->setValue(1);
  Memo = NewReportMemo(this, false);
  btnGetFontMetrics = FormButton(this, "btnGetFontMetrics", "Параметры шрифта");
  btnGetFontsMetrics = FormButton(this, "btnGetFontsMetrics", "Параметры шрифтов");
  btnLoadFont = FormButton(this, "btnLoadFont", "Загрузить шрифт...*");
  btnTestPrint = FormButton(this, "btnTestPrint", "Пробная печать");
  btnReadFontHash = FormButton(this, "btnReadFontHash", "Прочитать хэш шрифта");
  btnResetFont = FormButton(this, "btnResetFont", "Сбросить шрифт");
  btnLoadSmallFont = FormButton(this, "btnLoadSmallFont", "Загрузить мелкий шрифт");
  lbl1 = FormLabel(this, "lbl1", "* Пользовательский шрифт имеет номер 9");

  auto* font = new QHBoxLayout;
  font->addWidget(FormLabel(this, "lblFontType", "Номер шрифта:", seFontType));
  font->addWidget(seFontType);
  font->addStretch();
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnGetFontMetrics, btnGetFontsMetrics, btnTestPrint, btnLoadFont,
                         btnLoadSmallFont, btnReadFontHash, btnResetFont})
    buttons->addWidget(b);
  buttons->addStretch();
  auto* body = new QHBoxLayout;
  body->addWidget(Memo, 1);
  body->addLayout(buttons);
  auto* page = new QVBoxLayout(this);
  page->addLayout(font);
  page->addLayout(body, 1);
  page->addWidget(lbl1);

  velkor::ui::OnEvent(btnGetFontMetrics, &QPushButton::clicked, this,
                      [this] { btnGetFontMetricsClick(); });
  velkor::ui::OnEvent(btnGetFontsMetrics, &QPushButton::clicked, this,
                      [this] { btnGetFontsMetricsClick(); });
  velkor::ui::OnEvent(btnLoadFont, &QPushButton::clicked, this, [this] { btnLoadFontClick(); });
  velkor::ui::OnEvent(btnTestPrint, &QPushButton::clicked, this, [this] { btnTestPrintClick(); });
  velkor::ui::OnEvent(btnReadFontHash, &QPushButton::clicked, this,
                      [this] { btnReadFontHashClick(); });
  velkor::ui::OnEvent(btnResetFont, &QPushButton::clicked, this, [this] { btnResetFontClick(); });
  velkor::ui::OnEvent(btnLoadSmallFont, &QPushButton::clicked, this,
                      [this] { btnLoadSmallFontClick(); });
}

void TfmFont::btnGetFontMetricsClick() {
  TButtonsOff off(*this);
  Memo->clear();
  TDriver& d = Driver();
  // The font number is an input of GetFontMetrics, so it is set first; the getters used by the
  // helpers below then describe this font.
  d.Set_FontType(seFontType->value());
  Check(d.GetFontMetrics());
  TMemoReport memo(Memo);
  memo.AddRaw("");
  fmuFont::FontMetrics(memo, d);
  fmuFont::Metric(memo, "Количество шрифтов", d.Get_FontCount());
  fmuFont::CharsPerLine(memo, d);
}

void TfmFont::btnGetFontsMetricsClick() {
  TButtonsOff off(*this);
  Memo->clear();
  TDriver& d = Driver();
  // This first request serves to learn the number of fonts. The loop then asks for font 1 again,
  // so with three fonts the requests go out for 1, 1, 2 and 3.
  d.Set_FontType(1);
  Check(d.GetFontMetrics());
  // Written once, on every way out, from its first line.
  TMemoReport memo(Memo);
  memo.CaretToStart();
  memo.AddRaw("");
  const int count = d.Get_FontCount();
  fmuFont::Metric(memo, "Количество шрифтов", count);
  for (int f = 1; f <= count; ++f) {
    d.Set_FontType(f);
    // A failing font ends the list without an error, and the fonts already written stay in the
    // report. The test comes before the separator, so no empty section is left behind.
    if (d.GetFontMetrics() != 0) break;
    memo.AddSeparator(fmuFont::kSeparatorLength);
    fmuFont::Metric(memo, "Номер шрифта", f);
    fmuFont::FontMetrics(memo, d);
    fmuFont::CharsPerLine(memo, d);
  }
}

void TfmFont::btnTestPrintClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_FontType(seFontType->value());
  // The number is read back from the driver, so the heading shows the font that the driver holds
  // for this print.
  d.Set_StringForPrinting(fmt::format("{} {}", "Шрифт", d.Get_FontType()));
  Check(d.PrintStringWithFont());
  // The font type set above is not set again, so the heading and the sixteen sample lines,
  // numbered 0 to 15, rely on the driver keeping it between prints.
  for (int i = 0; i < fmuFont::kCodeLines; ++i) {
    d.Set_StringForPrinting(untTestUtils::CodePageLine(i));
    Check(d.PrintStringWithFont());
  }
  d.Set_StringQuantity(fmuFont::kFeedLines);
  Check(d.FeedDocument());
}

void TfmFont::btnLoadFontClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "dlgOpen";
  request.DefaultExt = ".spf";
  // A cancelled dialog returns before LoadFont, so the memo keeps what it showed.
  if (!velkor::ui::RunFileDialog(request)) return;
  LoadFont(request.FileName.toStdString());
}

void TfmFont::btnLoadSmallFontClick() {
  LoadFont(fmuFont::SmallFontFileName());
}

void TfmFont::LoadFont(const std::string& FileName) {
  TButtonsOff off(*this);
  Memo->setPlainText(ResText("Загрузка шрифта..."));
  // Drawn before the load, which takes a command a glyph; no input is taken
  // meanwhile.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Whatever goes wrong replaces the loading text, so the memo does not go on claiming that a load
  // is running. The exception is thrown on so that the error still reaches the caller.
  try {
    TDriver& d = Driver();
    d.Set_FileName(FileName);
    Check(d.LoadFont());
  } catch (...) {
    Memo->setPlainText(ResText("Ошибка загрузки шрифта"));
    throw;
  }
  Memo->setPlainText(ResText("Шрифт загружен"));
}

void TfmFont::btnReadFontHashClick() {
  TButtonsOff off(*this);
  // Clearing first means that a failed read does not leave an earlier hash on the page.
  Memo->clear();
  TDriver& d = Driver();
  Check(d.ReadFontHash());
  Memo->setPlainText(QString::fromStdString(d.Get_FontHashHex()));
}

void TfmFont::btnResetFontClick() {
  TButtonsOff off(*this);
  Check(Driver().ResetFont());
}
