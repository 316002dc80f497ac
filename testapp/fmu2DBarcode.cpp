/*
 * Builds a page that prints a two-dimensional barcode through the driver, from a file or from a
 * typed text. The file way takes three steps that share FData: opening hands it to the file dialog
 * step, loading passes it on block by block and fills in the start block and the length, and
 * printing reads those boxes. The text way needs one button and does not use the length box. Both
 * prints send their common settings through SetParameters, and the chosen type decides the code
 * sent as well as the captions of the five parameters.
 */
#include "testapp/fmu2DBarcode.h"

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
#include <algorithm>

#include "platform/ui/Forms.h"
#include "testapp/untBarcodeSteps.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace barcode2d {
namespace {

constexpr int kMaxDataLength = 65535;
constexpr int kMaxByte = 255;

// One choice in the type box: its caption, the code the driver gets and the captions of its five
// parameters. The code is not the position: the last entry stands at index 4 and has the code 131.
struct TBarcodeTypeDef {
  const char* Text;
  int Code;
  const char* Parameters[5];
};

// An entry added here reaches the type box and the captions without further changes. It must give
// all five captions, as one left out would be a null pointer handed to ResText.
const TBarcodeTypeDef kTypes[] = {
    {"PDF 417",
     0,
     {"Количество столбцов:", "Количество рядов:", "Ширина:", "Высота:", "Ур. коррекц. ошибок:"}},
    {"DATAMATRIX",
     1,
     {"Схема кодирования:", "Поворот:", "Размер точки:", "Размер символа:", "Не используется"}},
    {"AZTEC",
     2,
     {"Схема кодирования:", "Не используется",
      "Размер точки:", "Размер символа:", "Ур. коррекц. ошибок:"}},
    {"QR Code",
     3,
     {"Версия, 0=авто:", "Маска, 0=авто:", "Размер точки, 3-8:", "Не используется",
      "Ур. коррекц. ошибок, 0-3:"}},
    {"ЕГАИС",
     131,
     {"Версия, 0=авто:", "Маска, 0=авто:", "Размер точки, 3-8:", "Не используется",
      "Ур. коррекц. ошибок, 0-3:"}},
};

// The position is the value sent: SetParameters casts the box's index to TBarcodeAlignment, so a
// new order here would change what is printed.
const char* const kAlignments[] = {"по центру", "влево", "вправо"};

}  // namespace
}  // namespace barcode2d

