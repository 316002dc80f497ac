#pragma once
// The fiscal-data operator's settings.

#include "wizard/untWizardPage.h"

class TfmOFDParams : public TWizardPage {
 public:
  explicit TfmOFDParams(QWidget* Parent = nullptr);

  void Next() override;
};
