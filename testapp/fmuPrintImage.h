#pragma once
// The page "Изображение": a bitmap turned into dot rows by the page and
// loaded into the device's graphics memory in one of four ways (line by
// line, extended or block loading, one command, the 512-dot buffer), after
// one of two black-and-white conversions if wanted, then printed.

#include <QImage>
#include <QString>

#include "testapp/untPages.h"
#include "testapp/untPrintFlags.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;

class TfmPrintImage : public TPage {
 public:
  explicit TfmPrintImage(QWidget* Parent = nullptr);

  QFrame* pnlImage;
  QScrollArea* sbImage;
  QLabel* Image;
  QLabel* lblImageSize;
  QComboBox* cbGraphBufferType;
  QProgressBar* ProgressBar;
  QPushButton* btnOpenPicture;
  QPushButton* btnLoadImage;
  QPushButton* btnLoadLineDataEx;
  QPushButton* btnWideLoadLineData;
  QPushButton* btnLoadGraphics512;
  QPushButton* btnMonochrome1;
  QPushButton* btnMonochrome2;
  QSpinBox* seFirstLineNumber;
  QSpinBox* seLastLineNumber;
  QSpinBox* edtVertScale;
  QSpinBox* edtHorizScale;
  QCheckBox* chbReceiptRibbon;
  QCheckBox* chbJournalRibbon;
  QCheckBox* chbSlipDocument;
  QCheckBox* chbDelayedPrint;
  QCheckBox* chbSlipCheck;
  QPushButton* btnDraw;
  QPushButton* btnDrawEx;
  QPushButton* btnPrintScale;
  QPushButton* btnPrintGraphics512;

  // The picture worked on; null until one is opened.
  const QImage& Picture() const { return FPicture; }
  // Where the picture dialog opens: the program's folder.
  const QString& DialogFolder() const { return FDialogFolder; }

 private:
  void btnOpenPictureClick();
  void OpenPicture(const QString& FileName);
  void btnLoadImageClick();
  void btnLoadLineDataExClick();
  void btnWideLoadLineDataClick();
  void btnLoadGraphics512Click();
  // Monochrome1 or Monochrome2 in place, the bar following it.
  void Convert(bool Second);
  enum TPrintMember { pmDraw, pmDrawEx, pmDrawScale, pmPrintGraphics512 };
  void PrintClick(TPrintMember Member);
  // Row bytes of the chosen buffer: 40 or 64.
  int BufferBytes() const;
  // The error question after a failed load: true for Yes.
  bool ContinueAfterError();
  void ShowPicture(const QImage& Picture);

  QImage FPicture;
  QString FDialogFolder;
  TPrintFlags FPrintFlags;  // chbReceiptRibbon … chbSlipCheck
};
