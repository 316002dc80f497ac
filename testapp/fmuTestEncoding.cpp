/*
 * Fills a memo with text and prints it, the text coming from the user, a file or one of three
 * generated tables. The table functions only build string lists and touch neither the page nor the
 * device, so they can be called without a page. The constructor builds the controls and routes
 * each click: the table buttons replace the memo's text, btnPrint hands the memo to PrintMemo, and
 * btnStop only raises FStop, which PrintMemo holds by reference. Changes to the memo's text come
 * back through textChanged to refresh the line count.
 */
#include "testapp/fmuTestEncoding.h"

#include <fmt/format.h>

#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untTestUtils.h"
#include "testapp/untTextPages.h"

using untPageControls::Button;
using untPageControls::Spin;
using velkor::ui::OnEvent;

namespace fmuTestEncoding {

namespace {

constexpr int kMaxText = 4096;
// The three Armenian constants belong together: 12 lines of 8 make 96 characters, so the table
// runs from 0x0530 to 0x058F, exactly the Unicode block. Changing one alone cuts the block short
// or runs past it.
constexpr char16_t kArmenianFirst = 0x0530;
constexpr int kArmenianLines = 12;
constexpr int kArmenianPerLine = 8;
constexpr int kCodePageLines = 16;
// 32 lines of 8 cover the 256 byte values once, 0 to 255.
constexpr int kEcrLines = 32;
constexpr int kEcrPerLine = 8;

}  // namespace

QStringList CodePageLines() {
  QStringList lines;
  for (int k = 0; k < kCodePageLines; ++k)
    lines << QString::fromStdString(untTestUtils::CodePageLine(k));
  return lines;
}

QStringList ArmenianLines() {
  QStringList lines;
  for (int k = 0; k < kArmenianLines; ++k) {
    // The sum is computed as int, hence the cast back. Line k = 1 starts at 0x0530 + 8 = 0x0538
    // and ends at 0x053F.
    const char16_t first = static_cast<char16_t>(kArmenianFirst + k * kArmenianPerLine);
    // The cast to int makes fmt print the code as a hexadecimal number; a char16_t is a character
    // type to it.
    QString line = QString::fromStdString(fmt::format("0x{:04X}: ", static_cast<int>(first)));
    for (int i = 0; i < kArmenianPerLine; ++i) line += QChar(static_cast<char16_t>(first + i));
    lines << line;
  }
  return lines;
}

QStringList EcrCodePageLines() {
  QStringList lines;
  for (int k = 0; k < kEcrLines; ++k) {
    // The prefix is the code of the line's first character in hexadecimal, while the references
    // after it are decimal: k = 1 gives "0x08 " followed by "&#8;" to "&#15;", and the last line,
    // "0xF8 ", ends with "&#255;".
    std::string line = fmt::format("0x{:02X} ", k * kEcrPerLine);
    for (int i = 0; i < kEcrPerLine; ++i) line += fmt::format("&#{};", k * kEcrPerLine + i);
    lines << QString::fromStdString(line);
  }
  return lines;
}

}  // namespace fmuTestEncoding

