#pragma once
// The device search: whether it starts at once, and its time-out.

#include "settings/ui/ParamPage.h"

class QCheckBox;
class QLineEdit;

class TfmSearchParams : public TParamPage {
 public:
  explicit TfmSearchParams(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;

  QCheckBox* chbStartOnShow;
  QLineEdit* edtSearchTimeout;
};
