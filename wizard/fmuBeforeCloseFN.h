#pragma once
// The cashier who closes the FN archive: the name goes to the system
// administrator's row of the operators' table, whose name the closing
// report carries.

#include "wizard/untWizardPage.h"

class QLabel;
class QLineEdit;

class TfmBeforeCloseFN : public TWizardPage {
 public:
  explicit TfmBeforeCloseFN(QWidget* Parent = nullptr);

  void Next() override;

  QLabel* lblCashier = nullptr;
  QLineEdit* edtCashier = nullptr;
};
