#pragma once
// The FFD version the registration writes: 1.05 or 1.2.

#include "wizard/untWizardPage.h"

class QComboBox;
class QLabel;

class TfmFFD : public TWizardPage {
 public:
  explicit TfmFFD(QWidget* Parent = nullptr);

  void FormShow() override;
  void Next() override;

  QLabel* lblFFD = nullptr;
  QComboBox* cbbFFD = nullptr;
};
