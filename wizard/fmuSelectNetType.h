#pragma once
// The device's network interface to the OFD: Ethernet, WiFi or RNDIS.

#include "wizard/untWizardPage.h"

class QListWidget;

class TfmSelectNetType : public TWizardPage {
 public:
  explicit TfmSelectNetType(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  QListWidget* listBox = nullptr;
};
