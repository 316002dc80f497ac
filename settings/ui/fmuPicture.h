#pragma once
// The service page that loads a picture into the device's graphics memory
// and test-prints it.

#include <QImage>

#include "settings/ui/ParamPage.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class TfmPicture : public TParamPage {
 public:
  explicit TfmPicture(QWidget* Parent = nullptr);

  // The picture of the file, one bit a dot; false when it is no picture.
  bool OpenPicture(const QString& FileName);
  // The one-bit picture loaded, null before one is.
  const QImage& Picture() const { return FPicture; }

  QFrame* Panel1;
  QLabel* Image;
  QPushButton* btnOpen;
  QPushButton* btnDownload;
  QPushButton* btnTestPrint;
  QProgressBar* ProgressBar;

 private:
  void btnOpenClick();
  void btnDownloadClick();
  void btnTestPrintClick();
  void DownloadPicture();

  QImage FPicture;
};
