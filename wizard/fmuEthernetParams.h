#pragma once
// The device's Ethernet settings: DHCP or a static address, and its TCP
// port.

#include "wizard/untNetPages.h"
#include "wizard/untWizardPage.h"

class QLabel;

class TfmEthernetParams : public TWizardPage {
 public:
  explicit TfmEthernetParams(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  QWidget* pnlArea = nullptr;
  TAddressEdits Edits;
  QLabel* lbl5 = nullptr;
};
