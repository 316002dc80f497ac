#pragma once
// The Q8 edition's device-parameters file.

#include "wizard/untWizardPage.h"

class TfmKKTParamsQ8 : public TWizardPage {
 public:
  explicit TfmKKTParamsQ8(QWidget* Parent = nullptr);
};
