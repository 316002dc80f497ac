#pragma once
// The settings storage page: the registry root the driver keeps its
// settings under, and the load of the settings stored under the other root.

#include "settings/ui/ParamPage.h"

class QPushButton;
class QRadioButton;

class TfmSaveSettingsParams : public TParamPage {
 public:
  explicit TfmSaveSettingsParams(QWidget* Parent = nullptr);

  void UpdatePage() override;
  // Written to the driver (and its storage-type file) at once.
  void SetDefaults() override;
  void UpdateObject() override;

  QRadioButton* rbLocalMachine;
  QRadioButton* rbCurrentUser;
  QPushButton* btnLoadParams;

 private:
  // Every page shows the settings of the selected root; the driver's
  // storage type stays what it was.
  void btnLoadParamsClick();
};
