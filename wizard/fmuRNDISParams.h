#pragma once
// The device's RNDIS settings.

#include "wizard/untWizardPage.h"

class TfmRNDISParams : public TWizardPage {
 public:
  explicit TfmRNDISParams(QWidget* Parent = nullptr);
};
