#pragma once
// The cashier who closes the FN archive.

#include "wizard/untWizardPage.h"

class TfmBeforeCloseFN : public TWizardPage {
 public:
  explicit TfmBeforeCloseFN(QWidget* Parent = nullptr);

  void Next() override;
};
