/*
 * Has the printer draw barcodes by its own command, either the one typed on the page or a fixed
 * series of samples. Both buttons first write the common size and text settings to the driver,
 * then set type and data before each barcode command, and end in the same finishing step. Two
 * constant tables feed the page: one fills the type list, the other supplies the samples.
 * Initialize must have filled the type list before a single barcode is printed.
 */
#include "testapp/fmuPrintBarcodePrinter.h"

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
namespace printerbarcode {
namespace {

using TBarcode = TfmPrintBarcodePrinter::TBarcode;
using TBarcodeParams = TfmPrintBarcodePrinter::TBarcodeParams;

constexpr int kMaxLine = 1199;
constexpr int kPauseMs = 100;
const char* const kSeparator = "-----------------------------------";

// The codes have gaps, so a position in this table is not always the code: "PDF417" stands at
// index 9 with code 10, and "CODE32" at index 17 with code 20. That is why each list item carries
// its code as data.
const TBarcode kBarcodes[] = {
    {0, "UPC-A"},
    {1, "UPC-E"},
    {2, "EAN13 (JAN)"},
    {3, "EAN8 (JAN)"},
    {4, "CODE39"},
    {5, "ITF"},
    {6, "CODABAR"},
    {7, "CODE93"},
    {8, "CODE128"},
    {10, "PDF417"},
    {11, "GS1 Omnidirectional"},
    {12, "GS1 Truncated"},
    {13, "GS1 Limited"},
    {14, "GS1 Expanded"},
    {15, "GS1 Stacked"},
    {16, "GS1 Stacked Omnidirectional"},
    {17, "GS1 Expanded Stacked"},
    {20, "CODE32"},
};

// Samples are printed in this order, and each code is given outright instead of being looked up in
// the table above. The data has to suit its type: EAN13 gets 12 digits and EAN8 gets 7, one short
// of the full symbol because the last digit is a check digit, and the CODABAR sample is framed by
// the start and stop letters A and D.
const TBarcodeParams kSamples[] = {
    {"UPC-A: ", "123456789012", 0},
    {"UPC-E: ", "123456789012", 1},
    {"EAN13: ", "123456789012", 2},
    {"EAN8: ", "1234567", 3},
    {"CODE39: ", "123456789012", 4},
    {"ITF25: ", "123456789012", 5},
    {"CODABAR: ", "A123456789012D", 6},
    {"CODE93: ", "123456789012", 7},
    {"CODE128: ", "123456789012", 8},
    {"PDF417: ", "123456789012", 10},
    {"GS1 DataBar Omnidirectional: ", "1234567890123", 11},
    {"GS1 DataBar Truncated: ", "1234567890123", 12},
    {"GS1 DataBar Limited: ", "1234567890123", 13},
    {"GS1 DataBar Expanded: ", "123456789012", 14},
    {"GS1 DataBar Stacked: ", "1234567890123", 15},
    {"GS1 DataBar Stacked Omnidirectional: ", "1234567890123", 16},
    {"GS1 DataBar Expanded Stacked: ", "123456789012", 17},
};

}  // namespace
}  // namespace printerbarcode

