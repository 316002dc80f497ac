#pragma once
// The registration's result: shown, printed, saved.

#include "wizard/untWizardPage.h"

class TfmFiscalizationInfo : public TWizardPage {
 public:
  explicit TfmFiscalizationInfo(QWidget* Parent = nullptr);

  void Next() override;
};
