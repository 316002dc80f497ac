#pragma once
// The registration data as a slip before they are written; Next writes them
// and has the device form the registration or re-registration report.

#include "wizard/untSlip.h"
#include "wizard/untWizardPage.h"

class QLabel;
class QPlainTextEdit;

class TfmFiscalizationBefore : public TWizardPage {
 public:
  explicit TfmFiscalizationBefore(QWidget* Parent = nullptr);

  void FormShow() override;
  void Next() override;

  QLabel* lbl1 = nullptr;
  QPlainTextEdit* Memo = nullptr;

 private:
  TSlip FSlip{80};
};
