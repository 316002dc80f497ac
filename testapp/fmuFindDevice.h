#pragma once
// The page "Поиск устройства": the driver's search over the serial ports.

#include "testapp/untPages.h"

class QPlainTextEdit;
class QPushButton;

class TfmFindDevice : public TPage {
 public:
  explicit TfmFindDevice(QWidget* Parent = nullptr);

  // Editable, so that its last content is stored and comes back.
  QPlainTextEdit* Memo;
  QPushButton* btnRead;

 private:
  void btnReadClick();
};
