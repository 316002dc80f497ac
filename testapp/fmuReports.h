#pragma once
// The page "Отчеты": the device's shift reports (with and without closing,
// by departments, taxes, cashiers, hours and goods, the operation registers,
// a closing report kept in the device's buffer and printed later), the shift
// opened with the key-update state of the models that report it, and the FN
// report on the state of settlements listed in the result memo.

#include <cstdint>
#include <string>

#include "testapp/untPages.h"

class QPlainTextEdit;
class QPushButton;
class TDriver;

namespace fmuReports {

// The key-update state after the shift was opened, from UpdateKeysResultCode
// and UpdateKeysStatus, in the process language: one line, or two (LF between
// them) with the failure note.
std::string KeyUpdateText(int Code, int Status);

}  // namespace fmuReports

class TfmReports : public TPage {
 public:
  explicit TfmReports(QWidget* Parent = nullptr);

  QPushButton* btnPrintReportWithoutCleaning;
  QPushButton* btnPrintReportWithCleaning;
  QPushButton* btnPrintDepartmentReport;
  QPushButton* btnPrintTaxReport;
  QPushButton* btnPrintOperationReg;
  QPushButton* btnPrintZReportInBuffer;
  QPushButton* btnPrintZReportFromBuffer;
  QPushButton* btnPrintCashierReport;
  QPushButton* btnPrintHourlyReport;
  QPushButton* btnPrintWareReport;
  QPushButton* btnOpenSession;
  QPushButton* btnFNBuildCalculationStateReport;
  QPlainTextEdit* memResult;

 private:
  // A report member: the memo cleared, the member called, its result shown
  // by the information panel only.
  void Report(int32_t (TDriver::*Member)());
  void btnOpenSessionClick();
  void btnFNBuildCalculationStateReportClick();
};
