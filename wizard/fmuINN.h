#pragma once
// The user's INN and the registration number.

#include "wizard/untWizardPage.h"

class TfmINN : public TWizardPage {
 public:
  explicit TfmINN(QWidget* Parent = nullptr);

  void Next() override;
};
