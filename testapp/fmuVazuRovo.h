#pragma once
// The page "VazuRovo": the device's own text for an error code.

#include "testapp/untPages.h"

class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmVazuRovo : public TPage {
 public:
  explicit TfmVazuRovo(QWidget* Parent = nullptr);

  QSpinBox* edtErrorCode;
  QLineEdit* edtErrorDescription;
  QPushButton* btnOpenDrawer;

 private:
  void btnOpenDrawerClick();
};
