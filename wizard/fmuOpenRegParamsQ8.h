#pragma once
// The Q8 edition's registration-parameters file.

#include "wizard/untWizardPage.h"

class TfmOpenRegParamsQ8 : public TWizardPage {
 public:
  explicit TfmOpenRegParamsQ8(QWidget* Parent = nullptr);
};
