/*
 * Programs three settings of the device, each from its own group box with its own button. A click
 * handler copies the fields of its group into driver properties and then calls the driver method
 * that writes them, so the properties must be set before that call. The groups do not depend on
 * one another: a click sends nothing from the other two. The password fields go through a
 * conversion that replaces the usual error text, because that text could repeat what was typed.
 */
#include "testapp/fmuWriteSerial.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>
#include <string>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/StringUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untTestUtils.h"

namespace {

using velkor::ui::OnEvent;

// The caption is a resource text and goes through ResText; the object name is used as given.
QGroupBox* Group(QWidget* Parent, const char* Name, const char* Caption) {
  auto* g = new QGroupBox(ResText(Caption), Parent);
  g->setObjectName(Name);
  return g;
}

// A service-centre password: dots on the screen, nothing in the stored
// settings, zero in every run.
QLineEdit* PasswordEdit(QWidget* Parent, const char* Name) {
  // The tag marks the field as one that is not to be stored, so a new secret field should be made
  // here and not as a plain QLineEdit.
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setEchoMode(QLineEdit::Password);
  velkor::ui::SetTag(e, kNotStoredTag);
  e->setText("0");
  return e;
}

// The error of a password that is no integer names the field, never what
// was typed.
int32_t PasswordValue(const QLineEdit* Edit, const char* FieldName) {
  // Only the conversion error is replaced; any other exception passes through unchanged. FieldName
  // is the untranslated resource text, looked up here for the message.
  try {
    return StrToInt(Edit->text().toStdString());
  } catch (const EConvertError&) {
    throw std::runtime_error(GetRes("Некорректное значение в поле") + " \"" + GetRes(FieldName) +
                             "\"");
  }
}

}  // namespace

TfmWriteSerial::TfmWriteSerial(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmWriteSerial");
  setWindowTitle(ResText("Программирование"));

  QGroupBox* gbSerial = Group(this, "gbSerialNumber", "Заводской номер");
  edtSerialNumber = new QLineEdit(gbSerial);
  edtSerialNumber->setObjectName("edtSerialNumber");
  edtSerialNumber->setMaxLength(16);
  edtSerialNumber->setText("0");
  btnSetSerialNumber = FormButton(gbSerial, "btnSetSerialNumber", "Записать");
  auto* serial = new QGridLayout(gbSerial);
  serial->addWidget(FormLabel(gbSerial, "lblSerialNumber", "Зав. номер:", edtSerialNumber), 0, 0);
  serial->addWidget(edtSerialNumber, 0, 1);
  serial->addWidget(btnSetSerialNumber, 0, 2);

  QGroupBox* gbPoint = Group(this, "gbPointPosition", "Десятичная точка");
  cbPointPosition = new QComboBox(gbPoint);
  cbPointPosition->setObjectName("cbPointPosition");
  // The click handler compares the text of the chosen item with "2", so these texts are part of
  // the logic and not only captions.
  cbPointPosition->addItems({"0", "2"});
  cbPointPosition->setCurrentIndex(0);
  btnSetPointPosition = FormButton(gbPoint, "btnSetPointPosition", "Установить положение точки");
  auto* point = new QGridLayout(gbPoint);
  point->addWidget(FormLabel(gbPoint, "lblPointPosition", "Количество знаков:", cbPointPosition), 0,
                   0);
  point->addWidget(cbPointPosition, 0, 1);
  point->addWidget(btnSetPointPosition, 0, 2);

  QGroupBox* gbPassword = Group(this, "gbSCPassword", "Пароль ЦТО");
  edtSCPassword = PasswordEdit(gbPassword, "edtSCPassword");
  edtNewSCPassword = PasswordEdit(gbPassword, "edtNewSCPassword");
  btnSetSCPassword = FormButton(gbPassword, "btnSetSCPassword", "Установить пароль ЦТО");
  auto* password = new QGridLayout(gbPassword);
  password->addWidget(FormLabel(gbPassword, "lblSCPassword", "Пароль ЦТО:", edtSCPassword), 0, 0);
  password->addWidget(edtSCPassword, 0, 1);
  password->addWidget(
      FormLabel(gbPassword, "lblNewSCPassword", "Новый пароль ЦТО:", edtNewSCPassword), 1, 0);
  password->addWidget(edtNewSCPassword, 1, 1);
  password->addWidget(btnSetSCPassword, 1, 2);
  password->addWidget(FormLabel(gbPassword, "lblSCPasswordNote",
                                "Установка нового пароля ЦТО длиной до 8 символов"),
                      2, 0, 1, 3);

  // The same column widths in all three grids line up the labels, fields and buttons across the
  // separate group boxes.
  for (QGridLayout* grid : {serial, point, password}) {
    grid->setColumnMinimumWidth(0, 150);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(2, 220);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbSerial);
  layout->addWidget(gbPoint);
  layout->addWidget(gbPassword);
  layout->addStretch();

  OnEvent(btnSetSerialNumber, &QPushButton::clicked, this, [this] { btnSetSerialNumberClick(); });
  OnEvent(btnSetPointPosition, &QPushButton::clicked, this, [this] { btnSetPointPositionClick(); });
  OnEvent(btnSetSCPassword, &QPushButton::clicked, this, [this] { btnSetSCPasswordClick(); });
}

void TfmWriteSerial::btnSetSerialNumberClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_SerialNumber(edtSerialNumber->text().toStdString());
  d.SetSerialNumber();
}

void TfmWriteSerial::btnSetPointPositionClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The driver takes a flag, not a number of digits: "2" sets it and "0" clears it.
  d.Set_PointPosition(cbPointPosition->currentText() == "2" ? VARIANT_TRUE : VARIANT_FALSE);
  d.SetPointPosition();
}

void TfmWriteSerial::btnSetSCPasswordClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // Both passwords are converted before SetSCPassword runs, so an invalid one in either field
  // stops the change. If only the new one is invalid, the current one has already been put into
  // the driver's property by then.
  d.Set_SCPassword(PasswordValue(edtSCPassword, "Пароль ЦТО"));
  d.Set_NewSCPassword(PasswordValue(edtNewSCPassword, "Новый пароль ЦТО"));
  d.SetSCPassword();
}
