#pragma once
// The closing of the FN archive: the FN leaves its fiscal mode for good. The
// Q8 edition then saves the closing's report.

#include "wizard/Q8File.h"
#include "wizard/untWizardPage.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TfmCloseFN : public TWizardPage {
 public:
  explicit TfmCloseFN(QWidget* Parent = nullptr);

  void FormShow() override;
  void Next() override;

  QLabel* lblStatus = nullptr;
  QLabel* lblQ8FactoryCode = nullptr;
  QLineEdit* edtQ8FactoryCode = nullptr;
  QPushButton* btnSaveQ8 = nullptr;

  // The closing as the Q8 report gives it.
  TQ8CloseFNRec FQ8Params;

 private:
  void ShowQ8Controls(bool Visible);
  void ReadQ8Params();
  void btnSaveQ8Click();
};
