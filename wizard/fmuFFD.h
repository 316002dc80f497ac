#pragma once
// The FFD version.

#include "wizard/untWizardPage.h"

class TfmFFD : public TWizardPage {
 public:
  explicit TfmFFD(QWidget* Parent = nullptr);

  void Next() override;
};
