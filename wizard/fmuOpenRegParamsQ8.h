#pragma once
// The Q8 edition's registration parameter file: chosen, read and checked
// before any of it can reach the device.

#include "wizard/untWizardPage.h"

class QLabel;

class TfmOpenRegParamsQ8 : public TWizardPage {
 public:
  explicit TfmOpenRegParamsQ8(QWidget* Parent = nullptr);

  void Next() override;

  QLabel* lblInfo = nullptr;
};
