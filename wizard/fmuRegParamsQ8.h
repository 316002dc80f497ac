#pragma once
// The Q8 edition's registration parameters.

#include "wizard/untWizardPage.h"

class TfmRegParamsQ8 : public TWizardPage {
 public:
  explicit TfmRegParamsQ8(QWidget* Parent = nullptr);
};