Tfm2DBarcode::Tfm2DBarcode(QWidget* Parent) : TPage(Parent) {
  using velkor::ui::OnEvent;
  setObjectName("fm2DBarcode");
  setWindowTitle(ResText("2D штрихкод"));

  gbParameters = new QGroupBox(ResText("Параметры"), this);
  gbParameters->setObjectName("gbParameters");
  cbBarcodeType = new QComboBox(gbParameters);
  cbBarcodeType->setObjectName("cbBarcodeType");
  // The item and its captions are added in the same pass, so the box's index is also the index
  // into FParameters. The code goes along as the item's data.
  for (const barcode2d::TBarcodeTypeDef& t : barcode2d::kTypes) {
    cbBarcodeType->addItem(ResText(t.Text), t.Code);
    QStringList captions;
    for (const char* p : t.Parameters) captions << ResText(p);
    FParameters.push_back(captions);
  }
  cbBarcodeType->setCurrentIndex(0);
  seBarcodeDataLength =
      untPageControls::Spin(gbParameters, "seBarcodeDataLength", 0, barcode2d::kMaxDataLength, 0);
  seStartBlockNumber =
      untPageControls::Spin(gbParameters, "seStartBlockNumber", 0, barcode2d::kMaxByte, 0);
  seBarcodeParameter1 =
      untPageControls::Spin(gbParameters, "seBarcodeParameter1", 0, barcode2d::kMaxByte, 0);
  seBarcodeParameter2 =
      untPageControls::Spin(gbParameters, "seBarcodeParameter2", 0, barcode2d::kMaxByte, 0);
  // The starting 6 lies within the 3-8 that the QR Code caption names, yet the box takes 0 to 255
  // whatever the type, since the limits do not follow the choice.
  seBarcodeParameter3 =
      untPageControls::Spin(gbParameters, "seBarcodeParameter3", 0, barcode2d::kMaxByte, 6);
  seBarcodeParameter4 =
      untPageControls::Spin(gbParameters, "seBarcodeParameter4", 0, barcode2d::kMaxByte, 0);
  seBarcodeParameter5 =
      untPageControls::Spin(gbParameters, "seBarcodeParameter5", 0, barcode2d::kMaxByte, 2);
  QSpinBox* const parameters[] = {seBarcodeParameter1, seBarcodeParameter2, seBarcodeParameter3,
                                  seBarcodeParameter4, seBarcodeParameter5};
  // These point to the label members themselves, which have no value yet: the loop below creates
  // the labels and stores them through these pointers.
  QLabel** const labels[] = {&lblBarcodeParameter1, &lblBarcodeParameter2, &lblBarcodeParameter3,
                             &lblBarcodeParameter4, &lblBarcodeParameter5};
  for (int i = 0; i < 5; ++i) {
    const std::string name = "lblBarcodeParameter" + std::to_string(i + 1);
    *labels[i] = new QLabel(gbParameters);
    (*labels[i])->setObjectName(QString::fromStdString(name));
    (*labels[i])->setBuddy(parameters[i]);
  }
  cbBarcodeAlignment = new QComboBox(gbParameters);
  cbBarcodeAlignment->setObjectName("cbBarcodeAlignment");
  for (const char* a : barcode2d::kAlignments) cbBarcodeAlignment->addItem(ResText(a));
  cbBarcodeAlignment->setCurrentIndex(0);
  chbCutPaper = untPageControls::Box(gbParameters, "chbCutPaper", "Выполнять отрезку", false);
  chkDelayedPrint =
      untPageControls::Box(gbParameters, "chkDelayedPrint", "Отложенная печать", false);

  auto* grid = new QGridLayout(gbParameters);
  int row = 0;
  // Puts a caption and its control side by side. The row moves on with the second widget, so both
  // land in the same one, and the calls below set the order from top to bottom.
  auto add = [&](QLabel* Label, QWidget* Control) {
    grid->addWidget(Label, row, 0);
    grid->addWidget(Control, row++, 1);
  };
  add(FormLabel(gbParameters, "lblBarcodeType", "Тип штрихкода:", cbBarcodeType), cbBarcodeType);
  add(FormLabel(gbParameters, "lblBarcodeDataLength", "Длина данных:", seBarcodeDataLength),
      seBarcodeDataLength);
  add(FormLabel(gbParameters, "lblStartBlockNumber", "Начальный блок:", seStartBlockNumber),
      seStartBlockNumber);
  for (int i = 0; i < 5; ++i) add(*labels[i], parameters[i]);
  add(FormLabel(gbParameters, "lblBarcodeAlignment", "Выравнивание:", cbBarcodeAlignment),
      cbBarcodeAlignment);
  // The check boxes carry their own text, so they take both columns instead of a caption and a
  // control.
  grid->addWidget(chbCutPaper, row++, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(chkDelayedPrint, row++, 0, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);

  gbFile = new QGroupBox(ResText("Печать штрихкода из файла"), this);
  gbFile->setObjectName("gbFile");
  btnOpenFile = FormButton(gbFile, "btnOpenFile", "Открыть файл");
  edtStatus = new QLineEdit(ResText("Файл не открыт"), gbFile);
  edtStatus->setObjectName("edtStatus");
  edtStatus->setReadOnly(true);
  btnLoadData = FormButton(gbFile, "btnLoadData", "Загрузить данные");
  btnPrintFileBarcode = FormButton(gbFile, "btnPrintFileBarcode", "Распечатать ШК");
  auto* file = new QVBoxLayout(gbFile);
  file->addWidget(btnOpenFile, 0, Qt::AlignLeft);
  file->addWidget(edtStatus);
  auto* fileButtons = new QHBoxLayout;
  fileButtons->addWidget(btnLoadData);
  fileButtons->addWidget(btnPrintFileBarcode);
  fileButtons->addStretch();
  file->addLayout(fileButtons);

  gbString = new QGroupBox(ResText("Печать штрихкода из строки"), this);
  gbString->setObjectName("gbString");
  edtBarcode = new QLineEdit(gbString);
  edtBarcode->setObjectName("edtBarcode");
  btnPrintStringBarcode = FormButton(gbString, "btnPrintStringBarcode", "Распечатать ШК");
  auto* line = new QGridLayout(gbString);
  line->addWidget(FormLabel(gbString, "lblBarcode", "Штрихкод:", edtBarcode), 0, 0);
  line->addWidget(edtBarcode, 0, 1);
  line->addWidget(btnPrintStringBarcode, 1, 0, 1, 2, Qt::AlignLeft);
  line->setColumnStretch(1, 1);

  auto* right = new QVBoxLayout;
  right->addWidget(gbFile);
  right->addWidget(gbString);
  right->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(gbParameters, 1);
  top->addLayout(right, 1);
  auto* page = new QVBoxLayout(this);
  page->addLayout(top);
  page->addStretch();

  // The type was chosen before the signal is connected, so this first call is what gives the
  // parameter labels their text.
  UpdateLabels();
  OnEvent(cbBarcodeType, &QComboBox::currentIndexChanged, this, [this] { UpdateLabels(); });
  OnEvent(btnOpenFile, &QPushButton::clicked, this, [this] { btnOpenFileClick(); });
  OnEvent(btnLoadData, &QPushButton::clicked, this, [this] { btnLoadDataClick(); });
  OnEvent(btnPrintFileBarcode, &QPushButton::clicked, this, [this] { btnPrintFileBarcodeClick(); });
  OnEvent(btnPrintStringBarcode, &QPushButton::clicked, this,
          [this] { btnPrintStringBarcodeClick(); });
}

// Renews the captions from the chosen type; the values in the boxes stay as they are.
void Tfm2DBarcode::UpdatePage() {
  UpdateLabels();
}

void Tfm2DBarcode::UpdateLabels() {
  const int index = cbBarcodeType->currentIndex();
  // A combo box without a selection gives -1, and the labels then keep their text.
  if (index < 0 || index >= static_cast<int>(FParameters.size())) return;
  QLabel* const labels[] = {lblBarcodeParameter1, lblBarcodeParameter2, lblBarcodeParameter3,
                            lblBarcodeParameter4, lblBarcodeParameter5};
  for (int i = 0; i < 5; ++i) labels[i]->setText(FParameters[static_cast<size_t>(index)][i]);
}

int Tfm2DBarcode::SelectedType() const {
  // Reads the code stored with the item, so the order of the table may change without changing
  // what is sent.
  return cbBarcodeType->currentData().toInt();
}

// Sends the settings that both prints share and must run before the print call, which takes no
// arguments. The data length is left out, as the print from a file sets it by itself.
void Tfm2DBarcode::SetParameters() {
  TDriver& d = Driver();
  d.Set_BarcodeType(SelectedType());
  d.Set_BarcodeStartBlockNumber(seStartBlockNumber->value());
  d.Set_BarcodeParameter1(seBarcodeParameter1->value());
  d.Set_BarcodeParameter2(seBarcodeParameter2->value());
  d.Set_BarcodeParameter3(seBarcodeParameter3->value());
  d.Set_BarcodeParameter4(seBarcodeParameter4->value());
  d.Set_BarcodeParameter5(seBarcodeParameter5->value());
  d.Set_BarcodeAlignment(static_cast<TBarcodeAlignment>(cbBarcodeAlignment->currentIndex()));
  d.Set_DelayedPrint(chkDelayedPrint->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
}

void Tfm2DBarcode::btnOpenFileClick() {
  untBarcodeSteps::OpenDataFile(this, FData, edtStatus);
}

void Tfm2DBarcode::btnLoadDataClick() {
  TButtonsOff off(*this);
  untBarcodeSteps::LoadDataBlocks(FData);
  // After loading, the boxes describe the data from its first block on, and the user may still
  // change them before printing.
  seStartBlockNumber->setValue(0);
  // The size is limited while still a size_t and then cast, so it fits the box: 70000 bytes show
  // as 65535, 1200 as 1200.
  seBarcodeDataLength->setValue(
      static_cast<int>(std::min<size_t>(FData.size(), barcode2d::kMaxDataLength)));
}

void Tfm2DBarcode::btnPrintFileBarcodeClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_BarcodeType(SelectedType());
  // The length is taken from the box and not from FData, so a value typed after loading counts.
  d.Set_BarcodeDataLength(seBarcodeDataLength->value());
  SetParameters();
  // The result goes through Check here, unlike in the print from a text.
  Check(d.Print2DBarcode());
  if (chbCutPaper->isChecked()) untBarcodeSteps::CutPaper();
}

// The print's result is not looked at: the paper is cut whatever it was.
void Tfm2DBarcode::btnPrintStringBarcodeClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_BarCode(edtBarcode->text().toStdString());
  // The text is already set as BarCode; this adds the type and the other settings, but no data
  // length.
  SetParameters();
  d.LoadAndPrint2DBarcode();
  if (chbCutPaper->isChecked()) untBarcodeSteps::CutPaper();
}
