#pragma once
// The page "Прошивка": a firmware update through the driver by DFU, XMODEM
// or the SD card, after warnings about connections and models that do not
// suit the method, and the update's progress polled while it runs.

#include "testapp/untPages.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

class TfmFirmwareUpdate : public TPage {
 public:
  explicit TfmFirmwareUpdate(QWidget* Parent = nullptr);

  QLineEdit* edtFileName;
  QPushButton* btnOpenFile;
  QComboBox* cbUpdateMethod;
  QPushButton* btnUpdateFirmware;
  QPushButton* btnCancelFirmwareUpdate;
  QLineEdit* edtFWUpdateStatus;
  QTimer* Timer;

 private:
  void btnOpenFileClick();
  void btnUpdateFirmwareClick();
  void btnCancelFirmwareUpdateClick();
  void TimerTimer();
  // OK and Cancel, Cancel the default; Cancel ends the action.
  void Confirm(const char* Text);
};
