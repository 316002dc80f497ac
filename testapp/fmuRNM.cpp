/*
 * Computes a registration number from a device number, an INN and a serial number, and shows it in
 * a read-only box. CalcRNM brings the three inputs to fixed widths before the calculation and
 * needs no page or driver, so it can be called on its own. The page passes the typed values to it,
 * and can fill in the serial number from the connected device first.
 */
#include "testapp/fmuRNM.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/RegistrationNumber.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace {

using velkor::ui::OnEvent;

// These widths serve twice: as the input limits of the edit boxes and as the padded lengths in
// CalcRNM. Changing one changes both, and with it the number that comes out.
constexpr int kNumberWidth = 10;
constexpr int kINNWidth = 12;
constexpr int kSerialWidth = 20;

}  // namespace

std::string CalcRNM(const std::string& Number, const std::string& INN, const std::string& Serial) {
  // The text leaves UTF-8 before it is padded, so that the width is counted in the code page's
  // characters. "123" becomes "0000000123", and an empty field becomes ten zeros.
  const std::string number = AddLeadingZeros(UnicodeToAnsi(Number, CP_ACP), kNumberWidth);
  const std::string inn = AddLeadingZeros(UnicodeToAnsi(INN, CP_ACP), kINNWidth);
  const std::string serial = AddLeadingZeros(UnicodeToAnsi(Serial, CP_ACP), kSerialWidth);
  // The number goes back as it came: in UTF-8.
  return AnsiToUnicode(RegistrationNumberOf(number, inn, serial), CP_ACP);
}

TfmRNM::TfmRNM(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmRNM");
  setWindowTitle(ResText("РНМ"));
  edtNumber = untPageControls::Edit(this, "edtNumber", kNumberWidth);
  edtINN = untPageControls::Edit(this, "edtINN", kINNWidth);
  edtSerial = untPageControls::Edit(this, "edtSerial", kSerialWidth);
  edtRNM = new QLineEdit(this);
  edtRNM->setObjectName("edtRNM");
  edtRNM->setReadOnly(true);
  btnOpenDrawer = FormButton(this, "btnOpenDrawer", "Сгенерировать РНМ");
  btnGetSerial = FormButton(this, "btnGetSerial", "Запросить зав. номер");
  // The filter is for the three inputs; the result box is read-only and needs none.
  for (QLineEdit* e : {edtNumber, edtINN, edtSerial}) untPageControls::NumberKeysOnly(e);

  auto* grid = new QGridLayout;
  grid->addWidget(FormLabel(this, "lblNumber", "Номер ККТ (макс. 10 симв.):", edtNumber), 0, 0);
  grid->addWidget(edtNumber, 0, 1);
  grid->addWidget(FormLabel(this, "lblINN", "ИНН (макс. 12 симв.):", edtINN), 1, 0);
  grid->addWidget(edtINN, 1, 1);
  grid->addWidget(FormLabel(this, "lblSerial", "Зав. Номер ККТ (макс 20 симв.):", edtSerial), 2, 0);
  grid->addWidget(edtSerial, 2, 1);
  grid->addWidget(btnGetSerial, 2, 2);
  grid->addWidget(FormLabel(this, "lblRNM", "РНМ:", edtRNM), 3, 0);
  grid->addWidget(edtRNM, 3, 1);
  grid->addWidget(btnOpenDrawer, 4, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  auto* page = new QVBoxLayout(this);
  page->addLayout(grid);
  page->addStretch();

  OnEvent(btnOpenDrawer, &QPushButton::clicked, this, [this] { btnOpenDrawerClick(); });
  OnEvent(btnGetSerial, &QPushButton::clicked, this, [this] { btnGetSerialClick(); });
}

// Despite the button's name, this handler just calculates the number. It does not use the driver,
// so it works with no device connected.
void TfmRNM::btnOpenDrawerClick() {
  TButtonsOff off(*this);
  edtRNM->setText(
      QString::fromStdString(CalcRNM(edtNumber->text().toStdString(), edtINN->text().toStdString(),
                                     edtSerial->text().toStdString())));
}

void TfmRNM::btnGetSerialClick() {
  TButtonsOff off(*this);
  // The result code goes through Check before the property is read, so that a failed request is
  // dealt with first.
  Check(Driver().ReadSerialNumber());
  // Replaces whatever was typed in the box. The result box keeps its old number until it is
  // generated again.
  edtSerial->setText(QString::fromStdString(Driver().Get_SerialNumber()));
}
