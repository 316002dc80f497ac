#pragma once
// The device's address and port, and the devices announcing themselves.

#include "wizard/untWizardPage.h"

class TfmTCPParams : public TWizardPage {
 public:
  explicit TfmTCPParams(QWidget* Parent = nullptr);
};
