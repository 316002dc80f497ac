/*
 * Prints a single line in four ways and a whole memo line by line, using the check boxes and the
 * font number on the page. A single-line button first writes the flags to the driver, then the
 * text, and then calls the print method, which takes its input from those properties. The memo
 * goes through the shared routine in untTextPages, which gets a callback for the flags and font as
 * well as the stop button and FStop. Two kinds of flag set exist because the bold line, the font
 * line and the memo leave out the slip check flag.
 */
#include "testapp/fmuPrintText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/ui/Fonts.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untTextPages.h"

using untPageControls::Box;
using untPageControls::Button;
using untPageControls::Group;
using untPageControls::Spin;
using velkor::ui::OnEvent;

namespace fmuPrintText {

// The same limit is given to the single line and to the memo.
constexpr int kMaxText = 4096;

// The first eight lines of a poem in the public domain.
constexpr const char* kDefaultText =
    "Однажды, в студеную зимнюю пору\n"
    "Я из лесу вышел; был сильный мороз.\n"
    "Гляжу, поднимается медленно в гору\n"
    "Лошадка, везущая хворосту воз.\n"
    "И, шествуя важно, в спокойствии чинном,\n"
    "Лошадку ведет под уздцы мужичок\n"
    "В больших сапогах, в полушубке овчинном,\n"
    "В больших рукавицах... а сам с ноготок!";

}  // namespace fmuPrintText

TfmPrintText::TfmPrintText(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmPrintText");
  setWindowTitle(ResText("Текст"));

  gbPrintStrings = Group(this, "gbPrintStrings", "Печать строк");
  edtStringForPrinting = untPageControls::Edit(gbPrintStrings, "edtStringForPrinting",
                                               fmuPrintText::kMaxText, "StringForPrinting");
  edtStringForPrinting->setText(ResText("Строка для печати"));
  seFontType = Spin(gbPrintStrings, "seFontType", 1, 255, 1, "FontType");
  chbUseReceiptRibbon =
      Box(gbPrintStrings, "chbUseReceiptRibbon", "Чековая лента", true, "UseReceiptRibbon");
  chbUseJournalRibbon =
      Box(gbPrintStrings, "chbUseJournalRibbon", "Контрольная лента", true, "UseJournalRibbon");
  chbUseSlipDocument = Box(gbPrintStrings, "chbUseSlipDocument", "ПД", true, "UseSlipDocument");
  chkUseSlipCheck = Box(gbPrintStrings, "chkUseSlipCheck", "Слип-чек", false, "UseSlipCheck");
  chbCarryStrings =
      Box(gbPrintStrings, "chbCarryStrings", "Переносить строки", false, "CarryStrings");
  chbDelayedPrint =
      Box(gbPrintStrings, "chbDelayedPrint", "Отложенная печать", false, "DelayedPrint");
  btnPrintString = Button(gbPrintStrings, "btnPrintString", "Печать строки", "PrintString");
  // The "c" of this caption is Latin.
  btnPrintStringWithWrap = Button(gbPrintStrings, "btnPrintStringWithWrap",
                                  "Печать строки c переносом", "PrintStringWithWrap");
  btnPrintWideString =
      Button(gbPrintStrings, "btnPrintWideString", "Печать жирной строки", "PrintWideString");
  btnPrintStringWithFont = Button(gbPrintStrings, "btnPrintStringWithFont", "Печать строки шрифтом",
                                  "PrintStringWithFont");

  auto* strings = new QGridLayout(gbPrintStrings);
  strings->addWidget(
      FormLabel(gbPrintStrings, "lblStringForPrinting", "Строка:", edtStringForPrinting), 0, 0);
  strings->addWidget(edtStringForPrinting, 0, 1, 1, 3);
  strings->addWidget(FormLabel(gbPrintStrings, "lblFontType", "Шрифт:", seFontType), 1, 0);
  strings->addWidget(seFontType, 1, 1);
  strings->addWidget(chbUseReceiptRibbon, 2, 1, Qt::AlignLeft);
  strings->addWidget(chbUseJournalRibbon, 3, 1, Qt::AlignLeft);
  strings->addWidget(chbUseSlipDocument, 4, 1, Qt::AlignLeft);
  strings->addWidget(chkUseSlipCheck, 2, 2, Qt::AlignLeft);
  strings->addWidget(chbCarryStrings, 3, 2, Qt::AlignLeft);
  strings->addWidget(chbDelayedPrint, 4, 2, Qt::AlignLeft);
  strings->addWidget(btnPrintString, 1, 3);
  strings->addWidget(btnPrintStringWithWrap, 2, 3);
  strings->addWidget(btnPrintWideString, 3, 3);
  strings->addWidget(btnPrintStringWithFont, 4, 3);
  strings->setColumnStretch(2, 1);

  gbPrintText = Group(this, "gbPrintText", "Печать текста");
  Memo = new TTextMemo(gbPrintText, "Memo", fmuPrintText::kMaxText);
  Memo->setFont(velkor::ui::ReportFont());
  // Without wrapping, a row on the screen is a line of the text, so what is seen agrees with the
  // line count below. Long lines are reached with the horizontal scroll bar.
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The text is set before textChanged is connected, so this change does not reach UpdateStrCount;
  // the constructor calls it at the end instead.
  Memo->setPlainText(fmuPrintText::kDefaultText);
  lblStrCount = new QLabel(gbPrintText);
  lblStrCount->setObjectName("lblStrCount");
  btnPrint = Button(gbPrintText, "btnPrint", "Печать", "PrintStringWithFont");
  btnStop = Button(gbPrintText, "btnStop", "Прервать", nullptr);
  // Off until a memo is being printed. EnableButtons keeps it off whenever the page's other
  // buttons are turned back on.
  btnStop->setEnabled(false);
  btnOpen = Button(gbPrintText, "btnOpen", "Открыть файл", nullptr);
  btnSave = Button(gbPrintText, "btnSave", "Сохранить в файл", nullptr);

  auto* count = new QHBoxLayout;
  count->addWidget(FormLabel(gbPrintText, "lblCount", "Количество строк:"));
  count->addWidget(lblStrCount);
  count->addStretch();
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnPrint, btnStop, btnOpen, btnSave}) buttons->addWidget(b);
  buttons->addStretch();
  auto* text = new QGridLayout(gbPrintText);
  text->addWidget(Memo, 0, 0);
  text->addLayout(buttons, 0, 1);
  text->addLayout(count, 1, 0, 1, 2);
  text->setRowStretch(0, 1);

  auto* page = new QVBoxLayout(this);
  page->addWidget(gbPrintStrings);
  page->addWidget(gbPrintText, 1);

  // The two plain ways of printing take all six flags. The method is passed as a member pointer,
  // so one PrintLine serves three buttons.
  OnEvent(btnPrintString, &QPushButton::clicked, this,
          [this] { PrintLine(AllFlags(), &TDriver::PrintString); });
  OnEvent(btnPrintStringWithWrap, &QPushButton::clicked, this,
          [this] { PrintLine(AllFlags(), &TDriver::PrintStringWithWrap); });
  // The bold line uses the five-flag set, so the slip check box on the page has no effect on it.
  OnEvent(btnPrintWideString, &QPushButton::clicked, this,
          [this] { PrintLine(FiveFlags(), &TDriver::PrintWideString); });
  OnEvent(btnPrintStringWithFont, &QPushButton::clicked, this,
          [this] { btnPrintStringWithFontClick(); });
  OnEvent(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  // The click only raises the flag; the printing routine ends by itself when it sees it. For the
  // click to be delivered during printing, that routine has to process window messages.
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { FStop = true; });
  OnEvent(btnOpen, &QPushButton::clicked, this, [this] { untTextPages::OpenMemo(this, Memo); });
  OnEvent(btnSave, &QPushButton::clicked, this, [this] { untTextPages::SaveMemo(this, Memo); });
  OnEvent(Memo, &QPlainTextEdit::textChanged, this, [this] { UpdateStrCount(); });
  // Gives the label its first value, for the default text of eight lines.
  UpdateStrCount();
}

