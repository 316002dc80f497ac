#pragma once
// The page "Запросы": the device's state as the driver reads it (long and
// short status, device metrics, model parameters, error texts, serial
// number) laid out in one read-only memo, and the reset, the beep, the
// driver's version and its table editor.

#include <string>
#include <vector>

#include "testapp/untPages.h"

class QPlainTextEdit;
class QPushButton;
class TDriver;

// One flag of the status reports, as the driver decoded it.
struct TStatusFlag {
  std::string Label;
  bool Value;
};
// The device's flags in the reports' order after a status read; the two
// EKLZ rows only on a device without a fiscal storage.
std::vector<TStatusFlag> StatusFlags(TDriver& D, bool CapFN);
// The fiscal memory's flags (a device without a fiscal storage).
std::vector<TStatusFlag> FMStatusFlags(TDriver& D);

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
