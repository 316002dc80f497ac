#pragma once
// The page "Шрифты": the metrics of the device's printer fonts, a test print
// of one font, a font file loaded into the device (the user font is number
// 9), the hash of the loaded font read and the font reset.

#include <string>

#include "testapp/untPages.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace fmuFont {

// The small font shipped with the program: Fonts/font_9.spf of the common
// data folder when it is there, else ../Fonts/font_9.spf beside the program.
std::string SmallFontFileName();

}  // namespace fmuFont

class TfmFont : public TPage {
 public:
  explicit TfmFont(QWidget* Parent = nullptr);

  QSpinBox* seFontType;
  QPlainTextEdit* Memo;
  QPushButton* btnGetFontMetrics;
  QPushButton* btnGetFontsMetrics;
  QPushButton* btnLoadFont;
  QPushButton* btnTestPrint;
  QPushButton* btnReadFontHash;
  QPushButton* btnResetFont;
  QPushButton* btnLoadSmallFont;
  QLabel* lbl1;

 private:
  void btnGetFontMetricsClick();
  void btnGetFontsMetricsClick();
  void btnLoadFontClick();
  void btnTestPrintClick();
  void btnReadFontHashClick();
  void btnResetFontClick();
  void btnLoadSmallFontClick();
  void LoadFont(const std::string& FileName);
};
