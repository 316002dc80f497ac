/*
 * Prints the contents of a chosen file as a PDF417 symbol, with a paper cut afterwards if wanted.
 * The constructor builds the controls and connects the buttons; FData carries the file's contents
 * from the open button to the print button. Printing loads the data into the device first, then
 * turns the controls into the numbered barcode parameters and starts the print. Several lists pass
 * on their index as a number, so the order of their entries is part of the protocol with the
 * driver.
 */
#include "testapp/fmuPDF417.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/untBarcodeSteps.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace pdf417 {
namespace {

constexpr int kPDF417 = 0;
constexpr int kMaxColumns = 30;
constexpr int kMaxByte = 255;
constexpr int kFirstSize = 2;  // module width and symbol height: 2 … 8
constexpr int kLastSize = 8;
constexpr int kDefaultSizeIndex = 1;  // "3"

// The index in this list is cast straight to TBarcodeAlignment, so the entries must keep the order
// of that enumeration's values.
const char* const kAlignments[] = {"по центру", "влево", "вправо"};

// A list of the sizes from kFirstSize to kLastSize. The index is the size less kFirstSize, which
// btnPrintClick adds again: the default index 1 shows "3" and is sent as 1 + 2 = 3.
QComboBox* SizeList(QWidget* Parent, const char* Name) {
  auto* c = new QComboBox(Parent);
  c->setObjectName(Name);
  for (int n = kFirstSize; n <= kLastSize; ++n) c->addItem(QString::number(n));
  c->setCurrentIndex(kDefaultSizeIndex);
  return c;
}

}  // namespace
}  // namespace pdf417

