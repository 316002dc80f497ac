#pragma once
// The device's factory serial number: entered once, when the device has
// none (an empty one or zeros only). A scanned code with parts separated by
// ";" gives its third part.

#include <QPalette>
#include <string>

#include "wizard/untWizardPage.h"

class QLabel;
class QLineEdit;

// The third part of a text split at ";" when it has more than two parts,
// else the whole text.
std::string SerialPart(const std::string& Text);

class TfmEnterSerial : public TWizardPage {
 public:
  explicit TfmEnterSerial(QWidget* Parent = nullptr);

  void FormShow() override;
  void Next() override;

  QLabel* lblSerial = nullptr;
  QLineEdit* edtSerial = nullptr;
  QLabel* lblSerialEntered = nullptr;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // The device's serial number is there (ReadSerialNumber; disconnected
  // after); Serial gets it.
  static bool SerialEntered(std::string& Serial);

  bool FSerialEntered = false;
  QPalette FEditPalette;
};
