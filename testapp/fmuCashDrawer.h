#pragma once
// The page "Денежный ящик": a cash drawer opened by its number.

#include "testapp/untPages.h"

class QPushButton;
class QSpinBox;

class TfmCashDrawer : public TPage {
 public:
  explicit TfmCashDrawer(QWidget* Parent = nullptr);

  QSpinBox* seDrawer;
  QPushButton* btnOpenDrawer;

 private:
  void btnOpenDrawerClick();
};
