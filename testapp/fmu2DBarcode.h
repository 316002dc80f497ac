#pragma once
// The page "2D штрихкод": a two-dimensional symbol the device draws itself,
// from a data file loaded into its data buffer block by block, or from a
// text; the five parameters are named after the type chosen.

#include <QStringList>
#include <string>
#include <vector>

#include "testapp/untPages.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class Tfm2DBarcode : public TPage {
 public:
  explicit Tfm2DBarcode(QWidget* Parent = nullptr);

  void UpdatePage() override;

  QGroupBox* gbParameters;
  QComboBox* cbBarcodeType;
  QSpinBox* seBarcodeDataLength;
  QSpinBox* seStartBlockNumber;
  QSpinBox* seBarcodeParameter1;
  QSpinBox* seBarcodeParameter2;
  QSpinBox* seBarcodeParameter3;
  QSpinBox* seBarcodeParameter4;
  QSpinBox* seBarcodeParameter5;
  QLabel* lblBarcodeParameter1;
  QLabel* lblBarcodeParameter2;
  QLabel* lblBarcodeParameter3;
  QLabel* lblBarcodeParameter4;
  QLabel* lblBarcodeParameter5;
  QComboBox* cbBarcodeAlignment;
  QCheckBox* chbCutPaper;
  QCheckBox* chkDelayedPrint;
  QGroupBox* gbFile;
  QPushButton* btnOpenFile;
  QLineEdit* edtStatus;
  QPushButton* btnLoadData;
  QPushButton* btnPrintFileBarcode;
  QGroupBox* gbString;
  QLineEdit* edtBarcode;
  QPushButton* btnPrintStringBarcode;

 private:
  void btnOpenFileClick();
  void btnLoadDataClick();
  void btnPrintFileBarcodeClick();
  void btnPrintStringBarcodeClick();
  void SetParameters();
  void UpdateLabels();
  int SelectedType() const;

  std::string FData;
  // The captions of the five parameters, one list a type entry.
  std::vector<QStringList> FParameters;
};
