/*
 * Opens a bitmap, reduces it to black and white, sends it to the device row by row through the
 * driver and has it drawn as a test. OpenPicture fills FPicture and enables the other two buttons,
 * whose handlers both work from that image. The test print sends no dots itself, only a range of
 * lines, so the picture has to be downloaded first. Both device operations run inside
 * WithExclusiveLink.
 */
#include "settings/ui/fmuPicture.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "foundation/TextEncoding.h"
#include "platform/com/HResult.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "settings/ServiceData.h"
#include "settings/ui/PageControls.h"
#include "settings/ui/ServiceLink.h"

TfmPicture::TfmPicture(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmPicture");
  setWindowTitle(ResText("Загрузка изображения"));
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameShape(QFrame::StyledPanel);
  Image = new QLabel(Panel1);
  Image->setObjectName("Image");
  Image->setAlignment(Qt::AlignCenter);
  auto* inPanel = new QVBoxLayout(Panel1);
  inPanel->addWidget(Image);
  btnOpen = FormButton(this, "btnOpen", "Открыть файл");
  btnDownload = FormButton(this, "btnDownload", "Записать в ФР");
  btnTestPrint = FormButton(this, "btnTestPrint", "Пробная печать");
  btnDownload->setEnabled(false);
  btnTestPrint->setEnabled(false);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnOpen);
  buttons->addWidget(btnDownload);
  buttons->addWidget(btnTestPrint);
  buttons->addStretch(1);
  auto* column = new QVBoxLayout(this);
  column->addWidget(Panel1, 1);
  column->addWidget(ProgressBar);
  column->addLayout(buttons);
  SetPageSize(this, 340, 260);

  using velkor::ui::OnEvent;
  OnEvent(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
  OnEvent(btnDownload, &QPushButton::clicked, this, [this] { btnDownloadClick(); });
  OnEvent(btnTestPrint, &QPushButton::clicked, this, [this] { btnTestPrintClick(); });
}

// A file that can't be read returns false before anything is changed, so the earlier picture, its
// preview and the button states stay.
bool TfmPicture::OpenPicture(const QString& FileName) {
  QImage picture(FileName);
  if (picture.isNull()) return false;
  // Black and white by a threshold, no dithering.
  if (picture.format() != QImage::Format_Mono)
    picture = picture.convertToFormat(
        QImage::Format_Mono, Qt::MonoOnly | Qt::ThresholdDither | Qt::ThresholdAlphaDither);
  FPicture = picture;
  Image->setPixmap(QPixmap::fromImage(FPicture));
  btnDownload->setEnabled(true);
  btnTestPrint->setEnabled(true);
  return true;
}

void TfmPicture::btnOpenClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "PictureDialog";
  request.Filter = "Bitmaps (*.bmp)|*.bmp";
  // A cancelled dialog ends quietly; only a chosen file that fails to load raises the error.
  if (!velkor::ui::RunFileDialog(request)) return;
  if (!OpenPicture(request.FileName))
    throw std::runtime_error(ResText("Неверный формат файла").toStdString());
}

void TfmPicture::DownloadPicture() {
  IVelkor49& d = *Driver();
  // A picture over the limits is cropped, not scaled: columns on the right and rows at the bottom
  // are left out.
  const int height = std::min(FPicture.height(), service::kMaxPictureHeight);
  const int width = std::min(FPicture.width(), service::kMaxPictureWidth);
  std::vector<bool> dots(static_cast<size_t>(width));
  for (int r = 0; r < height; ++r) {
    // Brightness decides, not the stored bit, because an image that was already mono keeps its own
    // colour table. Dark blue (0, 0, 128) has a grey value of 20, below 128, so it becomes a dot;
    // white, at 255, doesn't.
    for (int x = 0; x < width; ++x)
      dots[static_cast<size_t>(x)] = qGray(FPicture.pixel(x, r)) < 128;
    // Rows count from 0 here but from 1 in the test print: 100 rows are sent as 0 to 99 and drawn
    // as 1 to 100.
    OleCheck(d.Set_LineNumber(r));
    OleCheck(d.Set_LineData(AnsiToUnicode(service::LineBytes(dots), CP_ACP)));
    int32_t res = 0;
    OleCheck(d.LoadLineDataEx(&res));
    service::DriverCheck(d, res);
    ProgressBar->setValue(service::PictureProgress(r, height));
    // Lets the bar repaint during the loop, but also delivers user input. The height and width
    // were taken beforehand, so FPicture must not be replaced until the loop ends.
    QApplication::processEvents();
  }
  ProgressBar->setValue(0);
}

void TfmPicture::btnDownloadClick() {
  if (FPicture.isNull()) return;
  TButtonsOff off(*this);
  // The destructor returns the bar to zero even when an exception stops the download halfway,
  // where the reset at the end of DownloadPicture isn't reached.
  struct TResetBar {
    QProgressBar* Bar;
    ~TResetBar() { Bar->setValue(0); }
  } reset{ProgressBar};
  service::WithExclusiveLink(*Driver(), [this] { DownloadPicture(); });
}

void TfmPicture::btnTestPrintClick() {
  if (FPicture.isNull()) return;
  TButtonsOff off(*this);
  IVelkor49& d = *Driver();
  service::WithExclusiveLink(d, [this, &d] {
    OleCheck(d.Set_FirstLineNumber(1));
    // The same height limit as in DownloadPicture, so the range doesn't run past the rows that a
    // download of this picture sends.
    OleCheck(d.Set_LastLineNumber(std::min(FPicture.height(), service::kMaxPictureHeight)));
    int32_t res = 0;
    OleCheck(d.Draw(&res));
    service::DriverCheck(d, res);
  });
}
