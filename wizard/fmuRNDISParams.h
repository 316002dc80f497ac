#pragma once
// The device's RNDIS settings: always a static address, and its TCP port.

#include "wizard/untNetPages.h"
#include "wizard/untWizardPage.h"

class QLabel;

class TfmRNDISParams : public TWizardPage {
 public:
  explicit TfmRNDISParams(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  QWidget* pnlArea = nullptr;
  TAddressEdits Edits;
  QLabel* lbl5 = nullptr;
};
