#pragma once
// The port lock time-out of the sharing server's ports.

#include "settings/ui/ParamPage.h"

class QLineEdit;

class TfmLockParams : public TParamPage {
 public:
  explicit TfmLockParams(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;

  QLineEdit* edtLockTimeout;
};
