#pragma once
// The Q8 edition's registration parameters the file does not carry: the
// cashier, the tax site, the sender, the FFD version and the reason.

#include "wizard/untWizardPage.h"

class QComboBox;
class QLabel;
class QLineEdit;

class TfmRegParamsQ8 : public TWizardPage {
 public:
  explicit TfmRegParamsQ8(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  // The controls, kept in the middle of a wider window.
  QWidget* pnlArea = nullptr;

  QLineEdit* edtCashierName = nullptr;
  QLineEdit* edtCashierPosition = nullptr;
  QLineEdit* edtCashierINN = nullptr;
  QLineEdit* edtFNSSite = nullptr;
  QLineEdit* edtSenderEmail = nullptr;
  QComboBox* cbbFFD = nullptr;
  QLabel* lblReasonCode = nullptr;
  QComboBox* cbbReasonCode = nullptr;
};
