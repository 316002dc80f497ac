#pragma once
// The search for devices on the serial ports.

#include "wizard/untWizardPage.h"

class TfmSearchDevice : public TWizardPage {
 public:
  explicit TfmSearchDevice(QWidget* Parent = nullptr);

  void Next() override;
};
