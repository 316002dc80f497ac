#pragma once
// The report on the current state of settlements.

#include "wizard/untWizardPage.h"

class TfmCalculationStateReport : public TWizardPage {
 public:
  explicit TfmCalculationStateReport(QWidget* Parent = nullptr);

  void Next() override;
};
