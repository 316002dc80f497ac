/*
 * Takes the INN and RNM for the registration and passes them on in RegParams. They can be edited
 * for a first registration or with a new FN; otherwise the device's values are shown locked under
 * a red warning. Next checks the entered values, has the RNM confirmed against the device's serial
 * number and only then stores both.
 */
#include "wizard/fmuINN.h"

#include <QLabel>
#include <QLineEdit>

#include "foundation/ui/BaseForm.h"
#include "platform/ui/Forms.h"
#include "wizard/fmuWorkMode.h"
#include "wizard/untController.h"
#include "wizard/untDataChecks.h"
#include "wizard/untDataPages.h"
#include "wizard/untDigitsEdit.h"
#include "wizard/untDriver.h"

TfmINN::TfmINN(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmINN");
  setWindowTitle(ResText("Введите ИНН и РНМ ККТ"));
  pnlArea = PageArea(this);
  edtINN = new QLineEdit(pnlArea);
  edtINN->setObjectName("edtINN");
  edtRNM = new QLineEdit(pnlArea);
  edtRNM->setObjectName("edtRNM");
  // Typed, pasted or read from the device, only digits reach the edits.
  FINNDigits = SetDigitsOnly(edtINN, 12);
  // The limit of 20 never changes, so the result is not kept. FINNDigits is, because FormShow sets
  // the INN's limit anew.
  SetDigitsOnly(edtRNM, 20);
  lblINN = FormLabel(pnlArea, "lblINN", "ИНН:", edtINN);
  lblRNM = FormLabel(pnlArea, "lblRNM", "РНМ:", edtRNM);
  // The captions end at their edits, with room for a longer translation.
  for (QLabel* label : {lblINN, lblRNM}) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblINN->setGeometry(100, 52, 160, 22);
  edtINN->setGeometry(270, 50, 250, 24);
  lblRNM->setGeometry(100, 92, 160, 22);
  edtRNM->setGeometry(270, 90, 250, 24);
  lblInfo = FormLabel(pnlArea, "lblInfo",
                      "Внимание! Менять ИНН и РНМ при перерегистрации без замены ФН нельзя!");
  lblInfo->setWordWrap(true);
  lblInfo->setStyleSheet("color: red");
  lblInfo->setGeometry(100, 140, 530, 40);
  lblInfo->hide();
}

void TfmINN::FormResize() {
  CentreArea(pnlArea, this);
}

void TfmINN::FormShow() {
  const TRegParams& r = Controller().RegParams;
  const bool editable = r.FirstTime || r.NewFN;
  lblInfo->setVisible(!editable);
  EnableEdit(edtINN, editable);
  EnableEdit(edtRNM, editable);
  edtINN->clear();
  edtRNM->clear();
  // Set before the edit is filled below: 10 digits when Yur is set, 12 otherwise.
  FINNDigits->SetMaxDigits(Controller().Yur ? 10 : 12);
  // A re-registration starts from the device's values even when they can be edited; a first one
  // starts with empty fields.
  if (!r.FirstTime) {
    TDisconnectAtEnd disconnect;
    SetEditText(edtINN, TrimText(ReadTableStr(18, 1, 2)));
    SetEditText(edtRNM, TrimText(ReadTableStr(18, 1, 3)));
  }
  if (editable) {
    edtINN->setFocus();
    edtINN->setCursorPosition(0);
  }
}

void TfmINN::Next() {
  const std::string inn = TrimText(EditText(edtINN));
  const std::string rnm = TrimText(EditText(edtRNM));
  // The entered texts are checked before the device is contacted.
  CheckINNAndRNM(inn, rnm);
  std::string serial;
  {
    TDisconnectAtEnd disconnect;
    velkor::client::TVelkor& d = Driver();
    CheckResult(d.ReadSerialNumber());
    serial = TrimText(d.Get_SerialNumber());
  }
  // Runs after the block above has ended the connection, so the device is not held meanwhile.
  ConfirmRNM(this, rnm, inn, serial);
  TRegParams& r = Controller().RegParams;
  // Stored last: an exception from any step above leaves the earlier values in place.
  r.INN = inn;
  r.RNM = rnm;
  Controller().NextPageClass = PageClass<TfmWorkMode>();
}
