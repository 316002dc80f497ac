#pragma once
// The place of installation: user, cashier, address.

#include "wizard/untWizardPage.h"

class TfmUserParams : public TWizardPage {
 public:
  explicit TfmUserParams(QWidget* Parent = nullptr);

  void Next() override;
};
