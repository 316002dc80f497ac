#pragma once
// The page "КТ": an item code of FFD 1.05 sent into the open receipt; the
// driver builds tag 1162 from the marking type chosen and the code data (the
// serial number and the GTIN of a GS1 DataMatrix code).

#include "testapp/untPages.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;

class TfmFNKTN : public TPage {
 public:
  explicit TfmFNKTN(QWidget* Parent = nullptr);

  QComboBox* cbMarkingType;
  QLabel* lblDataInfo;
  QPlainTextEdit* memBarcode;
  QRadioButton* rbASCII;
  QRadioButton* rbHEX;
  QLineEdit* edtGTIN;
  QPushButton* btnFNSendItemCodeData;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  // The label and the GTIN edit follow the marking type.
  void cbMarkingTypeChange();
  void btnFNSendItemCodeDataClick();
};
