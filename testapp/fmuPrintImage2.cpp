/*
 * Builds a page that hands a bitmap's file name to the driver for loading and then prints a range
 * of the loaded lines. Choosing a file fills only the preview and the name field; loading reads
 * that field, so a name typed by hand works without the dialog. After a load the driver's first
 * and last line go into the two spin boxes, and both print handlers send those boxes, so the range
 * stays open to editing in between. The driver's calls take no arguments: each handler sets
 * properties first and calls last.
 */
#include "testapp/fmuPrintImage2.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "foundation/FileUtils.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untPictureRows.h"
#include "testapp/untPrintFlags.h"

namespace printimage2 {
namespace {

// The limit counts UTF-16 units in the field, not bytes sent to the driver: 4096 Cyrillic letters
// become 8192 bytes in the UTF-8 string that toStdString makes.
constexpr int kMaxFileName = 4096;

}  // namespace
}  // namespace printimage2

TfmPrintImage2::TfmPrintImage2(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmPrintImage2");
  setWindowTitle(ResText("Изображение из файла"));
  // Set once here and left alone by the handlers, so the dialog is given the same folder each
  // time, whatever was picked before.
  FDialogFolder = QString::fromStdString(GetModulePath());

  edtFileName = new QLineEdit(this);
  edtFileName->setObjectName("edtFileName");
  edtFileName->setMaxLength(printimage2::kMaxFileName);
  btnOpen = FormButton(this, "btnOpen", "Открыть");
  btnLoad = FormButton(this, "btnLoad", "Загрузить из файла");
  btnLoad->setToolTip("LoadImage");
  btnDraw = FormButton(this, "btnDraw", "Печать");
  btnDraw->setToolTip("Draw");
  btnDrawEx = FormButton(this, "btnDrawEx", "Расширенная печать");
  btnDrawEx->setToolTip("DrawEx");
  chbCenterImage = untPageControls::Box(this, "chbCenterImage", "Центрировать", true);
  chbShowProgress = untPageControls::Box(this, "chbShowProgress", "Прогресс", false);
  // Any line number goes to the driver as typed; the driver judges it.
  seFirstLineNumber = untPageControls::Spin(this, "seFirstLineNumber", 1);
  seLastLineNumber = untPageControls::Spin(this, "seLastLineNumber", 200);
  // The five public members point to the same boxes that FPrintFlags holds, so a change made
  // through either is seen by Write().
  FPrintFlags = PictureFlagBoxes(this);
  chbReceiptRibbon = FPrintFlags.ReceiptRibbon;
  chbJournalRibbon = FPrintFlags.JournalRibbon;
  chbSlipDocument = FPrintFlags.SlipDocument;
  chbDelayedPrint = FPrintFlags.DelayedPrint;
  chbSlipCheck = FPrintFlags.SlipCheck;
  pnlImage = new QFrame(this);
  pnlImage->setObjectName("pnlImage");
  pnlImage->setFrameStyle(QFrame::Box | QFrame::Plain);
  Image = new QLabel(pnlImage);
  Image->setObjectName("Image");
  Image->setAlignment(Qt::AlignCenter);
  auto* panel = new QVBoxLayout(pnlImage);
  panel->setContentsMargins(5, 5, 5, 5);
  panel->addWidget(Image);

  auto* file = new QHBoxLayout;
  file->addWidget(FormLabel(this, "lblFileName", "Файл:", edtFileName));
  file->addWidget(edtFileName, 1);
  file->addWidget(btnOpen);
  auto* grid = new QGridLayout;
  grid->addWidget(chbCenterImage, 0, 0);
  grid->addWidget(chbShowProgress, 1, 0);
  grid->addWidget(btnLoad, 2, 0);
  grid->addWidget(FormLabel(this, "lblFirstLineNumber", "Номер первой строки:", seFirstLineNumber),
                  0, 1);
  grid->addWidget(seFirstLineNumber, 0, 2);
  grid->addWidget(FormLabel(this, "lblLastLineNumber", "Номер последней строки:", seLastLineNumber),
                  1, 1);
  grid->addWidget(seLastLineNumber, 1, 2);
  grid->addWidget(btnDraw, 0, 3);
  grid->addWidget(btnDrawEx, 1, 3);
  // Column 4 holds no widget and takes the spare width, which keeps the controls together on the
  // left.
  grid->setColumnStretch(4, 1);
  // The print flags in a row of their own: the page fits beside the group
  // list on a 1024-pixel screen.
  auto* flags = new QHBoxLayout;
  for (QWidget* box :
       {chbReceiptRibbon, chbJournalRibbon, chbSlipDocument, chbDelayedPrint, chbSlipCheck})
    flags->addWidget(box);
  flags->addStretch();
  auto* page = new QVBoxLayout(this);
  page->addLayout(file);
  page->addLayout(grid);
  page->addLayout(flags);
  page->addWidget(pnlImage, 1);

  using velkor::ui::OnEvent;
  OnEvent(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
  OnEvent(btnLoad, &QPushButton::clicked, this, [this] { btnLoadClick(); });
  OnEvent(btnDraw, &QPushButton::clicked, this, [this] { btnDrawClick(); });
  OnEvent(btnDrawEx, &QPushButton::clicked, this, [this] { btnDrawExClick(); });
}

void TfmPrintImage2::btnOpenClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "OpenPictureDialog";
  request.Filter = "Bitmaps (*.bmp)|*.bmp";
  request.Folder = FDialogFolder;
  // FileName works both ways: it goes in with the field's current text and comes back with the
  // chosen name.
  request.FileName = edtFileName->text();
  request.MustExist = true;
  // A cancelled dialog leaves the preview and the name field as they were.
  if (!velkor::ui::RunFileDialog(request)) return;
  // Preview only: the driver is not told of the file until btnLoadClick. The picture is read
  // before the name is stored, so an exception from the reading leaves the old name in the field.
  Image->setPixmap(
      QPixmap::fromImage(untPictureRows::ReadPictureFile(request.FileName.toStdString())));
  edtFileName->setText(request.FileName);
}

void TfmPrintImage2::btnLoadClick() {
  // The guard must be a named local: it then lasts until the handler ends, also when a driver call
  // throws. An unnamed temporary would be gone before the next line.
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_LineNumber(1);
  // The driver takes automation booleans, where true is -1 and not 1, hence the explicit choice
  // instead of passing the bool.
  d.Set_ShowProgress(chbShowProgress->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  d.Set_CenterImage(chbCenterImage->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  d.Set_FileName(edtFileName->text().toStdString());
  d.LoadImage();
  // Replaces whatever range was typed. If the driver reports 1 and 120, the starting 200 becomes
  // 120 and the next print sends 1 to 120.
  seFirstLineNumber->setValue(d.Get_FirstLineNumber());
  seLastLineNumber->setValue(d.Get_LastLineNumber());
}

// Sends only the line range. The print flag boxes are not written here, so ticking them changes
// nothing for this button; DrawEx is the one that uses them.
void TfmPrintImage2::btnDrawClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_FirstLineNumber(seFirstLineNumber->value());
  d.Set_LastLineNumber(seLastLineNumber->value());
  d.Draw();
}

void TfmPrintImage2::btnDrawExClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  FPrintFlags.Write();
  d.Set_FirstLineNumber(seFirstLineNumber->value());
  d.Set_LastLineNumber(seLastLineNumber->value());
  d.DrawEx();
}
