#pragma once
// The page "Операции ФН": a receipt for a device with an FN built step by
// step (opened, items added, also with the agent page's data, a subtotal,
// closed with the extended closing v2 or v3, cancelled), the non-resettable
// totals, cash in and out, a print continued and the last document copied.

#include "testapp/fmuExPayments.h"
#include "testapp/untPages.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class TWheelScrollBox;

class TfmFNOperation : public TPage {
 public:
  explicit TfmFNOperation(QWidget* Parent = nullptr);

  TWheelScrollBox* scrlbx1;
  QLineEdit* edtName;
  QLineEdit* edtPrice;
  QLineEdit* edtQuantity;
  QCheckBox* chkSumm1EnabledPosition;
  QLineEdit* edtSumm1Position;
  QCheckBox* chbTaxValue;
  QLineEdit* edtTaxValue;
  QCheckBox* chkDivisionalQuantity;
  QLineEdit* edtNumerator;
  QLineEdit* edtDenominator;
  QComboBox* cbPaymentTypeSign;
  QComboBox* cbPaymentItemSign;
  QComboBox* cbMeasureUnit;
  QComboBox* cbTax1;
  QComboBox* cbDepartment;
  QComboBox* cbCheckType;
  QLineEdit* edtSumm1;
  QLineEdit* edtSumm2;
  QLineEdit* edtSumm14;
  QLineEdit* edtSumm15;
  QLineEdit* edtSumm16;
  // edtTaxValues[0] is "edtTaxValue1", the last "edtTaxValue10".
  QLineEdit* edtTaxValues[10];
  QLineEdit* edtRoundingSumm;
  QLineEdit* edtStringForPrint;
  QComboBox* cbTaxSystem;
  QPlainTextEdit* memResult;
  QLabel* lblAgentNote;

  QPushButton* btnOpenCheck;
  QPushButton* btnFNOpenCorrectionReceipt;
  QPushButton* btnFNOperation;
  QPushButton* btnFNOperationAgent;
  QPushButton* btnSubtotal;
  QPushButton* btnFNCloseCheckEx;
  QPushButton* btnFNCloseCheckEx3;
  QPushButton* btnSummEx;
  QPushButton* btnFNGetClearableSumm;
  QPushButton* btnCancelCheck;
  QPushButton* btnCashIncome;
  QPushButton* btnCashOutcome;
  QPushButton* btnContinuePrint;
  QPushButton* btnRepeatDocument;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  // Empty amount and number edits get "0".
  void CorrectAllEdits();
  // The item's properties, steps 1 to 7 of an item.
  void SetItemProperties();
  // The receipt type for opening: 0 income, 2 its return, 1 expense, 3 its
  // return.
  int OpenCheckType() const;
  void CloseCheck(bool Version3);
  // A receipt opened of the page's type: a correction receipt or a sale.
  void OpenReceipt(bool Correction);
  // The cash in (or out) of "Сумма 1".
  void CashInOut(bool Income);
  void chkDivisionalQuantityClick();
  void btnOpenCheckClick();
  void btnFNOpenCorrectionReceiptClick();
  void btnFNOperationClick();
  void btnFNOperationAgentClick();
  void btnSubtotalClick();
  void btnSummExClick();
  void btnFNGetClearableSummClick();
  void btnCancelCheckClick();
  void btnCashIncomeClick();
  void btnCashOutcomeClick();
  void btnContinuePrintClick();
  void btnRepeatDocumentClick();

  // The sums 3 to 13, copied from the dialog before each closing.
  TExSumms FSumm{};
};
