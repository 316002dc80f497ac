#pragma once
// The tax systems and the work modes.

#include "wizard/untWizardPage.h"

class TfmWorkMode : public TWizardPage {
 public:
  explicit TfmWorkMode(QWidget* Parent = nullptr);

  void Next() override;
};
