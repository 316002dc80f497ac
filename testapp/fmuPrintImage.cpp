/*
 * Opens a bitmap, can turn it to monochrome, loads its rows through the driver in one of four ways
 * and prints a range of lines. The picture in FPicture is the shared state: opening and converting
 * replace it, and each load packs it into rows afresh, so a load sends what is on view. Loading
 * and converting do nothing without a picture, while printing does not look at it and relies on
 * the line numbers alone. Loads made of several commands show their progress and ask after a
 * refusal whether to go on.
 */
#include "testapp/fmuPrintImage.h"

#include <fmt/format.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <string>

#include "foundation/FileUtils.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "testapp/VelprobeMain.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"
#include "testapp/untPictureRows.h"
#include "testapp/untPrintFlags.h"
#include "testapp/untTestUtils.h"

namespace printimage {
namespace {

// Rows of the picture "Загрузка изображения" loads at most.
constexpr int kMaxLineByLineRows = 200;
// Bytes of a C4h and of a 4Eh besides their rows, counted as the longest
// command leaves room for rows.
constexpr int kBlockOverhead = 10;
constexpr int kOverhead512 = 12;

// The bar shown over a long step, and hidden again on every way out.
class TProgressShown {
 public:
  // The maximum is kept at 1 or more because Qt shows a bar with the range 0 to 0 as a moving busy
  // sign.
  TProgressShown(QProgressBar& Bar, int Maximum) : FBar(Bar) {
    FBar.setRange(0, std::max(Maximum, 1));
    FBar.setValue(0);
    FBar.show();
  }
  ~TProgressShown() { FBar.hide(); }
  // A copy would hide the bar when it is destroyed, while the long step is still going on, so
  // copying is ruled out.
  TProgressShown(const TProgressShown&) = delete;
  TProgressShown& operator=(const TProgressShown&) = delete;
  void Set(int Value) { FBar.setValue(Value); }
  // For steps that learn their total only as they run: the range is reset when the total differs
  // from the present one, before the value is set, so that the value falls inside it.
  void Set(int Value, int Maximum) {
    if (FBar.maximum() != Maximum) FBar.setRange(0, std::max(Maximum, 1));
    FBar.setValue(Value);
  }

 private:
  QProgressBar& FBar;
};

// A row's line number from a typed first line: past the integers it wraps
// around, as the driver's property takes it, and the driver judges it.
int32_t LineOf(int64_t First, int64_t Row) {
  // The sum is made in 64 bits, where it cannot overflow for these inputs, and then narrowed: a
  // first line of 2147483647 and row 1 give 2147483648, which becomes -2147483648.
  return static_cast<int32_t>(First + Row);
}

// Packed rows are raw bytes; they are converted here to the form in which the LineData property is
// given.
void SetLineData(TDriver& D, const std::string& Rows) {
  D.Set_LineData(untTestUtils::BytesToLineData(Rows));
}

}  // namespace
}  // namespace printimage

