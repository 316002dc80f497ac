#pragma once
// The page "Штрихкод 2": barcodes the printer draws itself, of the type
// chosen or one sample of every type the page knows, then a cut and a line
// across the whole printing width.

#include <string>

#include "testapp/untPages.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmPrintBarcodePrinter : public TPage {
 public:
  // A type of the printer's barcode command and its name.
  struct TBarcode {
    int BarcodeType;
    const char* Description;
  };
  // A sample of "Печатать все штрих-коды": its heading, data and type.
  struct TBarcodeParams {
    const char* Text;
    const char* Barcode;
    int BarcodeType;
  };

  explicit TfmPrintBarcodePrinter(QWidget* Parent = nullptr);

  void Initialize() override;

  QLineEdit* edtBarcode;
  QSpinBox* seBarWidth;
  QComboBox* cbBarcodeType;
  QSpinBox* seLineNumber;
  QSpinBox* seFontType;
  QSpinBox* seHRIPosition;
  QCheckBox* chbCutPaper;
  QCheckBox* chbPrintMaxWidth;
  QPushButton* btnPrintBarcode;
  QPushButton* btnPrintAllBarcodes;

 private:
  void btnPrintBarcodeClick();
  void btnPrintAllBarcodesClick();
  void SetSizeProperties();
  void Finish();
};
