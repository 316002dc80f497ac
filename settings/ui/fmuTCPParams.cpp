/*
 * Extends the serial-line page with the address of a server: a computer name or an IP address,
 * chosen by two radio buttons, and a TCP port. Both texts are loaded and stored whichever one is
 * chosen, and UseIPAddress alone records the choice. The base class handles its own settings first
 * in both directions.
 */
#include "settings/ui/fmuTCPParams.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/com/HResult.h"
#include "settings/ui/PageControls.h"
#include "settings/ui/ParamPageGrid.h"
#include "settings/ui/UiText.h"

TfmTCPParams::TfmTCPParams(QWidget* Parent) : TSerialLinePage(Parent, "fmTCPParams", 1) {
  // One parent, so the two buttons exclude each other.
  rbComputer = PageRadioButton(this, "rbComputer", "Компьютер:");
  edtComputerName = new QLineEdit(this);
  edtComputerName->setObjectName("edtComputerName");
  // Kept from the form; it does nothing.
  btnComputerName = FormButton(this, "btnComputerName", "...");
  btnComputerName->setFixedWidth(24);
  rbIPAddress = PageRadioButton(this, "rbIPAddress", "IP адрес");
  edtIPAddress = new QLineEdit(this);
  edtIPAddress->setObjectName("edtIPAddress");
  lblTCPPort = NamedLabel(this, "lblTCPPort", "Порт TCP:");
  edtTCPPort = NumberEdit(this, "edtTCPPort", "211");
  lblTCPPort->setBuddy(edtTCPPort);
  // Gives the pair a choice until UpdatePage sets the stored one.
  rbComputer->setChecked(true);
  AddRow(rbComputer, edtComputerName, btnComputerName);
  AddRow(rbIPAddress, edtIPAddress);
  AddRow(lblTCPPort, edtTCPPort);
  End();
}

std::string TfmTCPParams::GetInfo() {
  return ResText(
             "Тип подключения \"TCP\" используется\r\nдля удаленного подключения к ККТ через "
             "сервер ККТ")
      .toStdString();
}

void TfmTCPParams::UpdatePage() {
  TSerialLinePage::UpdatePage();
  IVelkor49& driver = PageDriver(*this);
  std::string text;
  OleCheck(driver.Get_ComputerName(&text));
  edtComputerName->setText(Q(text));
  VARIANT_BOOL useAddress = VARIANT_FALSE;
  // VARIANT_TRUE is -1 and not 1, so the flag is compared with VARIANT_FALSE, and any other value
  // selects the address.
  OleCheck(driver.Get_UseIPAddress(&useAddress));
  (useAddress != VARIANT_FALSE ? rbIPAddress : rbComputer)->setChecked(true);
  int32_t port = 0;
  OleCheck(driver.Get_TCPPort(&port));
  ShowInt(edtTCPPort, port);
  OleCheck(driver.Get_IPAddress(&text));
  edtIPAddress->setText(Q(text));
}

// Stores the text of the unchosen field too, so switching the radio button later brings back the
// other way of naming the server without typing it again.
void TfmTCPParams::UpdateObject() {
  TSerialLinePage::UpdateObject();
  IVelkor49& driver = PageDriver(*this);
  OleCheck(driver.Set_TCPPort(EditInt(edtTCPPort)));
  OleCheck(driver.Set_IPAddress(edtIPAddress->text().toStdString()));
  OleCheck(driver.Set_ComputerName(edtComputerName->text().toStdString()));
  OleCheck(driver.Set_UseIPAddress(rbIPAddress->isChecked() ? VARIANT_TRUE : VARIANT_FALSE));
}
