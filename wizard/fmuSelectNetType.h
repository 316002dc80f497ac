#pragma once
// The device's network interface to the OFD.

#include "wizard/untWizardPage.h"

class TfmSelectNetType : public TWizardPage {
 public:
  explicit TfmSelectNetType(QWidget* Parent = nullptr);
};
