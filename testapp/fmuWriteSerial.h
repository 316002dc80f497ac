#pragma once
// The page "Программирование": the device's serial number, its decimal
// point and its service-centre password.

#include "testapp/untPages.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfmWriteSerial : public TPage {
 public:
  explicit TfmWriteSerial(QWidget* Parent = nullptr);

  QLineEdit* edtSerialNumber;
  QComboBox* cbPointPosition;
  // Secrets: they echo dots and are never stored.
  QLineEdit* edtSCPassword;
  QLineEdit* edtNewSCPassword;
  QPushButton* btnSetSerialNumber;
  QPushButton* btnSetPointPosition;
  QPushButton* btnSetSCPassword;

 private:
  void btnSetSerialNumberClick();
  void btnSetPointPositionClick();
  void btnSetSCPasswordClick();
};