// Every control gets a parent here, directly or through its group box, and Qt deletes it with that
// parent; the page needs no clean-up of its own for them.
TfmPDF417::TfmPDF417(QWidget* Parent) : TPage(Parent) {
  using velkor::ui::OnEvent;
  setObjectName("fmPDF417");
  setWindowTitle(ResText("PDF417"));
  auto* lblModel = new QLabel(ResText("Для моделей с печатью 2D штрихкодов"), this);
  lblModel->setObjectName("lblModel");

  gbPDF417 = new QGroupBox(ResText("PDF417"), this);
  gbPDF417->setObjectName("gbPDF417");
  cbColumnCount = new QComboBox(gbPDF417);
  cbColumnCount->setObjectName("cbColumnCount");
  // The automatic choice takes index 0, so that the index of each later entry equals its column
  // count and can be sent without conversion.
  cbColumnCount->addItem(ResText("0, autoselect"));
  for (int n = 1; n <= pdf417::kMaxColumns; ++n) cbColumnCount->addItem(QString::number(n));
  cbColumnCount->setCurrentIndex(0);
  seRowCount = untPageControls::Spin(gbPDF417, "seRowCount", 0, pdf417::kMaxByte, 0);
  cbModuleWidth = pdf417::SizeList(gbPDF417, "cbModuleWidth");
  cbSymbolHeight = pdf417::SizeList(gbPDF417, "cbSymbolHeight");
  seErrorCorrectionLevel =
      untPageControls::Spin(gbPDF417, "seErrorCorrectionLevel", 0, pdf417::kMaxByte, 0);
  cbBarcodeAlignment = new QComboBox(gbPDF417);
  cbBarcodeAlignment->setObjectName("cbBarcodeAlignment");
  for (const char* a : pdf417::kAlignments) cbBarcodeAlignment->addItem(ResText(a));
  cbBarcodeAlignment->setCurrentIndex(0);
  chbCutPaper = new QCheckBox(ResText("Выполнять отрезку"), gbPDF417);
  chbCutPaper->setObjectName("chbCutPaper");
  chbCutPaper->setChecked(true);
  btnPrint = FormButton(gbPDF417, "btnPrint", "Напечатать");
  btnCutPaper = FormButton(this, "btnCutPaper", "Выполнить отрезку");

  auto* grid = new QGridLayout(gbPDF417);
  int row = 0;
  // Puts a label and its control side by side. The row is captured by reference and advances only
  // with the second cell, so that both land in the same row; the check box and the print button
  // below go on from the same counter.
  auto add = [&](const char* Name, const char* Caption, QWidget* Control) {
    grid->addWidget(FormLabel(gbPDF417, Name, Caption, Control), row, 0);
    grid->addWidget(Control, row++, 1);
  };
  add("lblColumnCount", "Количество колонок, 0..30:", cbColumnCount);
  add("lblRowCount", "Количество рядов, 0, 3..90:", seRowCount);
  add("lblModuleWidth", "Ширина модуля, 2..8:", cbModuleWidth);
  add("lblSymbolHeight", "Высота символа, 2..8:", cbSymbolHeight);
  add("lblErrorCorrectionLevel", "Уровень коррекции ошибок:", seErrorCorrectionLevel);
  add("lblBarcodeAlignment", "Выравнивание:", cbBarcodeAlignment);
  grid->addWidget(chbCutPaper, row++, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(btnPrint, row++, 0, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);

  gbData = new QGroupBox(ResText("Данные"), this);
  gbData->setObjectName("gbData");
  btnOpenFile = FormButton(gbData, "btnOpenFile", "Открыть файл");
  edtStatus = new QLineEdit(ResText("Файл не открыт"), gbData);
  edtStatus->setObjectName("edtStatus");
  edtStatus->setReadOnly(true);
  auto* data = new QVBoxLayout(gbData);
  data->addWidget(btnOpenFile, 0, Qt::AlignLeft);
  data->addWidget(edtStatus);

  auto* right = new QVBoxLayout;
  right->addWidget(gbData);
  right->addWidget(btnCutPaper, 0, Qt::AlignLeft);
  right->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(gbPDF417, 1);
  top->addLayout(right, 1);
  auto* page = new QVBoxLayout(this);
  page->addWidget(lblModel);
  page->addLayout(top);
  page->addStretch();

  // The page's own FData is handed over, not a copy: the print button later reads the same member.
  OnEvent(btnOpenFile, &QPushButton::clicked, this,
          [this] { untBarcodeSteps::OpenDataFile(this, FData, edtStatus); });
  OnEvent(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  OnEvent(btnCutPaper, &QPushButton::clicked, this, [this] { btnCutPaperClick(); });
}

// The file itself is the symbol's data: loaded block by block into the
// device's data buffer and printed from its first block.
void TfmPDF417::btnPrintClick() {
  // Held until the handler ends, so it covers the loading, the print and the cut alike.
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_BarcodeType(pdf417::kPDF417);
  // Comes before the length, start block and parameters, which are then set last and reach
  // Print2DBarcode whatever the loading does with the driver's properties.
  untBarcodeSteps::LoadDataBlocks(FData);
  // The length of the whole file in bytes, not of one block.
  d.Set_BarcodeDataLength(static_cast<int32_t>(FData.size()));
  d.Set_BarcodeStartBlockNumber(0);
  // The index itself is the column count, and 0 leaves the choice to the device.
  d.Set_BarcodeParameter1(cbColumnCount->currentIndex());
  d.Set_BarcodeParameter2(seRowCount->value());
  // The two size lists start at 2 and not at 0, so their index needs the offset: the last entry,
  // index 6, is sent as 8.
  d.Set_BarcodeParameter3(cbModuleWidth->currentIndex() + pdf417::kFirstSize);
  d.Set_BarcodeParameter4(cbSymbolHeight->currentIndex() + pdf417::kFirstSize);
  d.Set_BarcodeParameter5(seErrorCorrectionLevel->value());
  d.Set_BarcodeAlignment(static_cast<TBarcodeAlignment>(cbBarcodeAlignment->currentIndex()));
  // Checked before the cut, so that a print that raises does not go on to cut the paper.
  Check(d.Print2DBarcode());
  if (chbCutPaper->isChecked()) untBarcodeSteps::CutPaper();
}

// Cuts at any time, without regard to the check box. btnPrintClick calls the shared step and not
// this handler, so the buttons are not switched off twice.
void TfmPDF417::btnCutPaperClick() {
  TButtonsOff off(*this);
  untBarcodeSteps::CutPaper();
}
