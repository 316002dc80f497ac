#pragma once
// The Q8 edition's device-parameters file: factory code, vending-machine
// number and FN model, saved with what the device reports.

#include "wizard/untWizardPage.h"

class QComboBox;
class QLabel;
class QLineEdit;

class TfmKKTParamsQ8 : public TWizardPage {
 public:
  explicit TfmKKTParamsQ8(QWidget* Parent = nullptr);

  void FormResize() override;
  void Next() override;

  // The controls, kept in the middle of a wider window.
  QWidget* pnlArea = nullptr;

  QLineEdit* edtFactoryCode = nullptr;
  QLineEdit* edtAutomatNumber = nullptr;
  QComboBox* cbbModelFN = nullptr;
  QLabel* lblInfo = nullptr;
};
