/*
 * Shows the device's current Ethernet settings and writes the changed ones to its tables, then
 * leads to the page that checks the connection. TAddressEdits holds the controls and does the
 * reading, checking and writing of the static address; this page adds the DHCP switch and the
 * port. What was chosen is also left in the controller for later pages.
 */
#include "wizard/fmuEthernetParams.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "foundation/ui/BaseForm.h"
#include "wizard/fmuCheckEthernet.h"
#include "wizard/untController.h"
#include "wizard/untDataPages.h"
#include "wizard/untDriver.h"

TfmEthernetParams::TfmEthernetParams(QWidget* Parent) : TWizardPage(Parent) {
  setObjectName("fmEthernetParams");
  setWindowTitle(ResText("Параметры Ethernet"));
  pnlArea = PageArea(this);
  lbl5 = FormLabel(pnlArea, "lbl5", "Введите настройки сети и нажмите \"Далее\"");
  lbl5->setGeometry(30, 10, 650, 22);
  Edits.Build(pnlArea, 44, true);
  // clicked comes only from the user, not from setChecked, so FormShow has to call UpdateControls
  // itself.
  QObject::connect(Edits.chkDHCP, &QCheckBox::clicked, this, [this] { Edits.UpdateControls(); });
}

void TfmEthernetParams::FormResize() {
  CentreArea(pnlArea, this);
}

void TfmEthernetParams::FormShow() {
  TDisconnectAtEnd disconnect;
  // The field is the reverse of the box: 0 means DHCP is on, which is also what Next writes for
  // it.
  Edits.chkDHCP->setChecked(ReadTableInt(16, 1, 1) == 0);
  Edits.UpdateControls();
  Edits.ReadWired();
}

void TfmEthernetParams::Next() {
  TDisconnectAtEnd disconnect;
  TController& c = Controller();
  const bool dhcp = Edits.chkDHCP->isChecked();
  const int port = PortValue(Edits.edtTCPPort);
  // Nothing written for a half-typed address.
  if (!dhcp) Edits.CheckWired();
  WriteTableInt(21, 1, 3, 1);
  WriteTableInt(21, 1, 6, 0);
  if (dhcp) {
    WriteTableInt(16, 1, 1, 0);
    c.DHCP = true;
  } else {
    Edits.WriteWiredStatic();
    c.DHCP = false;
    c.IP = EditText(Edits.ipStatic);
    c.TCPPort = port;
  }
  WriteTableInt(21, 1, 4, port);
  WriteTableInt(21, 1, 9, 0);
  c.NextPageClass = PageClass<TfmCheckEthernet>();
  ShowCentredMessage(
      "Настройки Ethernet успешно записаны.\r\nПерезагрузите устройство и нажмите \"ОК\"");
}
