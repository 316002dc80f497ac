/*
 * Takes the static network settings and the TCP port of the RNDIS link, writes them to the
 * device's tables and keeps the address and port in the controller. FormShow fills the shared
 * address edits from the device, and Next checks them, writes them back and names the checking
 * page.
 */
#include "wizard/fmuRNDISParams.h"

#include <QLabel>
#include <QLineEdit>

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuCheckRNDIS.h"
#include "wizard/untController.h"
#include "wizard/untDataPages.h"
#include "wizard/untDriver.h"

TfmRNDISParams::TfmRNDISParams(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmRNDISParams");
  setWindowTitle(ResText("Настройки подключения RNDIS"));
  pnlArea = PageArea(this);
  lbl5 = FormLabel(pnlArea, "lbl5",
                   "Введите настройки сети, подключите ККТ к ПК при помощи USB кабеля и нажмите "
                   "\"Далее\"");
  lbl5->setWordWrap(true);
  lbl5->setGeometry(30, 4, 650, 40);
  Edits.Build(pnlArea, 56, false);
}

void TfmRNDISParams::FormResize() {
  CentreArea(pnlArea, this);
}

void TfmRNDISParams::FormShow() {
  TDisconnectAtEnd disconnect;
  Edits.UpdateControls();
  Edits.ipStatic->setFocus();
  Edits.ReadWired();
}

void TfmRNDISParams::Next() {
  TDisconnectAtEnd disconnect;
  TController& c = Controller();
  // The port and the addresses are checked ahead of the first write, so a rejected entry leaves
  // the device's tables as they were.
  const int port = PortValue(Edits.edtTCPPort);
  Edits.CheckWired();
  WriteTableInt(21, 1, 3, 1);
  WriteTableInt(21, 1, 6, 0);
  Edits.WriteWiredStatic();
  WriteTableInt(21, 1, 4, port);
  WriteTableInt(21, 1, 9, 1);
  // The controller takes the values only after the table writes.
  c.IP = EditText(Edits.ipStatic);
  c.TCPPort = port;
  c.NextPageClass = PageClass<TfmCheckRNDIS>();
  ShowCentredMessage(
      "Настройки RNDIS успешно записаны.\r\nПерезагрузите устройство и нажмите \"ОК\"");
}