TfmTestEncoding::TfmTestEncoding(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmTestEncoding");
  setWindowTitle(ResText("Кодировки"));

  Memo = new TTextMemo(this, "Memo", fmuTestEncoding::kMaxText);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lblStrCount = new QLabel(this);
  lblStrCount->setObjectName("lblStrCount");
  seFontType = Spin(this, "seFontType", 1, 10, 1, "FontType");
  btnPrint = Button(this, "btnPrint", "Печать", "PrintStringWithFont");
  btnStop = Button(this, "btnStop", "Прервать", nullptr);
  btnStop->setEnabled(false);
  btnOpen = Button(this, "btnOpen", "Загрузить", nullptr);
  btnSave = Button(this, "btnSave", "Сохранить", nullptr);
  edtFontCodepage = Button(this, "edtFontCodepage", "Кодовая страница", nullptr);
  btnArmenianText = Button(this, "btnArmenianText", "Армянский текст", nullptr);
  edtEcrCodePage = Button(this, "edtEcrCodePage", "Кодовая страница ФР", nullptr);
  btnFont1 = Button(this, "btnFont1", "Шрифт (Font)", nullptr);

  auto* font = new QHBoxLayout;
  font->addWidget(FormLabel(this, "lblFontType", "Шрифт:", seFontType));
  font->addWidget(seFontType);
  auto* buttons = new QVBoxLayout;
  buttons->addLayout(font);
  for (QPushButton* b : {btnPrint, btnStop, btnOpen, btnSave}) buttons->addWidget(b);
  buttons->addSpacing(12);
  for (QPushButton* b : {edtFontCodepage, btnArmenianText, edtEcrCodePage, btnFont1})
    buttons->addWidget(b);
  buttons->addStretch();
  auto* count = new QHBoxLayout;
  count->addWidget(FormLabel(this, "lblCount", "Количество строк:"));
  count->addWidget(lblStrCount);
  count->addStretch();
  auto* page = new QGridLayout(this);
  page->addWidget(FormLabel(this, "lblText", "Текст:", Memo), 0, 0);
  page->addWidget(Memo, 1, 0);
  page->addLayout(buttons, 1, 1);
  page->addLayout(count, 2, 0, 1, 2);
  page->setRowStretch(1, 1);
  page->setColumnStretch(0, 1);

  // Whatever the memo held is dropped before the table goes in. The click handlers below copy this
  // lambda, since the local one is gone once the constructor returns; the copy holds only the page
  // pointer.
  auto sample = [this](QStringList (*Lines)()) {
    Memo->clear();
    Memo->SetLines(Lines());
  };
  OnEvent(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  // Stopping is only a request: the handler returns at once and PrintMemo has to notice the flag.
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { FStop = true; });
  OnEvent(btnOpen, &QPushButton::clicked, this, [this] { untTextPages::OpenMemo(this, Memo); });
  OnEvent(btnSave, &QPushButton::clicked, this, [this] { untTextPages::SaveMemo(this, Memo); });
  OnEvent(edtFontCodepage, &QPushButton::clicked, this,
          [sample] { sample(&fmuTestEncoding::CodePageLines); });
  OnEvent(btnArmenianText, &QPushButton::clicked, this,
          [sample] { sample(&fmuTestEncoding::ArmenianLines); });
  OnEvent(edtEcrCodePage, &QPushButton::clicked, this,
          [sample] { sample(&fmuTestEncoding::EcrCodePageLines); });
  OnEvent(btnFont1, &QPushButton::clicked, this, [this] { btnFont1Click(); });
  OnEvent(Memo, &QPlainTextEdit::textChanged, this, [this] { UpdateStrCount(); });
  // textChanged reports later changes only, so the label needs its first value here.
  UpdateStrCount();
}

void TfmTestEncoding::UpdatePage() {
  UpdateStrCount();
}

void TfmTestEncoding::UpdateStrCount() {
  lblStrCount->setText(QString::number(Memo->Lines().size()));
}

void TfmTestEncoding::btnPrintClick() {
  // No flag boxes here: the three ribbons, never the slip check, whatever
  // other pages set.
  untTextPages::PrintMemo(*this, Memo, btnStop, FStop, [this] {
    // Runs when PrintMemo calls it, so the font number is the one in seFontType at that moment,
    // not at the click.
    TDriver& d = Driver();
    d.Set_FontType(seFontType->value());
    d.Set_UseReceiptRibbon(VARIANT_TRUE);
    d.Set_UseJournalRibbon(VARIANT_TRUE);
    d.Set_UseSlipDocument(VARIANT_TRUE);
    d.Set_UseSlipCheck(VARIANT_FALSE);
  });
}

void TfmTestEncoding::btnFont1Click() {
  // Only how the memo shows its text: the device's font stays.
  QFontDialog dialog(Memo->font(), this);
  dialog.setObjectName("dlgFont");
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  // Leaving the dialog in another way than OK keeps the memo's present font.
  if (velkor::ui::ShowModal(dialog) == velkor::ui::mrOk) Memo->setFont(dialog.selectedFont());
}
