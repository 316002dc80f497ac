#pragma once
// The page "Моно": a payment token the device generates.

#include "testapp/untPages.h"

class QLineEdit;
class QPushButton;

class TfmMono : public TPage {
 public:
  explicit TfmMono(QWidget* Parent = nullptr);

  // A secret: never stored.
  QLineEdit* edtToken;
  QPushButton* btnGenerateMonoToken;

 private:
  void btnGenerateMonoTokenClick();
};
