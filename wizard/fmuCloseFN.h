#pragma once
// The closing of the FN archive: the FN leaves its fiscal mode for good.

#include "wizard/untWizardPage.h"

class QLabel;

class TfmCloseFN : public TWizardPage {
 public:
  explicit TfmCloseFN(QWidget* Parent = nullptr);

  void FormShow() override;
  void Next() override;

  QLabel* lblStatus = nullptr;
};
