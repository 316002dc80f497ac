#pragma once
// The device's WiFi settings: the network, its password, DHCP or a static
// address, and the device's TCP port.

#include "wizard/untNetPages.h"
#include "wizard/untWizardPage.h"

class QLabel;
class QLineEdit;

class TfmWiFiParams : public TWizardPage {
 public:
  explicit TfmWiFiParams(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  QWidget* pnlArea = nullptr;
  QLabel* lblSerial = nullptr;
  QLineEdit* edtWiFiSSID = nullptr;
  QLabel* lbl5 = nullptr;
  QLineEdit* edtWiFiPass = nullptr;
  TAddressEdits Edits;
  QLabel* lbl6 = nullptr;
};
