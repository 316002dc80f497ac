#pragma once
// The page "Перезагрузка": the device restarted.

#include "testapp/untPages.h"

class QPushButton;

class TfmReboot : public TPage {
 public:
  explicit TfmReboot(QWidget* Parent = nullptr);

  QPushButton* btnReboot;

 private:
  void btnRebootClick();
};
