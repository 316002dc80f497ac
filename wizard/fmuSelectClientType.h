#pragma once
// The client type: a legal entity or an entrepreneur; it sets the length of
// the INN the INN page takes.

#include "wizard/untWizardPage.h"

class QListWidget;

class TfmSelectClientType : public TWizardPage {
 public:
  explicit TfmSelectClientType(QWidget* Parent = nullptr);

  void FormShow() override;
  void FormResize() override;
  void Next() override;

  QListWidget* listBox = nullptr;
};
