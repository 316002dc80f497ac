/*
 * Edits the device's WiFi settings in place: FormShow reads them from tables 21 and 22, and Next
 * writes them straight back, without going through the controller's RegParams. The DHCP box
 * decides which address fields are checked and written. Next ends with a message asking for a
 * restart of the device and chooses no next page.
 */
#include "wizard/fmuWiFiParams.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "foundation/ui/BaseForm.h"
#include "wizard/untController.h"
#include "wizard/untDataPages.h"
#include "wizard/untDriver.h"

TfmWiFiParams::TfmWiFiParams(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmWiFiParams");
  setWindowTitle(ResText("Настройки подключения WiFi"));
  pnlArea = PageArea(this);
  lbl6 = FormLabel(pnlArea, "lbl6", "Введите настройки сети и нажмите \"Далее\"");
  lbl6->setGeometry(30, 4, 650, 22);
  edtWiFiSSID = new QLineEdit(pnlArea);
  edtWiFiSSID->setObjectName("edtWiFiSSID");
  lblSerial = FormLabel(pnlArea, "lblSerial", "Точка доступа WiFI:", edtWiFiSSID);
  lblSerial->setGeometry(30, 36, 162, 22);
  edtWiFiSSID->setGeometry(200, 34, 250, 24);
  edtWiFiPass = new QLineEdit(pnlArea);
  edtWiFiPass->setObjectName("edtWiFiPass");
  edtWiFiPass->setEchoMode(QLineEdit::Password);
  lbl5 = FormLabel(pnlArea, "lbl5", "Пароль WiFi:", edtWiFiPass);
  lbl5->setGeometry(30, 68, 162, 22);
  edtWiFiPass->setGeometry(200, 66, 250, 24);
  Edits.Build(pnlArea, 98, true);
  // The WiFi interface's own address is the device's business.
  Edits.ipStatic->hide();
  // The clicked signal comes from the user's clicks and not from setChecked, which is why FormShow
  // calls UpdateControls itself after loading the box.
  QObject::connect(Edits.chkDHCP, &QCheckBox::clicked, this, [this] { Edits.UpdateControls(); });
}

void TfmWiFiParams::FormResize() {
  CentreArea(pnlArea, this);
}

void TfmWiFiParams::FormShow() {
  TDisconnectAtEnd disconnect;
  SetEditText(edtWiFiSSID, ReadTableStr(21, 1, 7));
  SetEditText(edtWiFiPass, ReadTableStr(21, 1, 8));
  // Field 1 of table 22 is inverted against the box: 0 means DHCP, 1 a static address. Next writes
  // it by the same rule.
  Edits.chkDHCP->setChecked(ReadTableInt(22, 1, 1) == 0);
  Edits.UpdateControls();
  SetEditText(Edits.ipStatic, ReadTableStr(22, 1, 2));
  SetEditText(Edits.ipMask, ReadTableStr(22, 1, 3));
  SetEditText(Edits.ipGateway, ReadTableStr(22, 1, 4));
  SetEditText(Edits.ipDNS, ReadTableStr(22, 1, 5));
  SetEditText(Edits.edtTCPPort, std::to_string(ReadTableInt(21, 1, 4)));
}

void TfmWiFiParams::Next() {
  TDisconnectAtEnd disconnect;
  const bool dhcp = Edits.chkDHCP->isChecked();
  // The port and the addresses are examined ahead of the first write, so a refused value does not
  // leave the device with half of the settings. IPOctets is called for its check alone; its result
  // is dropped.
  const int port = PortValue(Edits.edtTCPPort);
  if (!dhcp) {
    // The hidden address edit keeps what the device holds, maybe nothing.
    for (const QLineEdit* e : {Edits.ipMask, Edits.ipGateway, Edits.ipDNS}) IPOctets(e);
    if (!Edits.ipStatic->text().isEmpty()) IPOctets(Edits.ipStatic);
  }
  // This field and the next, like field 9 further down, get fixed values that do not depend on the
  // edits.
  WriteTableInt(21, 1, 3, 1);
  WriteTableInt(21, 1, 6, 1);
  WriteTableStr(21, 1, 7, EditText(edtWiFiSSID));
  WriteTableStr(21, 1, 8, EditText(edtWiFiPass));
  if (dhcp) {
    // With DHCP on, fields 2 to 5 are not written, so the static addresses stored in the device
    // stay there for a later switch back.
    WriteTableInt(22, 1, 1, 0);
  } else {
    WriteTableInt(22, 1, 1, 1);
    // The user cannot see this edit, so what goes back is the text FormShow read from the same
    // field.
    WriteTableStr(22, 1, 2, EditText(Edits.ipStatic));
    WriteTableStr(22, 1, 3, EditText(Edits.ipMask));
    WriteTableStr(22, 1, 4, EditText(Edits.ipGateway));
    WriteTableStr(22, 1, 5, EditText(Edits.ipDNS));
  }
  WriteTableInt(21, 1, 9, 0);
  WriteTableInt(21, 1, 4, port);
  ShowCentredMessage(
      "Настройки WiFi успешно записаны.\r\nПерезагрузите устройство и нажмите \"ОК\"");
}
