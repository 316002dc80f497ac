#pragma once
// The device's Ethernet settings.

#include "wizard/untWizardPage.h"

class TfmEthernetParams : public TWizardPage {
 public:
  explicit TfmEthernetParams(QWidget* Parent = nullptr);
};
