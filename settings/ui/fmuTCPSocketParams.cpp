/*
 * Edits a direct TCP connection: address, port, time-out and exchange mode. UpdatePage reads them
 * from the driver and UpdateObject writes them back; the single address field is loaded from one
 * driver property but stored in two. The port can be typed or taken from the port dialog, which
 * changes only the field, so the driver gets it at the next UpdateObject.
 */
#include "settings/ui/fmuTCPSocketParams.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/com/HResult.h"
#include "platform/ui/Forms.h"
#include "settings/ui/ConnectionPage.h"
#include "settings/ui/PageControls.h"
#include "settings/ui/ParamPageGrid.h"
#include "settings/ui/UiText.h"
#include "settings/ui/fmuSelectTCPPortDlg.h"

TfmTCPSocketParams::TfmTCPSocketParams(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmTCPSocketParams");
  // The tag carries the page's connection type number.
  velkor::ui::SetTag(this, 6);
  lblComputer = NamedLabel(this, "lblComputer", "Адрес:");
  edtComputerName = new QLineEdit(this);
  edtComputerName->setObjectName("edtComputerName");
  lblComputer->setBuddy(edtComputerName);
  lblTCPReal = NamedLabel(this, "lblTCPReal", "Порт TCP:");
  edtTCPPort = NumberEdit(this, "edtTCPPort", "12345");
  lblTCPReal->setBuddy(edtTCPPort);
  btnSelectPort = FormButton(this, "btnSelectPort", "...");
  btnSelectPort->setFixedWidth(24);
  btnSelectPort->setToolTip(ResText("Выбрать из списка..."));
  lblTimeout = NamedLabel(this, "lblTimeout", "Таймаут:");
  edtTimeout = NumberEdit(this, "edtTimeout", "0");
  lblTimeout->setBuddy(edtTimeout);
  chkUsePlainTransferMode =
      PageCheckBox(this, "chkUsePlainTransferMode", "Использовать простой режим обмена");

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setColumnStretch(1, 1);
  grid->addWidget(lblComputer, 0, 0);
  // The address spans the field column and the button column, so its right edge lines up with the
  // port's button.
  grid->addWidget(edtComputerName, 0, 1, 1, 2);
  grid->addWidget(lblTCPReal, 1, 0);
  grid->addWidget(edtTCPPort, 1, 1);
  grid->addWidget(btnSelectPort, 1, 2);
  grid->addWidget(lblTimeout, 2, 0);
  grid->addWidget(edtTimeout, 2, 1);
  grid->addWidget(chkUsePlainTransferMode, 3, 0, 1, 3);
  // The empty row 4 takes the spare height and keeps the rows above it together at the top.
  grid->setRowStretch(4, 1);
  FitPageSize(this, 300);

  velkor::ui::OnEvent(btnSelectPort, &QPushButton::clicked, this, [this] { btnSelectPortClick(); });
}

std::string TfmTCPSocketParams::GetInfo() {
  return ResText(
             "Подключение TCP socket используется для\r\nподключения к ККТ, поддерживающим TCP "
             "интерфейс")
      .toStdString();
}

void TfmTCPSocketParams::UpdatePage() {
  IVelkor49& driver = PageDriver(*this);
  std::string address;
  // IPAddress alone fills the field, as UpdateObject puts the same text into ComputerName; a name
  // set only there does not show here.
  OleCheck(driver.Get_IPAddress(&address));
  edtComputerName->setText(Q(address));
  int32_t value = 0;
  OleCheck(driver.Get_TCPPort(&value));
  ShowInt(edtTCPPort, value);
  OleCheck(driver.Get_Timeout(&value));
  ShowInt(edtTimeout, value);
  OleCheck(driver.Get_PlainTransferMode(&value));
  // Any non-zero mode shows as checked, while UpdateObject writes 0 or 1.
  chkUsePlainTransferMode->setChecked(value != 0);
}

void TfmTCPSocketParams::UpdateObject() {
  IVelkor49& driver = PageDriver(*this);
  // The one field takes an address or a host name: both properties get it.
  const std::string address = edtComputerName->text().toStdString();
  OleCheck(driver.Set_ComputerName(address));
  OleCheck(driver.Set_IPAddress(address));
  // The flag is set even when the field holds a host name, so IPAddress is the property marked for
  // use.
  OleCheck(driver.Set_UseIPAddress(VARIANT_TRUE));
  OleCheck(driver.Set_TCPPort(EditInt(edtTCPPort)));
  OleCheck(driver.Set_Timeout(EditInt(edtTimeout)));
  OleCheck(driver.Set_PlainTransferMode(chkUsePlainTransferMode->isChecked() ? 1 : 0));
}

void TfmTCPSocketParams::btnSelectPortClick() {
  int port = 0;
  // After a cancel the field keeps its text, since port is used only when the dialog returns true.
  if (ShowSelectTCPPortDlg(port)) edtTCPPort->setText(QString::number(port));
}