TfmPrintImage::TfmPrintImage(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmPrintImage");
  setWindowTitle(ResText("Изображение"));
  // The file dialog starts in the folder of the program.
  FDialogFolder = QString::fromStdString(GetModulePath());

  pnlImage = new QFrame(this);
  pnlImage->setObjectName("pnlImage");
  pnlImage->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  sbImage = new QScrollArea(pnlImage);
  sbImage->setObjectName("sbImage");
  sbImage->setFrameStyle(QFrame::NoFrame);
  // Created without a parent because the scroll area takes ownership of it in setWidget.
  Image = new QLabel;
  Image->setObjectName("Image");
  Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  sbImage->setWidget(Image);
  sbImage->setWidgetResizable(true);
  auto* panel = new QVBoxLayout(pnlImage);
  panel->setContentsMargins(2, 2, 2, 2);
  panel->addWidget(sbImage);
  lblImageSize = new QLabel(this);
  lblImageSize->setObjectName("lblImageSize");

  cbGraphBufferType = new QComboBox(this);
  cbGraphBufferType->setObjectName("cbGraphBufferType");
  // The order matters: index 1 selects the row length of the 512 buffer in BufferBytes, and the
  // index itself is sent to the driver as the buffer type.
  cbGraphBufferType->addItems({ResText("Буфер расшир. графики"), ResText("Буфер графики 512")});
  cbGraphBufferType->setCurrentIndex(0);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setTextVisible(false);
  // The hidden bar keeps its place in the layout, so the controls below do not jump when a load or
  // a conversion shows it.
  QSizePolicy keep = ProgressBar->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  ProgressBar->setSizePolicy(keep);
  ProgressBar->hide();

  btnOpenPicture = FormButton(this, "btnOpenPicture", "Открыть файл");
  btnLoadImage = FormButton(this, "btnLoadImage", "Загрузка изображения");
  btnLoadImage->setToolTip("LoadLineData");
  btnLoadLineDataEx = FormButton(this, "btnLoadLineDataEx", "Расширенная загрузка");
  btnLoadLineDataEx->setToolTip("LoadLineDataEx");
  btnWideLoadLineData = FormButton(this, "btnWideLoadLineData", "Загрузка одной командой");
  btnWideLoadLineData->setToolTip("WideLoadLineData");
  btnLoadGraphics512 = FormButton(this, "btnLoadGraphics512", "Загрузка графики 512");
  btnLoadGraphics512->setToolTip("LoadGraphics512");
  btnMonochrome1 = FormButton(this, "btnMonochrome1", "Монохромизировать1");
  btnMonochrome2 = FormButton(this, "btnMonochrome2", "Монохромизировать2");

  // Any line number goes to the driver as typed; the driver judges it.
  seFirstLineNumber = untPageControls::Spin(this, "seFirstLineNumber", 1);
  seLastLineNumber = untPageControls::Spin(this, "seLastLineNumber", 200);
  edtVertScale = untPageControls::Spin(this, "edtVertScale", 1, 255, 1);
  edtHorizScale = untPageControls::Spin(this, "edtHorizScale", 1, 255, 1);
  FPrintFlags = PictureFlagBoxes(this);
  // These fields point to the same boxes that FPrintFlags holds, so what is ticked here is what
  // its Write sends before a print.
  chbReceiptRibbon = FPrintFlags.ReceiptRibbon;
  chbJournalRibbon = FPrintFlags.JournalRibbon;
  chbSlipDocument = FPrintFlags.SlipDocument;
  chbDelayedPrint = FPrintFlags.DelayedPrint;
  chbSlipCheck = FPrintFlags.SlipCheck;
  btnDraw = FormButton(this, "btnDraw", "Печать изображения");
  btnDraw->setToolTip("Draw");
  btnDrawEx = FormButton(this, "btnDrawEx", "Расширенная печать");
  btnDrawEx->setToolTip("DrawEx");
  btnPrintScale = FormButton(this, "btnPrintScale", "Печать с масштабир.");
  btnPrintScale->setToolTip("DrawScale");
  btnPrintGraphics512 = FormButton(this, "btnPrintGraphics512", "Печать графики 512");
  btnPrintGraphics512->setToolTip("PrintGraphics512");

  auto* size = new QHBoxLayout;
  size->addWidget(FormLabel(this, "lblImageSizeCaption", "Размер изображения:"));
  size->addWidget(lblImageSize, 1);
  auto* left = new QVBoxLayout;
  left->addWidget(pnlImage, 1);
  left->addLayout(size);

  auto* buffer = new QGridLayout;
  buffer->addWidget(FormLabel(this, "lblGraphBufferType", "Графический буфер:", cbGraphBufferType),
                    0, 0);
  buffer->addWidget(cbGraphBufferType, 0, 1);
  buffer->setColumnStretch(1, 1);
  auto* loading = new QGridLayout;
  loading->addWidget(btnOpenPicture, 0, 0);
  loading->addWidget(btnMonochrome1, 1, 0);
  loading->addWidget(btnMonochrome2, 2, 0);
  loading->addWidget(btnLoadImage, 0, 1);
  loading->addWidget(btnLoadLineDataEx, 1, 1);
  loading->addWidget(btnWideLoadLineData, 2, 1);
  loading->addWidget(btnLoadGraphics512, 3, 1);
  auto* lines = new QGridLayout;
  lines->addWidget(FormLabel(this, "lblFirstLineNumber", "№ первой строки:", seFirstLineNumber), 0,
                   0);
  lines->addWidget(seFirstLineNumber, 0, 1);
  lines->addWidget(FormLabel(this, "lblLastLineNumber", "№ посл. строки:", seLastLineNumber), 1, 0);
  lines->addWidget(seLastLineNumber, 1, 1);
  lines->addWidget(FormLabel(this, "lblVertScale", "Коэф. верт. масшт.:", edtVertScale), 2, 0);
  lines->addWidget(edtVertScale, 2, 1);
  lines->addWidget(FormLabel(this, "lblHorizScale", "Коэф. гориз. масшт.:", edtHorizScale), 3, 0);
  lines->addWidget(edtHorizScale, 3, 1);
  lines->setColumnStretch(1, 1);
  auto* flags = new QGridLayout;
  flags->addWidget(chbReceiptRibbon, 0, 0);
  flags->addWidget(chbJournalRibbon, 1, 0);
  flags->addWidget(chbSlipDocument, 2, 0);
  flags->addWidget(chbDelayedPrint, 0, 1);
  flags->addWidget(chbSlipCheck, 1, 1);
  auto* printing = new QGridLayout;
  printing->addWidget(btnDraw, 0, 0);
  printing->addWidget(btnDrawEx, 0, 1);
  printing->addWidget(btnPrintScale, 1, 0);
  printing->addWidget(btnPrintGraphics512, 1, 1);

  auto* right = new QVBoxLayout;
  right->addLayout(buffer);
  right->addWidget(ProgressBar);
  right->addLayout(loading);
  right->addSpacing(8);
  right->addLayout(lines);
  right->addLayout(flags);
  right->addLayout(printing);
  right->addStretch();
  auto* page = new QHBoxLayout(this);
  page->addLayout(left, 1);
  page->addLayout(right);

  using velkor::ui::OnEvent;
  OnEvent(btnOpenPicture, &QPushButton::clicked, this, [this] { btnOpenPictureClick(); });
  OnEvent(btnLoadImage, &QPushButton::clicked, this, [this] { btnLoadImageClick(); });
  OnEvent(btnLoadLineDataEx, &QPushButton::clicked, this, [this] { btnLoadLineDataExClick(); });
  OnEvent(btnWideLoadLineData, &QPushButton::clicked, this, [this] { btnWideLoadLineDataClick(); });
  OnEvent(btnLoadGraphics512, &QPushButton::clicked, this, [this] { btnLoadGraphics512Click(); });
  // Both conversions share one method, and the four print buttons below share another; the
  // argument tells which button was pressed.
  OnEvent(btnMonochrome1, &QPushButton::clicked, this, [this] { Convert(false); });
  OnEvent(btnMonochrome2, &QPushButton::clicked, this, [this] { Convert(true); });
  OnEvent(btnDraw, &QPushButton::clicked, this, [this] { PrintClick(pmDraw); });
  OnEvent(btnDrawEx, &QPushButton::clicked, this, [this] { PrintClick(pmDrawEx); });
  OnEvent(btnPrintScale, &QPushButton::clicked, this, [this] { PrintClick(pmDrawScale); });
  OnEvent(btnPrintGraphics512, &QPushButton::clicked, this,
          [this] { PrintClick(pmPrintGraphics512); });
}

