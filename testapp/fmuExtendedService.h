#pragma once
// The page "Расширенное": one-click service settings (fields of table 10)
// and the device's six-byte service commands (FEh), two of which show what
// the device answers.

#include <cstdint>
#include <vector>

#include "testapp/untPages.h"

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;

class TfmExtendedService : public TPage {
 public:
  explicit TfmExtendedService(QWidget* Parent = nullptr);

  QFrame* pnlButtons;
  QPushButton* btnSetDFU;
  QPushButton* btnFormatSD;
  QPushButton* SetLastFDDate;
  QPushButton* btnEnableWorkaroundBugFN;
  QPushButton* DisableWorkaroundBugFN;
  QPushButton* btnEnable100Mbit;
  QPushButton* btnDisable100Mbit;
  QPushButton* btnSetNarrowTape;
  QPushButton* btnSetWideTape;
  QPushButton* btnSetFNTimeout2sec;
  QPushButton* btnSetFNTimeout30sec;
  QPushButton* btnSetLogging;
  QComboBox* cbLogSettings;
  QPushButton* btnGetFwVersion;
  QLineEdit* edtFwVersion;
  QPushButton* btnDecreaseReceiptSensorSensitive;
  QPushButton* btnResetReceiptSensorSensitive;
  QPushButton* btnFNOSUSupport;
  QLineEdit* edtOSUSupport;
  QPushButton* btnCheckStatusMGM;
  QPushButton* btnDontCheckStatusMGM;

  // The guarded button follows the guard in the registry.
  void UpdatePage() override;

 private:
  // Table 10, row 1: the driver's Password is back as it was on every way out.
  void WriteField(int Field, int Value);
  // 15 or 16, whichever the firmware names "ПРОВЕРЯТЬ…"; raises otherwise.
  int MGMField();
  void SendFixed(const std::vector<uint8_t>& Bytes);
  // The answer's bytes after the code echo and the error byte.
  std::vector<uint8_t> Query(const std::vector<uint8_t>& Bytes);

  void SetLastFDDateClick();
  void btnGetFwVersionClick();
  void btnFNOSUSupportClick();
  void btnSetLoggingClick();
  void MGMClick(int Value);
};
