#pragma once
// The first page: asks for the device to be connected, makes the driver's
// object and goes no further without the driver or with one too old.

#include <QString>
#include <cstdint>

#include "wizard/untWizardPage.h"

class QLabel;

// The oldest driver the wizard works with.
inline constexpr uint32_t kMinDriverVersion[4] = {4, 13, 0, 594};

class TfmConnectDevice : public TWizardPage {
 public:
  explicit TfmConnectDevice(QWidget* Parent = nullptr);

  void FormShow() override;
  void Next() override;

  QLabel* lbl1 = nullptr;
  QLabel* lblInfo = nullptr;
};

// The driver's version is the minimum or above.
bool DriverVersionAccepted(uint32_t Major, uint32_t Minor, uint32_t Release, uint32_t Build);
// The texts for a missing driver and for one older than the minimum.
QString NoDriverText();
QString OldDriverText();
