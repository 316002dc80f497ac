#pragma once
// The page "UIN": the device's UIN entered by a raw service command.

#include "testapp/untPages.h"

class QLineEdit;
class QPushButton;

class TfmUIN : public TPage {
 public:
  explicit TfmUIN(QWidget* Parent = nullptr);

  QLineEdit* edtUIN;
  QPushButton* btnEnterUIN;

 private:
  void btnEnterUINClick();
};
