#pragma once
// The documents still waiting for the OFD.

#include "wizard/untWizardPage.h"

class TfmOFDExchangeState : public TWizardPage {
 public:
  explicit TfmOFDExchangeState(QWidget* Parent = nullptr);
};
