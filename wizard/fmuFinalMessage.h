#pragma once
// The end of a road: all steps done, Next leads back to the first page.

#include "wizard/untWizardPage.h"

class QLabel;

class TfmFinalMessage : public TWizardPage {
 public:
  explicit TfmFinalMessage(QWidget* Parent = nullptr);

  void Next() override;

  QLabel* lblInfo = nullptr;
};
