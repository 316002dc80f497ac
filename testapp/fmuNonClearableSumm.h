#pragma once
// The page "Необнуляемые суммы": the FN's non-clearable sums, the four plain
// ones or the extended ones of one receipt type or of all four.

#include "testapp/untPages.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class TMemoReport;

class TfmNonClearableSumm : public TPage {
 public:
  explicit TfmNonClearableSumm(QWidget* Parent = nullptr);

  QComboBox* cbCheckType;
  QPlainTextEdit* Memo;
  QPushButton* btnFNGetNonClearableSumm;
  QPushButton* btnFNGetNonClearableSummEx;
  QPushButton* btnReadAllNonClearableSumm;

 private:
  void btnFNGetNonClearableSummClick();
  void btnFNGetNonClearableSummExClick();
  void btnReadAllNonClearableSummClick();
  // The extended sums of receipt type 1 to 5.
  void AddSummsEx(TMemoReport& R, int CheckType);
};
