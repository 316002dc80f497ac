#pragma once
// The user's INN and the device's registration number; a number that does
// not belong to this device and INN is questioned before it is written.

#include "wizard/untWizardPage.h"

class QLabel;
class QLineEdit;
class TDigitsValidator;

class TfmINN : public TWizardPage {
 public:
  explicit TfmINN(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  // The controls, kept in the middle of a wider window.
  QWidget* pnlArea = nullptr;

  QLabel* lblINN = nullptr;
  QLineEdit* edtINN = nullptr;
  QLabel* lblRNM = nullptr;
  QLineEdit* edtRNM = nullptr;
  QLabel* lblInfo = nullptr;

 private:
  TDigitsValidator* FINNDigits = nullptr;
};
