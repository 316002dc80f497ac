/*
 * Prints the typed barcode in one of three ways, each behind its own button. The line and picture
 * ways share the step that copies the page's inputs into driver properties, while the EAN-13 way
 * sends the data alone. Properties must be set before the print command, since the command itself
 * takes no arguments. Each way may add a line of the full printing width and then ends in the
 * common cut step. Initialize fills the alignment list, so it has to run before a drawn barcode is
 * printed.
 */
#include "testapp/fmuPrintBarcode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/untBarcodeSteps.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace printbarcode {
namespace {

constexpr int kMaxBarcodeLength = 4096;
// Upper bound for both the barcode height and the first line number.
constexpr int kMaxLine = 1199;
constexpr int kPauseMs = 100;

// The position in this array is what the driver receives as the barcode type, so the order must
// match the number each caption begins with: "7. ITF14" stands at index 7 and is sent as 7. A new
// entry belongs at the end.
const char* const kBarcodeTypes[] = {
    "0. Code128A (только линии)",
    "1. Code128B (только линии)",
    "2. Code128C (только линии)",
    "3. QR Code (только графика)",
    "4. Code128 auto",
    "5. Code39",
    "6. Code93",
    "7. ITF14",
    "8. UPCA",
    "9. UPCE",
    "10. PDF417 (только графика)",
    "11. AZTEC (только графика)",
    "12. ITF 2 of 5 Interleaved",
};
// One entry a line: centre, left, right (the values baCenter, baLeft, baRight).
const char* const kAlignments = "По центру\r\nВлево\r\nВправо";
// Sent by position as well: 0 prints no text, 1 puts it below, 2 above, and 3 both below and
// above.
const char* const kTextPlaces[] = {"не печатать", "под штрихкодом", "над штрихкодом",
                                   "под и над штрихкодом"};

QComboBox* ComboBox(QWidget* Parent, const char* Name) {
  auto* c = new QComboBox(Parent);
  c->setObjectName(Name);
  return c;
}

VARIANT_BOOL Flag(const QCheckBox* Box) {
  return Box->isChecked() ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace
}  // namespace printbarcode

TfmPrintBarcode::TfmPrintBarcode(QWidget* Parent) : TPage(Parent) {
  using velkor::ui::OnEvent;
  setObjectName("fmPrintBarcode");
  setWindowTitle(ResText("Штрихкод"));
  edtBarcode = new QLineEdit("12345678901234567890", this);
  edtBarcode->setObjectName("edtBarcode");
  edtBarcode->setMaxLength(printbarcode::kMaxBarcodeLength);
  cbBarcodeType = printbarcode::ComboBox(this, "cbBarcodeType");
  for (const char* t : printbarcode::kBarcodeTypes) cbBarcodeType->addItem(ResText(t));
  seBarWidth = untPageControls::Spin(this, "seBarWidth", 2);
  cbBarcodeAlignment = printbarcode::ComboBox(this, "cbBarcodeAlignment");
  cbPrintBarcodeText = printbarcode::ComboBox(this, "cbPrintBarcodeText");
  for (const char* t : printbarcode::kTextPlaces) cbPrintBarcodeText->addItem(ResText(t));
  cbPrintBarcodeText->setCurrentIndex(0);
  seLineNumber = untPageControls::Spin(this, "seLineNumber", 0, printbarcode::kMaxLine, 100);
  seFirstLineNumber =
      untPageControls::Spin(this, "seFirstLineNumber", 0, printbarcode::kMaxLine, 1);
  chbCutPaper = untPageControls::Box(this, "chbCutPaper", "Выполнять отрезку", true);
  chbPrintMaxWidth =
      untPageControls::Box(this, "chbPrintMaxWidth", "Печатать максимальную ширину", false);
  chbLineSwapBytes = untPageControls::Box(this, "chbLineSwapBytes", "Переворачивать байты", false);
  btnPrintBarcodeLine = FormButton(this, "btnPrintBarcodeLine", "Печать штрихкода линией");
  btnPrintBarcodeGraph = FormButton(this, "btnPrintBarcodeGraph", "Печать штрихкода графикой");
  btnPrintBarcodeEAN13 = FormButton(this, "btnPrintBarcodeEAN13", "Печать штрихкода (EAN13)");

  auto* grid = new QGridLayout;
  int row = 0;
  // Puts a label and its control on one grid row and moves on to the next. The row is captured by
  // reference and raised only when the control is placed, so both land on the same row.
  auto add = [&](const char* Name, const char* Caption, QWidget* Control) {
    grid->addWidget(FormLabel(this, Name, Caption, Control), row, 0);
    grid->addWidget(Control, row++, 1);
  };
  add("lblBarcode", "Данные штрихкода:", edtBarcode);
  add("lblBarcodeType", "Тип штрихкода:", cbBarcodeType);
  add("lblBarWidth", "Ширина штриха, точек:", seBarWidth);
  add("lblBarcodeAlignment", "Выравнивание:", cbBarcodeAlignment);
  add("lblPrintBarcodeText", "Печать текста:", cbPrintBarcodeText);
  add("lblLineNumber", "Высота штрихкода, точек:", seLineNumber);
  add("lblFirstLineNumber", "Номер первой линии:", seFirstLineNumber);
  // The seven labelled controls took rows 0 to 6, so the check boxes go on rows 7, 8 and 9, each
  // across both columns.
  for (QCheckBox* c : {chbCutPaper, chbPrintMaxWidth, chbLineSwapBytes})
    grid->addWidget(c, row++, 0, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnPrintBarcodeLine, btnPrintBarcodeGraph, btnPrintBarcodeEAN13})
    buttons->addWidget(b);
  buttons->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(grid, 1);
  top->addLayout(buttons);
  auto* page = new QVBoxLayout(this);
  page->addLayout(top);
  page->addStretch();

