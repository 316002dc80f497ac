#pragma once
// The place of installation: user, cashier, address, place of settlement,
// the receipt sender's e-mail and the cashier's INN.

#include "wizard/untWizardPage.h"

class QLabel;
class QLineEdit;

class TfmUserParams : public TWizardPage {
 public:
  explicit TfmUserParams(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  // The controls, kept in the middle of a wider window.
  QWidget* pnlArea = nullptr;

  QLineEdit* edtUser = nullptr;
  QLineEdit* edtOperator = nullptr;
  QLineEdit* edtAddress = nullptr;
  QLineEdit* edtPaymentPlace = nullptr;
  QLineEdit* edtSenderEmail = nullptr;
  QLineEdit* edtCashierINN = nullptr;
  QLabel* lblNote = nullptr;
};
