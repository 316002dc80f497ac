#pragma once
// The kinds of work the wizard does with the connected device; the choice
// starts its road.

#include "wizard/untWizardPage.h"

class QLabel;
class QListWidget;

class TfmSelectWorkType : public TWizardPage {
 public:
  explicit TfmSelectWorkType(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  QLabel* lblDevice = nullptr;
  QListWidget* listBox = nullptr;
};
