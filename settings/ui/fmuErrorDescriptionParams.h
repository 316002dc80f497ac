#pragma once
// Whether the device's error texts are asked with a command of their own.

#include "settings/ui/ParamPage.h"

class QCheckBox;

class TfmErrorDescriptionParams : public TParamPage {
 public:
  explicit TfmErrorDescriptionParams(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;

  QCheckBox* chbRequestErrorDescription;
};
