#pragma once
// The report on the current state of settlements, printed by the device.

#include "wizard/untWizardPage.h"

class QLabel;

class TfmCalculationStateReport : public TWizardPage {
 public:
  explicit TfmCalculationStateReport(QWidget* Parent = nullptr);

  void Next() override;

  QLabel* lblInfo = nullptr;
};
