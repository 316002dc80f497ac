/*
 * Builds the form that sends one item code through the driver, and handles its events. One table
 * feeds the page: its rows fill the marking type list, and the list's index leads back to the row
 * whose hint is shown. The type chosen also decides whether the GTIN edit is open and which driver
 * properties the code goes to. Sending reads the form as it stands, sets the properties first and
 * calls the command last.
 */
#include "testapp/fmuFNKTN.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untMarkingCode.h"
#include "testapp/untPageControls.h"

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace fnktn {
namespace {

constexpr int kGS1DataMatrix = 17485;

struct TMarkingTypeEntry {
  const char* Text;
  int Code;
  const char* DataInfo;
};

// The list is filled in this order and cbMarkingTypeChange uses the list's index as an index into
// this table, so the list must hold the same rows in the same order, with no sorting or extra
// items.
const TMarkingTypeEntry kMarkingTypes[] = {
    {"Нераспознанный код (0)", 0, "Массив информации шк товара. Длина до 30 байт"},
    {"Код EAN-8, UPC-E (17672)", 17672, "Код товара в кодировке EAN-8 в формате ASCII. 8 цифр"},
    {"Код EAN-13, UPC-A (17677)", 17677, "Код товара в кодировке EAN-13 в формате ASCII. 13 цифр"},
    {"Код ITF-14 (18702)", 18702, "Код товара в кодировке ITF-14 в формате ASCII. 14 цифр"},
    {"Код GS1 Data Matrix (17485)", kGS1DataMatrix, "Серийный номер (и GTIN)"},
    {"Код мехового изделия (21062)", 21062,
     "Код мехового изделия. 20 символов (СС-ЦЦЦЦЦЦ-СССССССССС)"},
    {"Код EGAIS 2.0 PDF14 (50452)", 50452,
     "Код EGAIS 2.0 в кодировке ASCII. 23 символа (с 9 по 31 из 68)"},
    {"Код EGAIS 3.0 Data Matrix (50462)", 50462,
     "Код EGAIS 3.0 в кодировке ASCII. Первые 14 символов из 150"},
};

}  // namespace
}  // namespace fnktn

TfmFNKTN::TfmFNKTN(QWidget* Parent) : TPage(Parent) {
  using namespace untPageControls;
  setObjectName("fmFNKTN");
  setWindowTitle(ResText("КТ"));

  cbMarkingType = new QComboBox(this);
  cbMarkingType->setObjectName("cbMarkingType");
  for (const auto& e : fnktn::kMarkingTypes) cbMarkingType->addItem(ResText(e.Text), e.Code);
  cbMarkingType->setCurrentIndex(0);
  lblDataInfo = new QLabel(this);
  lblDataInfo->setObjectName("lblDataInfo");
  memBarcode = new QPlainTextEdit(this);
  memBarcode->setObjectName("memBarcode");
  SetMarkingCodeFont(memBarcode);
  lblDataInfo->setBuddy(memBarcode);
  rbASCII = new QRadioButton(ResText("Интерпретировать как ASCII"), this);
  rbASCII->setObjectName("rbASCII");
  rbASCII->setChecked(true);
  rbHEX = new QRadioButton(ResText("Интерпретировать как HEX"), this);
  rbHEX->setObjectName("rbHEX");
  edtGTIN = new QLineEdit(this);
  edtGTIN->setObjectName("edtGTIN");
  btnFNSendItemCodeData =
      Button(this, "btnFNSendItemCodeData", "Передать КТ", "FNSendItemCodeData");

  auto* box = Group(this, "gbItemCode", "Код товара (ФФД 1.05)");
  auto* grid = new QGridLayout(box);
  grid->addWidget(FormLabel(this, "lblMarkingType", "Тип маркировки:", cbMarkingType), 0, 0);
  grid->addWidget(cbMarkingType, 0, 1);
  grid->addWidget(lblDataInfo, 1, 0, 1, 2);
  grid->addWidget(memBarcode, 2, 0, 1, 2);
  auto* mode = new QHBoxLayout;
  mode->addWidget(rbASCII);
  mode->addWidget(rbHEX);
  mode->addStretch();
  grid->addLayout(mode, 3, 0, 1, 2);
  grid->addWidget(FormLabel(this, "lblGTIN", "GTIN:", edtGTIN), 4, 0);
  grid->addWidget(edtGTIN, 4, 1);
  grid->addWidget(btnFNSendItemCodeData, 5, 1, Qt::AlignRight);
  grid->setColumnStretch(1, 1);
  auto* page = new QVBoxLayout(this);
  page->addWidget(box);
  page->addStretch();

  using velkor::ui::OnEvent;
  // The signals are connected once the list is filled, so filling it calls no handler; the direct
  // call below then sets the first hint and the state of the GTIN edit.
  OnEvent(cbMarkingType, &QComboBox::currentIndexChanged, this, [this] { cbMarkingTypeChange(); });
  OnEvent(btnFNSendItemCodeData, &QPushButton::clicked, this,
          [this] { btnFNSendItemCodeDataClick(); });
  cbMarkingTypeChange();
}

void TfmFNKTN::showEvent(QShowEvent* Event) {
  TPage::showEvent(Event);
  cbMarkingTypeChange();
}

void TfmFNKTN::cbMarkingTypeChange() {
  const int index = cbMarkingType->currentIndex();
  // An empty selection has index -1, which would read before the start of the table.
  if (index < 0) return;
  lblDataInfo->setText(ResText(fnktn::kMarkingTypes[index].DataInfo));
  const bool gs1 = cbMarkingType->itemData(index).toInt() == fnktn::kGS1DataMatrix;
  edtGTIN->setEnabled(gs1);
  // Only the Base colour of the edit's own palette is replaced, by a colour of the page: its
  // button colour makes the closed edit look closed.
  QPalette colours = edtGTIN->palette();
  colours.setColor(QPalette::Base, palette().color(gs1 ? QPalette::Base : QPalette::Button));
  edtGTIN->setPalette(colours);
}

void TfmFNKTN::btnFNSendItemCodeDataClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  const int code = cbMarkingType->currentData().toInt();
  d.Set_MarkingType(code);
  const std::string t = MarkingCodeText(memBarcode);
  if (code == fnktn::kGS1DataMatrix) {
    // The serial number property takes text, so hex input is turned into bytes and those into text
    // by the ANSI code page. The other types have a hex property of their own and hand the input
    // over as typed.
    d.Set_SerialNumber(rbHEX->isChecked() ? AnsiToUnicode(HexToStr(t), CP_ACP) : t);
    d.Set_GTIN(edtGTIN->text().toStdString());
  } else if (rbHEX->isChecked()) {
    d.Set_BarcodeHex(t);
  } else {
    d.Set_BarCode(t);
  }
  // Nothing follows: the info panel shows the result.
  d.FNSendItemCodeData();
}