  OnEvent(btnPrintBarcodeLine, &QPushButton::clicked, this, [this] { btnPrintBarcodeLineClick(); });
  OnEvent(btnPrintBarcodeGraph, &QPushButton::clicked, this,
          [this] { btnPrintBarcodeGraphClick(); });
  OnEvent(btnPrintBarcodeEAN13, &QPushButton::clicked, this,
          [this] { btnPrintBarcodeEAN13Click(); });
}

// Resets the two lists to their first entries. The alignment list is cleared before it is filled,
// so a second call does not double its entries; until the first call it is empty and its index is
// -1.
void TfmPrintBarcode::Initialize() {
  cbBarcodeType->setCurrentIndex(0);
  cbBarcodeAlignment->clear();
  // Splitting at the line breaks gives three captions. Each is turned back into UTF-8 because
  // ResText is given a plain character pointer; the temporary bytes live until the addItem
  // statement ends.
  for (const QString& a :
       QString::fromUtf8(printbarcode::kAlignments).split(QStringLiteral("\r\n")))
    cbBarcodeAlignment->addItem(ResText(a.toUtf8().constData()));
  cbBarcodeAlignment->setCurrentIndex(0);
}

// Copies the inputs that the line and picture ways have in common. The lists are sent by index and
// not by caption. The height is left to the callers, which set it themselves.
void TfmPrintBarcode::SetBarcodeProperties() {
  TDriver& d = Driver();
  d.Set_BarCode(edtBarcode->text().toStdString());
  d.Set_BarcodeType(cbBarcodeType->currentIndex());
  d.Set_BarWidth(seBarWidth->value());
  // The cast relies on the list having the order of the enumeration: the second entry, index 1,
  // becomes baLeft.
  d.Set_BarcodeAlignment(static_cast<TBarcodeAlignment>(cbBarcodeAlignment->currentIndex()));
  d.Set_PrintBarcodeText(cbPrintBarcodeText->currentIndex());
}

// Returns before the first wait when no cut is wanted, so neither pause is spent then. Otherwise
// there is a pause of 100 ms before the cut and another after it.
void TfmPrintBarcode::CutPaper() {
  if (!chbCutPaper->isChecked()) return;
  WaitProcessingEvents(printbarcode::kPauseMs);
  untBarcodeSteps::CutPaper();
  WaitProcessingEvents(printbarcode::kPauseMs);
}

void TfmPrintBarcode::btnPrintBarcodeLineClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_UseReceiptRibbon(VARIANT_TRUE);
  // LineNumber carries the height of the barcode in dots here, not a position on the paper.
  d.Set_LineNumber(seLineNumber->value());
  SetBarcodeProperties();
  d.Set_LineSwapBytes(printbarcode::Flag(chbLineSwapBytes));
  Check(d.PrintBarcodeLine());
  // With both boxes ticked, this pause and the one that opens CutPaper add up to 200 ms between
  // the wide line and the cut.
  if (chbPrintMaxWidth->isChecked()) {
    untBarcodeSteps::PrintMaxWidthLine();
    WaitProcessingEvents(printbarcode::kPauseMs);
  }
  CutPaper();
}

// Unlike the line way, this one also sends the first line number and leaves the byte swapping box
// unread.
void TfmPrintBarcode::btnPrintBarcodeGraphClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_UseReceiptRibbon(VARIANT_TRUE);
  d.Set_LineNumber(seLineNumber->value());
  d.Set_FirstLineNumber(seFirstLineNumber->value());
  SetBarcodeProperties();
  Check(d.PrintBarcodeGraph());
  // No pause is made here; the one before the cut comes from CutPaper, and only if a cut is
  // chosen.
  if (chbPrintMaxWidth->isChecked()) untBarcodeSteps::PrintMaxWidthGraphics();
  CutPaper();
}

// Only the barcode data is taken from the page. The type, bar width, alignment, text and height
// boxes are not read on this way.
void TfmPrintBarcode::btnPrintBarcodeEAN13Click() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_BarCode(edtBarcode->text().toStdString());
  Check(d.PrintBarCode());
  if (chbPrintMaxWidth->isChecked()) {
    untBarcodeSteps::PrintMaxWidthLine();
    WaitProcessingEvents(printbarcode::kPauseMs);
  }
  CutPaper();
}
