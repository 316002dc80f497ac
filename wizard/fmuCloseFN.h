#pragma once
// The closing of the FN archive.

#include "wizard/untWizardPage.h"

class TfmCloseFN : public TWizardPage {
 public:
  explicit TfmCloseFN(QWidget* Parent = nullptr);

  void Next() override;
};
