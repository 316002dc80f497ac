#pragma once
// The page of the main Quenda server: nothing to set, a check only.

#include "firmware/ui/fmuUpdateSourcePage.h"

class QPlainTextEdit;

class TfmUpdateParamsQuenda : public TfmUpdateSourcePage {
 public:
  explicit TfmUpdateParamsQuenda(QWidget* Parent = nullptr);

  QPlainTextEdit* Memo1;

 protected:
  void CheckForUpdate() override;
};
