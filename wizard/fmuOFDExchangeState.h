/*
 * The page that shows how many documents are unsent; its show handler and refresh button share
 * UpdateState.
 */
#pragma once
// The documents still waiting for the OFD.

#include "wizard/untWizardPage.h"

class QLabel;
class QPushButton;

class TfmOFDExchangeState : public TWizardPage {
 public:
  explicit TfmOFDExchangeState(QWidget* Parent = nullptr);

  void FormShow() override;
  void Next() override;
  void UpdateState();

  QLabel* lblInfo = nullptr;
  QPushButton* btnRefresh = nullptr;
  QLabel* lblWait = nullptr;
};
