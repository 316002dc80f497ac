#pragma once
// The page "PDF417": a PDF417 symbol of a data file, drawn by the device
// from its data buffer with the symbol parameters chosen, then a cut.

#include <string>

#include "testapp/untPages.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmPDF417 : public TPage {
 public:
  explicit TfmPDF417(QWidget* Parent = nullptr);

  QGroupBox* gbPDF417;
  QComboBox* cbColumnCount;
  QSpinBox* seRowCount;
  QComboBox* cbModuleWidth;
  QComboBox* cbSymbolHeight;
  QSpinBox* seErrorCorrectionLevel;
  QComboBox* cbBarcodeAlignment;
  QCheckBox* chbCutPaper;
  QPushButton* btnPrint;
  QPushButton* btnCutPaper;
  QGroupBox* gbData;
  QPushButton* btnOpenFile;
  QLineEdit* edtStatus;

 private:
  void btnPrintClick();
  void btnCutPaperClick();

  std::string FData;
};