// Bytes in a row for the buffer selected. Every index but 1 gives the ordinary row length.
int TfmPrintImage::BufferBytes() const {
  return cbGraphBufferType->currentIndex() == 1 ? untPictureRows::kRowBytes512
                                                : untPictureRows::kRowBytes;
}

// The one place where the picture is replaced, so that the stored image and the one on view stay
// the same.
void TfmPrintImage::ShowPicture(const QImage& Picture) {
  FPicture = Picture;
  Image->setPixmap(QPixmap::fromImage(FPicture));
}

// Shows the driver's last error and returns true only on Yes. What a Yes means is up to the
// caller: the row loops send the same row again, while the block loop of btnLoadLineDataExClick
// goes on to the next block.
bool TfmPrintImage::ContinueAfterError() {
  TDriver& d = Driver();
  // The code and its text describe the latest command, so this has to be called before the driver
  // is given another one.
  const std::string text =
      fmt::format("Error {}: {}\n\rContinue?", d.Get_ResultCode(), d.Get_ResultCodeDescription());
  return velkor::ui::MessageBox({this, QString::fromStdString(text),
                                 QString::fromStdString(VelprobeApplicationTitle()),
                                 QMessageBox::Question, QMessageBox::Yes | QMessageBox::No}) ==
         velkor::ui::mrYes;
}

