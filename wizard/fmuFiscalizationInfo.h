#pragma once
// The registration as the device has it: read back, shown as a slip, printed
// on the device and saved as text. Back is off here: going back to the
// registration page and on again would form a second report.

#include "wizard/untSlip.h"
#include "wizard/untWizardPage.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfmFiscalizationInfo : public TWizardPage {
 public:
  explicit TfmFiscalizationInfo(QWidget* Parent = nullptr);

  void FormShow() override;
  void Next() override;

  QLabel* lbl1 = nullptr;
  QLabel* lbl2 = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QPushButton* btnPrintReceipt = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnSaveQ8 = nullptr;

 private:
  void ReadBack();
  void btnPrintReceiptClick();
  void btnSaveClick();
  void btnSaveQ8Click();

  TSlip FSlip{40};
};
