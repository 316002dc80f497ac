#pragma once
// The page "Загрузчик": the version of the device's loader.

#include "testapp/untPages.h"

class QLineEdit;
class QPushButton;

class TfmLoader : public TPage {
 public:
  explicit TfmLoader(QWidget* Parent = nullptr);

  QPushButton* btnReadLoaderVersion;
  QLineEdit* edtLoaderVersion;

 private:
  void btnReadLoaderVersionClick();
};
