#pragma once
// The translation page: whether the names of the device's tables and fields
// are translated.

#include "settings/ui/ParamPage.h"

class QCheckBox;

class TfmTranslation : public TParamPage {
 public:
  explicit TfmTranslation(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;

  QCheckBox* chbTranslationEnabled;
};
