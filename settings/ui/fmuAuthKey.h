#pragma once
// The authorisation key page: how the device's key is kept, and a key given
// to the driver to keep. A stored key is never shown.

#include "settings/ui/ParamPage.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

class TfmAuthKey : public TParamPage {
 public:
  explicit TfmAuthKey(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;

  QLineEdit* edtAuthKey;
  QPushButton* btnSaveAuthKey;
  QRadioButton* rbUseProperty;
  QRadioButton* rbKeepDriver;

 private:
  // 16 bytes of hexadecimal text to the driver at once.
  void btnSaveAuthKeyClick();
};
