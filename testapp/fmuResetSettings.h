#pragma once
// The page "Обнуление": the device's summary reset and its technological
// reset, each asked for again before the device's data is gone.

#include "testapp/untPages.h"

class QPushButton;

class TfmResetSettings : public TPage {
 public:
  explicit TfmResetSettings(QWidget* Parent = nullptr);

  QPushButton* btnResetSummary;
  QPushButton* btnResetSettings;

 private:
  // "Вы уверены?" under the button's caption; true for Yes.
  bool Confirmed(const QPushButton* Button);
  void btnResetSummaryClick();
  void btnResetSettingsClick();
};
