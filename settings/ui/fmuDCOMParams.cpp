/*
 * Adds a computer name to the settings of the serial line page, in a row of its own. Both ways the
 * base class handles its serial settings first and the name follows, going through the driver's
 * property.
 */
#include "settings/ui/fmuDCOMParams.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/com/HResult.h"
#include "settings/ui/UiText.h"

TfmDCOMParams::TfmDCOMParams(QWidget* Parent) : TSerialLinePage(Parent, "fmDCOMParams", 2) {
  lblComputerName = NamedLabel(this, "lblComputerName", "Компьютер:");
  edtComputerName = new QLineEdit(this);
  edtComputerName->setObjectName("edtComputerName");
  lblComputerName->setBuddy(edtComputerName);
  // Kept from the form; it does nothing.
  btnComputerName = FormButton(this, "btnComputerName", "...");
  btnComputerName->setFixedWidth(24);
  AddRow(lblComputerName, edtComputerName, btnComputerName);
  End();
}

std::string TfmDCOMParams::GetInfo() {
  return ResText(
             "Тип подключения \"DCOM\" используется\r\nдля удаленного подключения к ККТ через "
             "сервер ККТ")
      .toStdString();
}

void TfmDCOMParams::UpdatePage() {
  TSerialLinePage::UpdatePage();
  std::string name;
  OleCheck(PageDriver(*this).Get_ComputerName(&name));
  edtComputerName->setText(Q(name));
}

void TfmDCOMParams::UpdateObject() {
  TSerialLinePage::UpdateObject();
  // The line settings are already in the driver by now, so an error raised here leaves them
  // written and only the name refused.
  OleCheck(PageDriver(*this).Set_ComputerName(edtComputerName->text().toStdString()));
}
