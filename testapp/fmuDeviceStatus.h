#pragma once
// The page "Запросы": the device's state as the driver reads it (long and
// short status, device metrics, model parameters, error texts, serial
// number) laid out in one read-only memo, and the reset, the beep, the
// driver's version and its table editor.

#include "testapp/untPages.h"

class QPlainTextEdit;
class QPushButton;

class TfmDeviceStatus : public TPage {
 public:
  explicit TfmDeviceStatus(QWidget* Parent = nullptr);

  QPlainTextEdit* Memo;
  QPushButton* btnEcrStatus;
  QPushButton* btnShortEcrStatus;
  QPushButton* btnDeviceMetrics;
  QPushButton* btnGetModelParams;
  QPushButton* btnErrorList;
  QPushButton* btnDriverVersion;
  QPushButton* btnResetPrinter;
  QPushButton* btnTables;
  QPushButton* btnSerial;
  QPushButton* btnBeep;

 private:
  void btnEcrStatusClick();
  void btnShortEcrStatusClick();
  void btnDeviceMetricsClick();
  void btnGetModelParamsClick();
  void btnErrorListClick();
  void btnDriverVersionClick();
  void btnResetPrinterClick();
  void btnTablesClick();
  void btnSerialClick();
  void btnBeepClick();
};
