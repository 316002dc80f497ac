#pragma once
// The reports page: the control tape report before the Z report, and what
// the driver does itself when a receipt or a shift opens.

#include "settings/ui/ParamPage.h"

class QCheckBox;

class TfmReportParams : public TParamPage {
 public:
  explicit TfmReportParams(QWidget* Parent = nullptr);

  void UpdatePage() override;
  void UpdateObject() override;

  QCheckBox* chbPrintJournalBeforeZReport;
  QCheckBox* chkAutoOpenSession;
  QCheckBox* chkCorrectDateTimeOnOpenSession;
};
