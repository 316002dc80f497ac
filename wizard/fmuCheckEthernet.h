#pragma once
// The link check over Ethernet.

#include "wizard/untWizardPage.h"

class TfmCheckEthernet : public TWizardPage {
 public:
  explicit TfmCheckEthernet(QWidget* Parent = nullptr);
};
