#pragma once
// The device's WiFi settings.

#include "wizard/untWizardPage.h"

class TfmWiFiParams : public TWizardPage {
 public:
  explicit TfmWiFiParams(QWidget* Parent = nullptr);
};