void TfmPrintText::UpdatePage() {
  UpdateStrCount();
}

// Turning the page off needs no special case, since the base class disables the stop button with
// the rest. Turning it on does: the base class would leave the stop button enabled with nothing to
// stop, so it is disabled afterwards.
void TfmPrintText::EnableButtons(bool Value) {
  TPage::EnableButtons(Value);
  if (Value) btnStop->setEnabled(false);
}

void TfmPrintText::UpdateStrCount() {
  // Uses the memo's own split into lines, so the number follows its rule for empty text and a
  // trailing line break.
  lblStrCount->setText(QString::number(Memo->Lines().size()));
}

TPrintFlags TfmPrintText::AllFlags() const {
  // The order must match the members of TPrintFlags. The set holds pointers to the check boxes
  // rather than their states, so it can be built before the boxes are read.
  return {chbUseReceiptRibbon, chbUseJournalRibbon, chbUseSlipDocument,
          chbCarryStrings,     chbDelayedPrint,     chkUseSlipCheck};
}

TPrintFlags TfmPrintText::FiveFlags() const {
  TPrintFlags flags = AllFlags();
  // A null pointer takes the flag out of the set. This differs from an unticked box, which would
  // still stand for a value.
  flags.SlipCheck = nullptr;
  return flags;
}

// The font number on the page is not sent here, so these three ways of printing leave the driver's
// FontType as it was. The text is sent as UTF-8.
void TfmPrintText::PrintLine(const TPrintFlags& Flags, int (TDriver::*Member)()) {
  // Covers the whole call, including an exception from the driver, because the buttons come back
  // when the object is destroyed.
  TButtonsOff off(*this);
  TDriver& d = Driver();
  Flags.Write();
  d.Set_StringForPrinting(edtStringForPrinting->text().toStdString());
  (d.*Member)();
}

void TfmPrintText::btnPrintStringWithFontClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  FiveFlags().Write();
  d.Set_StringForPrinting(edtStringForPrinting->text().toStdString());
  // The font is set before the print call, which takes no arguments and has to find it in the
  // driver's property.
  d.Set_FontType(seFontType->value());
  d.PrintStringWithFont();
}

void TfmPrintText::btnPrintClick() {
  // The flags and the font are read from the controls when the callback runs, not when the button
  // is clicked. FStop is the same member that the stop button sets, so the click and the printing
  // share one flag.
  untTextPages::PrintMemo(*this, Memo, btnStop, FStop, [this] {
    FiveFlags().Write();
    Driver().Set_FontType(seFontType->value());
  });
}
