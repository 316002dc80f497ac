#pragma once
// The client type: a legal entity or an entrepreneur.

#include "wizard/untWizardPage.h"

class TfmSelectClientType : public TWizardPage {
 public:
  explicit TfmSelectClientType(QWidget* Parent = nullptr);

  void Next() override;
};
