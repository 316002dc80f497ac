#pragma once
// The page "Клише": the trailer, the end of a document with or without it,
// the cliche, and a document title whose through number the device answers.

#include "testapp/untPages.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmPrintHeader : public TPage {
 public:
  explicit TfmPrintHeader(QWidget* Parent = nullptr);

  QGroupBox* gbCliche;
  QPushButton* btnPrintTrailer;
  QPushButton* btnFinishDocument;
  QCheckBox* chkFinishDocumentMode;
  QPushButton* btnPrintCliche;
  QGroupBox* gbDocumentTitle;
  QSpinBox* seDocumentNumber;
  QLineEdit* edtDocumentName;
  QLineEdit* edtOpenDocumentNumber;
  QPushButton* btnPrintDocumentTitle;

 private:
  void btnPrintTrailerClick();
  void btnFinishDocumentClick();
  void btnPrintClicheClick();
  void btnPrintDocumentTitleClick();
};