TfmPrintBarcodePrinter::TfmPrintBarcodePrinter(QWidget* Parent) : TPage(Parent) {
  using velkor::ui::OnEvent;
  setObjectName("fmPrintBarcodePrinter");
  setWindowTitle(ResText("Штрихкод 2"));
  edtBarcode = new QLineEdit("12345678901234567890", this);
  edtBarcode->setObjectName("edtBarcode");
  seBarWidth = untPageControls::Spin(this, "seBarWidth", 2);
  cbBarcodeType = new QComboBox(this);
  cbBarcodeType->setObjectName("cbBarcodeType");
  seLineNumber = untPageControls::Spin(this, "seLineNumber", 0, printerbarcode::kMaxLine, 100);
  seFontType = untPageControls::Spin(this, "seFontType", 0);
  seHRIPosition = untPageControls::Spin(this, "seHRIPosition", 0);
  chbCutPaper = untPageControls::Box(this, "chbCutPaper", "Выполнять отрезку", true);
  chbPrintMaxWidth =
      untPageControls::Box(this, "chbPrintMaxWidth", "Печатать максимальную ширину", true);
  btnPrintBarcode = FormButton(this, "btnPrintBarcode", "Печать штрихкода средствами принтера");
  btnPrintAllBarcodes = FormButton(this, "btnPrintAllBarcodes", "Печатать все штрих-коды");

  auto* grid = new QGridLayout;
  int row = 0;
  // Fills one grid row with a label and its control; the row counter rises only with the control,
  // so the two stay side by side.
  auto add = [&](const char* Name, const char* Caption, QWidget* Control) {
    grid->addWidget(FormLabel(this, Name, Caption, Control), row, 0);
    grid->addWidget(Control, row++, 1);
  };
  add("lblBarcode", "Данные штрихкода:", edtBarcode);
  add("lblBarWidth", "Ширина штриха, точек:", seBarWidth);
  add("lblBarcodeType", "Тип штрихкода:", cbBarcodeType);
  add("lblLineNumber", "Высота штрихкода, точек:", seLineNumber);
  add("lblFontType", "Шрифт HRI", seFontType);
  add("lblHRIPosition", "Позиция HRI:", seHRIPosition);
  // The check boxes follow the six labelled controls, on rows 6 and 7, and span both columns.
  for (QCheckBox* c : {chbCutPaper, chbPrintMaxWidth})
    grid->addWidget(c, row++, 0, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnPrintBarcode);
  buttons->addWidget(btnPrintAllBarcodes);
  buttons->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(grid, 1);
  top->addLayout(buttons);
  auto* page = new QVBoxLayout(this);
  page->addLayout(top);
  page->addStretch();

  OnEvent(btnPrintBarcode, &QPushButton::clicked, this, [this] { btnPrintBarcodeClick(); });
  OnEvent(btnPrintAllBarcodes, &QPushButton::clicked, this, [this] { btnPrintAllBarcodesClick(); });
}

// Clears the type list first, so calling it again does not repeat the entries. The code is stored
// as item data, from where btnPrintBarcodeClick reads it back.
void TfmPrintBarcodePrinter::Initialize() {
  cbBarcodeType->clear();
  for (const TBarcode& b : printerbarcode::kBarcodes)
    cbBarcodeType->addItem(QString::fromUtf8(b.Description), b.BarcodeType);
  cbBarcodeType->setCurrentIndex(0);
}

// Writes the settings that do not depend on the barcode itself. Both print methods call it once,
// before their first command.
void TfmPrintBarcodePrinter::SetSizeProperties() {
  TDriver& d = Driver();
  d.Set_LineNumber(seLineNumber->value());
  d.Set_BarWidth(seBarWidth->value());
  d.Set_HRIPosition(seHRIPosition->value());
  d.Set_FontType(seFontType->value());
}

// The cut comes before the line.
void TfmPrintBarcodePrinter::Finish() {
  // With both boxes ticked the wide line is printed after the cut, so it lands on the paper that
  // follows it. The pause belongs to the cut and is skipped without it.
  if (chbCutPaper->isChecked()) {
    untBarcodeSteps::CutPaper();
    WaitProcessingEvents(printerbarcode::kPauseMs);
  }
  if (chbPrintMaxWidth->isChecked()) untBarcodeSteps::PrintMaxWidthLine();
}

void TfmPrintBarcodePrinter::btnPrintBarcodeClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  SetSizeProperties();
  // Takes the stored code, not the index. With an empty list the data would be an invalid variant,
  // which converts to 0.
  d.Set_BarcodeType(cbBarcodeType->currentData().toInt());
  d.Set_BarCode(edtBarcode->text().toStdString());
  Check(d.PrintBarcodeUsingPrinter());
  Finish();
}

// Prints every sample as a separator, a heading and a barcode, three commands each, so the 17
// samples make 51 commands. The sizes are not written again inside the loop, which therefore
// counts on the driver keeping them from one command to the next. The cut and the wide line come
// once, after the last sample.
void TfmPrintBarcodePrinter::btnPrintAllBarcodesClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  SetSizeProperties();
  for (const TBarcodeParams& p : printerbarcode::kSamples) {
    // The separator and the heading share one driver property, so each text has to be printed
    // before the next is set.
    d.Set_StringForPrinting(printerbarcode::kSeparator);
    Check(d.PrintString());
    d.Set_StringForPrinting(p.Text);
    Check(d.PrintString());
    d.Set_BarcodeType(p.BarcodeType);
    d.Set_BarCode(p.Barcode);
    Check(d.PrintBarcodeUsingPrinter());
  }
  Finish();
}
