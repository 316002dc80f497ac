#pragma once
// The registration data before they are written.

#include "wizard/untWizardPage.h"

class TfmFiscalizationBefore : public TWizardPage {
 public:
  explicit TfmFiscalizationBefore(QWidget* Parent = nullptr);

  void Next() override;
};
