#pragma once
// The link check over RNDIS.

#include "wizard/untWizardPage.h"

class TfmCheckRNDIS : public TWizardPage {
 public:
  explicit TfmCheckRNDIS(QWidget* Parent = nullptr);
};
