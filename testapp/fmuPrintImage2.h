#pragma once
// The page "Изображение из файла": the driver loads a picture file into the
// device's graphics memory itself (centred or not), and prints it.

#include <QString>

#include "testapp/untPages.h"
#include "testapp/untPrintFlags.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfmPrintImage2 : public TPage {
 public:
  explicit TfmPrintImage2(QWidget* Parent = nullptr);

  QLineEdit* edtFileName;
  QPushButton* btnOpen;
  QPushButton* btnLoad;
  QPushButton* btnDraw;
  QPushButton* btnDrawEx;
  QCheckBox* chbCenterImage;
  QCheckBox* chbShowProgress;
  QSpinBox* seFirstLineNumber;
  QSpinBox* seLastLineNumber;
  QCheckBox* chbReceiptRibbon;
  QCheckBox* chbJournalRibbon;
  QCheckBox* chbSlipDocument;
  QCheckBox* chbDelayedPrint;
  QCheckBox* chbSlipCheck;
  QFrame* pnlImage;
  QLabel* Image;

  // Where the picture dialog opens: the program's folder.
  const QString& DialogFolder() const { return FDialogFolder; }

 private:
  void btnOpenClick();
  void btnLoadClick();
  void btnDrawClick();
  void btnDrawExClick();

  QString FDialogFolder;
  TPrintFlags FPrintFlags;  // chbReceiptRibbon … chbSlipCheck
};
