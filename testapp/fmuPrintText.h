#pragma once
// The page "Текст": one line printed in each of the driver's ways with the
// print flags of the page, and a memo printed line by line in a font, with a
// stop button, loaded from and saved to text files.

#include "testapp/untPages.h"
#include "testapp/untPrintFlags.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TDriver;
class TTextMemo;

class TfmPrintText : public TPage {
 public:
  explicit TfmPrintText(QWidget* Parent = nullptr);

  QGroupBox* gbPrintStrings;
  QLineEdit* edtStringForPrinting;
  QSpinBox* seFontType;
  QCheckBox* chbUseReceiptRibbon;
  QCheckBox* chbUseJournalRibbon;
  QCheckBox* chbUseSlipDocument;
  QCheckBox* chkUseSlipCheck;
  QCheckBox* chbCarryStrings;
  QCheckBox* chbDelayedPrint;
  QPushButton* btnPrintString;
  QPushButton* btnPrintStringWithWrap;
  QPushButton* btnPrintWideString;
  QPushButton* btnPrintStringWithFont;

  QGroupBox* gbPrintText;
  TTextMemo* Memo;
  QLabel* lblStrCount;
  QPushButton* btnPrint;
  QPushButton* btnStop;
  QPushButton* btnOpen;
  QPushButton* btnSave;

  void UpdatePage() override;
  // Every button back on but "Прервать": only the memo loop turns it on.
  void EnableButtons(bool Value) override;

 private:
  // All six flags, or the first five (the bold and the font line).
  TPrintFlags AllFlags() const;
  TPrintFlags FiveFlags() const;
  // The flags, then the line.
  void PrintLine(const TPrintFlags& Flags, int (TDriver::*Member)());
  void btnPrintStringWithFontClick();
  void btnPrintClick();
  void UpdateStrCount();

  bool FStop = false;
};
