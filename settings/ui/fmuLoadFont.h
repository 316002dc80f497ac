#pragma once
// The service page that loads a user font and prints every character in it.

#include "settings/ui/ParamPage.h"

class QLabel;
class QPushButton;

class TfmLoadFont : public TParamPage {
 public:
  explicit TfmLoadFont(QWidget* Parent = nullptr);

  QPushButton* btnOpen;
  QPushButton* btnTestPrint;
  QLabel* lbl1;

 private:
  void btnOpenClick();
  void btnTestPrintClick();
};
