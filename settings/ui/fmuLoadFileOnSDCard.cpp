/*
 * Uploads a chosen file to the device's SD card through the driver, with progress, a stop button
 * and a result line on the page. A click on either upload button goes through ChooseAndWrite to
 * WriteFile, which resets the page, calls SendFile and turns a std::exception into text. SendFile
 * sets the file type, reads the whole file, then sends it block by block, letting Qt handle events
 * between blocks. The stop button only sets FStopFlag, which that loop reads, so a stop leaves the
 * loop by the same exception path as a failure.
 */
#include "settings/ui/fmuLoadFileOnSDCard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>
#include <string>

#include "foundation/FileUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/com/HResult.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "settings/ServiceData.h"
#include "settings/ui/PageControls.h"

TfmLoadFileOnSDCard::TfmLoadFileOnSDCard(QWidget* Parent) : TParamPage(Parent) {
  setObjectName("fmLoadFileOnSDCard");
  setWindowTitle(ResText("Загрузка на SD карту"));
  btnWriteFirmware = FormButton(this, "btnWriteFirmware", "Загрузить файл прошивки на SD-карту...");
  btnWriteLoader = FormButton(this, "btnWriteLoader", "Загрузить файл загрузчика на SD-карту...");
  lblLoading = new QLabel(ResText("Загрузка: 0%"), this);
  lblLoading->setObjectName("lblLoading");
  Progress = new QProgressBar(this);
  Progress->setObjectName("Progress");
  Progress->setRange(0, 100);
  Progress->setValue(0);
  Progress->setTextVisible(false);
  btnStop = FormButton(this, "btnStop", "Прервать");
  // Stays off until SendFile has the file in memory, since a stop only acts on the block loop.
  btnStop->setEnabled(false);
  lblSuccess = new QLabel(this);
  lblSuccess->setObjectName("lblSuccess");
  lblSuccess->setWordWrap(true);
  lblSuccess->hide();

  auto* progress = new QHBoxLayout;
  progress->addWidget(Progress, 1);
  progress->addWidget(btnStop);
  auto* column = new QVBoxLayout(this);
  column->addWidget(btnWriteFirmware, 0, Qt::AlignLeft);
  column->addWidget(btnWriteLoader, 0, Qt::AlignLeft);
  column->addWidget(lblLoading);
  column->addLayout(progress);
  column->addWidget(lblSuccess);
  column->addStretch(1);
  SetPageSize(this, 340, 200);

  using velkor::ui::OnEvent;
  OnEvent(btnWriteFirmware, &QPushButton::clicked, this,
          [this] { ChooseAndWrite(service::kFirmwareFile); });
  OnEvent(btnWriteLoader, &QPushButton::clicked, this,
          [this] { ChooseAndWrite(service::kLoaderFile); });
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { FStopFlag = true; });
}

void TfmLoadFileOnSDCard::ChooseAndWrite(int32_t FileType) {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "dlgOpen";
  request.Filter = "*.bin|*.bin|*.*|*.*";
  if (velkor::ui::RunFileDialog(request)) WriteFile(request.FileName, FileType);
}

void TfmLoadFileOnSDCard::WriteFile(const QString& FileName, int32_t FileType) {
  lblLoading->setText(ResText("Загрузка: 0%"));
  Progress->setValue(0);
  lblSuccess->hide();
  QApplication::processEvents();
  // No second upload from inside this one.
  btnWriteFirmware->setEnabled(false);
  btnWriteLoader->setEnabled(false);
  QString error;
  try {
    SendFile(FileName, FileType);
    lblSuccess->setText(ResText("Запись прошла успешно"));
  } catch (const std::exception& e) {
    error = ResText("Ошибка: ") + QString::fromUtf8(e.what());
    lblSuccess->setText(error);
  }
  lblSuccess->show();
  // Both outcomes come through here, so the page is usable again before the message box opens.
  btnStop->setEnabled(false);
  btnWriteFirmware->setEnabled(true);
  btnWriteLoader->setEnabled(true);
  if (!error.isEmpty())
    velkor::ui::MessageBox({this, error, ResText("Ошибка"), QMessageBox::Critical});
}

void TfmLoadFileOnSDCard::SendFile(const QString& FileName, int32_t FileType) {
  IVelkor49& d = *Driver();
  OleCheck(d.Set_FileType(FileType));
  // The type is read back from the driver, and that value, not the argument, goes to ReadSDFile.
  const int32_t type = ReadInt(d, &IVelkor49::Get_FileType);
  // Refused before a byte is read: a FIFO or a device would hold the
  // window, and two-byte block numbers would wrap.
  const std::string data = service::ReadSDFile(FileName.toStdString(), type);

  Progress->setValue(1);
  btnStop->setEnabled(true);
  // Cleared before the first block, or a stop from an earlier upload would cancel this one after
  // one block.
  FStopFlag = false;
  OleCheck(d.Set_BlockNumber(0));
  uint64_t sent = 0;
  for (const std::string& block : service::SDBlocks(data)) {
    OleCheck(d.Set_BlockData(AnsiToUnicode(block, CP_ACP)));
    int32_t res = 0;
    OleCheck(d.LoadBlockOnSDCard(&res));
    Check(res);
    // The next number is built from the driver's own property, starting at 0, so the blocks go out
    // as 0, 1, 2 while the driver leaves it unchanged.
    OleCheck(d.Set_BlockNumber(ReadInt(d, &IVelkor49::Get_BlockNumber) + 1));
    sent += block.size();
    Progress->setValue(service::SDProgress(sent, data.size()));
    lblLoading->setText(ResText("Загрузка: ") + QString::number(Progress->value()) + "%");
    // Tested after a block was accepted: blocks already sent are not taken back, and WriteFile
    // shows the cancellation as an error.
    if (FStopFlag) throw std::runtime_error(ResText("Операция отменена").toStdString());
    // A click on the stop button is seen here.
    QApplication::processEvents();
  }
}
