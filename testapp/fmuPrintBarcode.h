#pragma once
// The page "Штрихкод": a barcode drawn by the driver as one dot line or as
// a picture in the graphics memory, or an EAN-13 drawn by the device; a line
// across the whole printing width and a cut may follow.

#include "testapp/untPages.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmPrintBarcode : public TPage {
 public:
  explicit TfmPrintBarcode(QWidget* Parent = nullptr);

  void Initialize() override;

  QLineEdit* edtBarcode;
  QComboBox* cbBarcodeType;
  QSpinBox* seBarWidth;
  QComboBox* cbBarcodeAlignment;
  QComboBox* cbPrintBarcodeText;
  QSpinBox* seLineNumber;
  QSpinBox* seFirstLineNumber;
  QCheckBox* chbCutPaper;
  QCheckBox* chbPrintMaxWidth;
  QCheckBox* chbLineSwapBytes;
  QPushButton* btnPrintBarcodeLine;
  QPushButton* btnPrintBarcodeGraph;
  QPushButton* btnPrintBarcodeEAN13;

 private:
  void btnPrintBarcodeLineClick();
  void btnPrintBarcodeGraphClick();
  void btnPrintBarcodeEAN13Click();
  // The inputs both drawn roads share.
  void SetBarcodeProperties();
  void CutPaper();
};
