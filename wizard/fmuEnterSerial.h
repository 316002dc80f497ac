#pragma once
// The device's factory serial number.

#include "wizard/untWizardPage.h"

class TfmEnterSerial : public TWizardPage {
 public:
  explicit TfmEnterSerial(QWidget* Parent = nullptr);

  void Next() override;
};
