#pragma once
// The FFD version the registration writes: 1.05 or 1.2.

#include "wizard/untWizardPage.h"

class QComboBox;
class QLabel;

class TfmFFD : public TWizardPage {
 public:
  explicit TfmFFD(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  // The controls, kept in the middle of a wider window.
  QWidget* pnlArea = nullptr;

  QLabel* lblFFD = nullptr;
  QComboBox* cbbFFD = nullptr;
};