void TfmPrintImage::btnOpenPictureClick() {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "OpenPictureDialog";
  request.Filter = "Bitmaps (*.bmp)|*.bmp";
  request.Folder = FDialogFolder;
  request.MustExist = true;
  // If the dialog is given up, the picture and the line numbers stay as they were.
  if (velkor::ui::RunFileDialog(request)) OpenPicture(request.FileName);
}

// Shows the picture and its size, then sets the line range to cover it whole, starting at the
// first line the driver names.
void TfmPrintImage::OpenPicture(const QString& FileName) {
  ShowPicture(untPictureRows::ReadPictureFile(FileName.toStdString()));
  lblImageSize->setText(QString("%1x%2").arg(FPicture.width()).arg(FPicture.height()));
  TButtonsOff off(*this);
  const int first = Driver().FirstDrawLine();
  seFirstLineNumber->setValue(first);
  seLastLineNumber->setValue(FPicture.height() + first - 1);
}

// Sends the picture one row to a command. The lines are numbered from 1, whatever the first line
// box says, and the row length follows the buffer chosen.
void TfmPrintImage::btnLoadImageClick() {
  if (FPicture.isNull()) return;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  const untPictureRows::TPictureRows rows(FPicture);
  const int bytes = BufferBytes();
  const int height = std::min(rows.Height(), printimage::kMaxLineByLineRows);
  printimage::TProgressShown progress(*ProgressBar, height);
  // The index moves on only after a success, so a Yes after an error tries the same row once more
  // and a No ends the load with the rows already sent left in place.
  for (int i = 0; i < height;) {
    d.Set_LineNumber(i + 1);
    printimage::SetLineData(d, rows.Row(i, bytes));
    if (d.LoadLineData() == 0)
      progress.Set(++i);
    else if (!ContinueAfterError())
      break;
  }
}

// Loads the whole picture in blocks of rows if the driver reports that ability, and row by row if
// not. The row length is the ordinary one in both cases; the buffer list is not read.
void TfmPrintImage::btnLoadLineDataExClick() {
  if (FPicture.isNull()) return;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  const untPictureRows::TPictureRows rows(FPicture);
  const int height = rows.Height();
  if (d.CapLoadBlockGraphics()) {
    // How many rows fit a command follows from the longest command allowed, less the bytes that
    // are not rows.
    const int perCommand = untPictureRows::RowsPerCommand(
        d.MaxCmdLength(), printimage::kBlockOverhead, untPictureRows::kRowBytes);
    // Blocks start at the driver's own first line, while the row by row way below starts at the
    // number typed on the page.
    const int first = d.FirstDrawLine();
    printimage::TProgressShown progress(*ProgressBar, height);
    // A block the device refuses is skipped on Yes.
    for (int i = 0; i < height; i += perCommand) {
      d.Set_LineNumber(i + first);
      // The last block may be shorter: 25 rows at 10 a command go as 10, 10 and 5.
      printimage::SetLineData(
          d, rows.Rows(i, std::min(perCommand, height - i), untPictureRows::kRowBytes));
      if (d.LoadLineDataEx() != 0 && !ContinueAfterError()) break;
      // Progress counts the rows dealt with, including those of a skipped block, and is held at
      // the height because the last step may pass it.
      progress.Set(std::min(i + perCommand, height));
    }
    return;
  }
  // Without blocks, a refused row is sent again on Yes, as the index rises only on success.
  const int first = seFirstLineNumber->value();
  printimage::TProgressShown progress(*ProgressBar, height);
  for (int i = 0; i < height;) {
    d.Set_LineNumber(printimage::LineOf(first, i));
    printimage::SetLineData(d, rows.Row(i, untPictureRows::kRowBytes));
    if (d.LoadLineDataEx() == 0)
      progress.Set(++i);
    else if (!ContinueAfterError())
      break;
  }
}

