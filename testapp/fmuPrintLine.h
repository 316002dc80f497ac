#pragma once
// The page "Линия": a dot line typed in hexadecimal printed a number of
// times, and a black line of a given length checked against the device's
// line width.

#include "testapp/untPages.h"
#include "testapp/untPrintFlags.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmPrintLine : public TPage {
 public:
  explicit TfmPrintLine(QWidget* Parent = nullptr);

  QGroupBox* gbPrintLine;
  QLineEdit* edtLineData;
  QSpinBox* seLineNumber;
  QCheckBox* chbLineSwapBytes;
  QCheckBox* chbReceiptRibbon;
  QCheckBox* chbJournalRibbon;
  QCheckBox* chbSlipDocument;
  QCheckBox* chbDelayedPrint;
  QCheckBox* chbSlipCheck;
  QPushButton* btnPrintLine;
  QGroupBox* gbBlackLine;
  QSpinBox* seLineCount;
  QSpinBox* seByteCount;
  QPushButton* btnBlackLine;

 private:
  void btnPrintLineClick();
  void btnBlackLineClick();
  TPrintFlags FPrintFlags;  // chbReceiptRibbon … chbSlipCheck
};
