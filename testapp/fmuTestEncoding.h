#pragma once
// The page "Кодировки": a memo printed line by line in a font on all three
// ribbons, filled with sample tables (the code page, the Armenian block, the
// device's code page as character references), loaded from and saved to text
// files, and shown in a font of the user's choice.

#include "testapp/untPages.h"

class QLabel;
class QPushButton;
class QSpinBox;
class TTextMemo;

class TfmTestEncoding : public TPage {
 public:
  explicit TfmTestEncoding(QWidget* Parent = nullptr);

  TTextMemo* Memo;
  QLabel* lblStrCount;
  QSpinBox* seFontType;
  QPushButton* btnPrint;
  QPushButton* btnStop;
  QPushButton* btnOpen;
  QPushButton* btnSave;
  QPushButton* edtFontCodepage;
  QPushButton* btnArmenianText;
  QPushButton* edtEcrCodePage;
  QPushButton* btnFont1;

  void UpdatePage() override;

 private:
  void btnPrintClick();
  void btnFont1Click();
  void UpdateStrCount();

  bool FStop = false;
};

namespace fmuTestEncoding {

// The sample tables: 16 lines of the code page, 12 lines of eight Armenian
// characters, 32 lines of eight character references.
QStringList CodePageLines();
QStringList ArmenianLines();
QStringList EcrCodePageLines();

}  // namespace fmuTestEncoding
