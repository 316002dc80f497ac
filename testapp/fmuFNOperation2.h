#pragma once
// The page "Чек коррекции (ФФД 1.05)": correction receipts of the FN with one
// sum, twelve sums or sixteen sums, the last two also with the tags of the
// correction's basis sent first.

#include <vector>

#include "foundation/DriverTypes.h"
#include "testapp/untPages.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TWheelScrollBox;
class TfmFNOperation2 : public TPage {
 public:
  explicit TfmFNOperation2(QWidget* Parent = nullptr);

  static constexpr int kSummCount = 16;

  TWheelScrollBox* scrlbx1;
  QComboBox* cbCorrectionType;
  QComboBox* cbCalculationSign;
  QComboBox* cbTaxSystem;
  QLineEdit* edtSumm[kSummCount];  // edtSumm1 … edtSumm16
  QLineEdit* edtDocNumber;
  QDateEdit* dtpDate;
  QPlainTextEdit* Memo;
  QPushButton* btnFNBeginCorrectionReceipt;
  QPushButton* btnFNBuildCorrectionReceipt;
  QPushButton* btnFNBuildCorrectionReceipt2;
  QPushButton* btnCorrectionReceiptWithTags;
  QPushButton* btnFNBuildCorrectionReceipt3;
  QPushButton* btnCorrectionReceiptWithTags3;

 private:
  void btnFNBeginCorrectionReceiptClick();
  void btnFNBuildCorrectionReceiptClick();
  void btnFNBuildCorrectionReceipt2Click();
  void btnCorrectionReceiptWithTagsClick();
  void btnFNBuildCorrectionReceipt3Click();
  void btnCorrectionReceiptWithTags3Click();

  void Begin();
  void SendBasis();
  // Summ1 … SummCount from the edits; a text that is no sum raises.
  std::vector<Currency> ReadSumms(int SummCount) const;
  // The sums, the correction's kind, sign and tax system.
  void SetReceipt(const std::vector<Currency>& Summs);
  int CalculationSign() const;
  void ShowResult();
};