// Hands all rows to the driver in a single call, starting at the line typed. There is no loop
// here, and so neither a progress bar nor a question after an error.
void TfmPrintImage::btnWideLoadLineDataClick() {
  if (FPicture.isNull()) return;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  const untPictureRows::TPictureRows rows(FPicture);
  printimage::SetLineData(d, rows.Rows(0, rows.Height(), untPictureRows::kRowBytes));
  d.Set_LineNumber(seFirstLineNumber->value());
  d.WideLoadLineData();
}

// Loads the picture in blocks to the buffer chosen, with a row length fitted to the picture and
// that buffer. Every property is written again for each block, so a repeated block is sent
// complete.
void TfmPrintImage::btnLoadGraphics512Click() {
  if (FPicture.isNull()) return;
  TButtonsOff off(*this);
  TDriver& d = Driver();
  const untPictureRows::TPictureRows rows(FPicture);
  const int height = rows.Height();
  const int start = seFirstLineNumber->value();
  // The fitted length also sets how many rows go in one command, so it has to be known before
  // perCommand is worked out.
  const int length = rows.FittedBytes(BufferBytes());
  const int perCommand =
      untPictureRows::RowsPerCommand(d.MaxCmdLength(), printimage::kOverhead512, length);
  printimage::TProgressShown progress(*ProgressBar, height);
  // Rows counted from 1; the block that reaches the last row is the last.
  int n = 1;
  for (;;) {
    d.Set_FirstLineNumber(printimage::LineOf(start, n - 1));
    d.Set_LineLength(length);
    // Last row of the block. With 25 rows and 10 a command the blocks are 1 to 10, 11 to 20 and 21
    // to 30, the last of which is cut back to 25 and holds 5 rows.
    int e = n + perCommand - 1;
    const bool last = e >= height;
    if (last) e = height;
    const int count = e - n + 1;
    printimage::SetLineData(d, rows.Rows(n - 1, count, length));
    // The property is read back after it was set; if it holds nothing, there is nothing to send
    // and the load ends.
    if (d.Get_LineData().empty()) break;
    // LineNumber carries the number of rows in the block here; where they go is told by
    // FirstLineNumber.
    d.Set_LineNumber(count);
    d.Set_GraphBufferType(cbGraphBufferType->currentIndex());
    // A success moves on by the rows sent. A refusal leaves n where it was, so Yes sends the same
    // block again unless it was the last one.
    if (d.LoadGraphics512() == 0) {
      n += count;
      progress.Set(n - 1);
      if (last) break;
    } else if (!ContinueAfterError() || last) {
      break;
    }
  }
}

// Replaces the picture with its monochrome form by one of two methods. The result becomes the
// stored picture, so a further conversion starts from it and not from the file.
void TfmPrintImage::Convert(bool Second) {
  if (FPicture.isNull()) return;
  // The width is only the starting range of the bar; the callback passes a total of its own and
  // the bar follows it.
  printimage::TProgressShown progress(*ProgressBar, FPicture.width());
  const untPictureRows::TProgress step = [&progress](int Done, int Total) {
    progress.Set(Done, Total);
  };
  ShowPicture(Second ? untPictureRows::Monochrome2(FPicture, step)
                     : untPictureRows::Monochrome1(FPicture, step));
}

// Prints the lines from first to last with the command of the button pressed. The driver is given
// no picture data here, so what comes out depends on what was loaded before.
void TfmPrintImage::PrintClick(TPrintMember Member) {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // Plain Draw is the one command for which the flag boxes are not written; the other three need
  // them set before the call.
  if (Member != pmDraw) FPrintFlags.Write();
  d.Set_FirstLineNumber(seFirstLineNumber->value());
  d.Set_LastLineNumber(seLastLineNumber->value());
  // The scale factors matter to these two commands only; for Draw and DrawEx the scale boxes are
  // left unread.
  if (Member == pmDrawScale || Member == pmPrintGraphics512) {
    d.Set_VertScale(edtVertScale->value());
    d.Set_HorizScale(edtHorizScale->value());
  }
  switch (Member) {
    case pmDraw:
      d.Draw();
      break;
    case pmDrawEx:
      d.DrawEx();
      break;
    case pmDrawScale:
      d.DrawScale();
      break;
    case pmPrintGraphics512:
      d.PrintGraphics512();
      break;
  }
}
