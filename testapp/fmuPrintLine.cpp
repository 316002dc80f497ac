/*
 * Prints a dot line in two ways that end in the same driver call, PrintLine. One handler passes
 * the typed hexadecimal text on unparsed; the other makes a row of black bytes itself, after
 * comparing the wanted length with the device's line width. Both put the number of repeats into
 * LineNumber, so that property is a count here, not a position. Only the first handler writes the
 * print flags and the byte swap setting.
 */
#include "testapp/fmuPrintLine.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <stdexcept>
#include <string>

#include "foundation/LangUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untPrintFlags.h"
#include "testapp/untTestUtils.h"

namespace printline {
namespace {

// Counted in characters of the typed text. At three characters a byte, as in the default text
// below, 4096 leaves room for 1365 whole bytes.
constexpr int kMaxLineData = 4096;
// Twelve bytes of black dots, each followed by a blank.
constexpr const char* kDefaultLineData = "FF FF FF FF FF FF FF FF FF FF FF FF ";
constexpr int kLineFont = 1;
// All eight bits set, so one such byte gives eight black dots side by side.
constexpr char kBlackDots = '\xFF';

}  // namespace
}  // namespace printline

TfmPrintLine::TfmPrintLine(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmPrintLine");
  setWindowTitle(ResText("Линия"));

  gbPrintLine = new QGroupBox(ResText("Печать произвольной линии"), this);
  gbPrintLine->setObjectName("gbPrintLine");
  edtLineData = new QLineEdit(printline::kDefaultLineData, gbPrintLine);
  edtLineData->setObjectName("edtLineData");
  edtLineData->setMaxLength(printline::kMaxLineData);
  seLineNumber = untPageControls::Spin(gbPrintLine, "seLineNumber", 1, 65535, 10);
  chbLineSwapBytes =
      untPageControls::Box(gbPrintLine, "chbLineSwapBytes", "Переворачивать байты", false);
  // Parented to the upper group, since the flags go only with the typed line. The public members
  // below point to the same boxes that FPrintFlags.Write() reads.
  FPrintFlags = PictureFlagBoxes(gbPrintLine);
  chbReceiptRibbon = FPrintFlags.ReceiptRibbon;
  chbJournalRibbon = FPrintFlags.JournalRibbon;
  chbSlipDocument = FPrintFlags.SlipDocument;
  chbDelayedPrint = FPrintFlags.DelayedPrint;
  chbSlipCheck = FPrintFlags.SlipCheck;
  btnPrintLine = FormButton(gbPrintLine, "btnPrintLine", "Печать линии");
  btnPrintLine->setToolTip("PrintLine");

  gbBlackLine = new QGroupBox(ResText("Печать черной линии"), this);
  gbBlackLine->setObjectName("gbBlackLine");
  // Any count goes to the driver as typed; the driver judges it.
  seLineCount = untPageControls::Spin(gbBlackLine, "seLineCount", 20);
  seByteCount = untPageControls::Spin(gbBlackLine, "seByteCount", 0);
  btnBlackLine = FormButton(gbBlackLine, "btnBlackLine", "Печать линии");
  btnBlackLine->setToolTip("PrintLine");

  auto* line = new QGridLayout(gbPrintLine);
  line->addWidget(FormLabel(gbPrintLine, "lblLineData", "Данные, Hex:", edtLineData), 0, 0);
  line->addWidget(edtLineData, 0, 1, 1, 3);
  line->addWidget(FormLabel(gbPrintLine, "lblLineNumber", "Количество, 0..65535:", seLineNumber), 1,
                  0);
  line->addWidget(seLineNumber, 1, 1);
  line->addWidget(chbLineSwapBytes, 2, 0, 1, 2);
  line->addWidget(chbReceiptRibbon, 3, 0);
  line->addWidget(chbJournalRibbon, 4, 0);
  line->addWidget(chbSlipDocument, 5, 0);
  line->addWidget(chbDelayedPrint, 3, 1);
  line->addWidget(chbSlipCheck, 4, 1);
  line->addWidget(btnPrintLine, 5, 3, Qt::AlignRight);
  line->setColumnStretch(2, 1);
  auto* black = new QGridLayout(gbBlackLine);
  black->addWidget(FormLabel(gbBlackLine, "lblLineCount", "Количество линий:", seLineCount), 0, 0);
  black->addWidget(seLineCount, 0, 1);
  black->addWidget(FormLabel(gbBlackLine, "lblByteCount", "Длина линии, байт:", seByteCount), 1, 0);
  black->addWidget(seByteCount, 1, 1);
  black->addWidget(btnBlackLine, 1, 3, Qt::AlignRight);
  // The empty column 2 takes the spare width and pushes the button in column 3 to the right edge,
  // as in the upper group.
  black->setColumnStretch(2, 1);
  auto* page = new QVBoxLayout(this);
  page->addWidget(gbPrintLine);
  page->addWidget(gbBlackLine);
  page->addStretch();

  using velkor::ui::OnEvent;
  OnEvent(btnPrintLine, &QPushButton::clicked, this, [this] { btnPrintLineClick(); });
  OnEvent(btnBlackLine, &QPushButton::clicked, this, [this] { btnBlackLineClick(); });
}

void TfmPrintLine::btnPrintLineClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  FPrintFlags.Write();
  d.Set_LineDataHex(edtLineData->text().toStdString());
  d.Set_LineNumber(seLineNumber->value());
  d.Set_LineSwapBytes(chbLineSwapBytes->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  d.PrintLine();
}

void TfmPrintLine::btnBlackLineClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // Must come before GetFontMetrics, which takes no argument and so can learn the font only from
  // this property.
  d.Set_FontType(printline::kLineFont);
  int width = d.MaxLineWidth();
  // Zero means no width was obtained this way, so it is worked out from the font metrics instead.
  // PrintWidth is in dots, eight to a byte, and the division drops a partial byte: 576 and 580
  // dots both give 72.
  if (width == 0) {
    Check(d.GetFontMetrics());
    width = d.Get_PrintWidth() / 8;
  }
  // A negative length is no line either: refused alike, nothing printed.
  const int bytes = seByteCount->value();
  // The width itself and zero both pass: with a width of 72, 72 bytes are accepted and 73 refused.
  // The test has to stay ahead of the cast below, where a negative count would turn into a huge
  // size_t. Throwing here also leaves LineData and LineNumber untouched.
  if (bytes > width || bytes < 0) throw std::runtime_error(GetRes("Неверная длина линии"));
  // The string is built from a count and a fill character: 3 gives three FF bytes, 24 dots, and 0
  // gives an empty string.
  d.Set_LineData(untTestUtils::BytesToLineData(
      std::string(static_cast<size_t>(bytes), printline::kBlackDots)));
  d.Set_LineNumber(seLineCount->value());
  d.PrintLine();
}
