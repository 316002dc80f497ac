#pragma once
// The language page: the code page of the device's texts (a driver
// setting) and the language of the library's own texts (the user's
// locale.ini, written at once and used from the next start).

#include "settings/ui/ParamPage.h"

class QComboBox;

class TfmLanguageParams : public TParamPage {
 public:
  explicit TfmLanguageParams(QWidget* Parent = nullptr);

  void UpdatePage() override;
  // The code page goes to the driver at once; the language stays.
  void SetDefaults() override;
  void UpdateObject() override;

  QComboBox* cbCodePage;
  QComboBox* cbLanguage;

 private:
  void FormCreate();
  void cbLanguageChange();
};
