#include "testapp/fmuSDCard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Forms.h"
#include "settings/ServiceData.h"
#include "testapp/untDriver.h"

namespace {

using velkor::ui::OnEvent;

// A firmware whose loader takes the loader file without the closing block.
constexpr const char* kNoClosingBlockVersion = "D.3";
constexpr int kEventsEveryMs = 5;

bool NeedsClosingBlock(bool NoClosing, int32_t FileType, uint64_t Size) {
  return (!NoClosing && FileType == service::kLoaderFile && Size > service::kMinLoaderSize) ||
         (FileType == service::kFirmwareFile && Size > service::kMinFirmwareSize);
}

}  // namespace

TfmSDCard::TfmSDCard(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmSDCard");
  setWindowTitle(ResText("SD-карта / Flash"));
  btnWriteLoader = FormButton(this, "btnWriteLoader", "Загрузить файл загрузчика на SD-карту...");
  btnWriteFirmware = FormButton(this, "btnWriteFirmware", "Загрузить файл прошивки на SD-карту...");
  btnStop = FormButton(this, "btnStop", "Прервать");
  btnStop->setEnabled(false);
  Progress = new QProgressBar(this);
  Progress->setObjectName("Progress");
  Progress->setRange(0, 100);
  Progress->setValue(0);
  Progress->setTextVisible(false);
  lblLoading = new QLabel(ResText("Загрузка: 0%"), this);
  lblLoading->setObjectName("lblLoading");
  lblSuccess = new QLabel(ResText("Запись прошла успешно"), this);
  lblSuccess->setObjectName("lblSuccess");
  lblSuccess->setWordWrap(true);
  lblSuccess->hide();
  btnFormatSDCard = FormButton(this, "btnFormatSDCard", "Отформатировать SD-карту");

  auto* progress = new QHBoxLayout;
  progress->addWidget(Progress, 1);
  progress->addWidget(btnStop);
  auto* page = new QVBoxLayout(this);
  page->addWidget(btnWriteLoader, 0, Qt::AlignLeft);
  page->addWidget(btnWriteFirmware, 0, Qt::AlignLeft);
  page->addWidget(lblLoading);
  page->addLayout(progress);
  page->addWidget(lblSuccess);
  page->addSpacing(12);
  page->addWidget(btnFormatSDCard, 0, Qt::AlignLeft);
  page->addStretch();

  OnEvent(btnWriteLoader, &QPushButton::clicked, this,
          [this] { ChooseAndWrite(service::kLoaderFile); });
  OnEvent(btnWriteFirmware, &QPushButton::clicked, this,
          [this] { ChooseAndWrite(service::kFirmwareFile); });
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { FStopFlag = true; });
  OnEvent(btnFormatSDCard, &QPushButton::clicked, this, [this] { btnFormatSDCardClick(); });
}

void TfmSDCard::ChooseAndWrite(int32_t FileType) {
  velkor::ui::TFileDialogRequest request;
  request.Owner = this;
  request.ObjectName = "dlgOpen";
  request.Filter = "*.bin|*.bin|*.*|*.*";
  if (velkor::ui::RunFileDialog(request))
    WriteFileToSDCard(request.FileName.toStdString(), FileType);
}

void TfmSDCard::WriteFileToSDCard(const std::string& FileName, int32_t FileType) {
  EnableButtons(false);
  // Other pages stay off the driver while the window processes messages.
  TWindowLock lock(*this);
  try {
    SendFile(FileName, FileType);
    // Shown only once every block and the closing one went through.
    lblSuccess->setText(ResText("Запись прошла успешно"));
    lblSuccess->show();
  } catch (...) {
    EnableButtons(true);
    if (untDriver::DriverCreated() && Driver().Get_ResultCode() != 0) {
      lblSuccess->setText(ResText("Ошибка: ") +
                          QString::fromStdString(Driver().Get_ResultCodeDescription()));
      lblSuccess->show();
    }
    btnStop->setEnabled(false);
    throw;
  }
  EnableButtons(true);
  btnStop->setEnabled(false);
}

void TfmSDCard::SendFile(const std::string& FileName, int32_t FileType) {
  TDriver& d = Driver();
  Check(d.GetECRStatus());
  const bool noClosing = d.Get_ECRSoftVersion().rfind(kNoClosingBlockVersion, 0) == 0;

  lblLoading->setText(ResText("Загрузка: 0%"));
  Progress->setValue(0);
  lblSuccess->hide();
  QApplication::processEvents();

  d.Set_FileType(FileType);
  // Refused before a byte is read or sent: a FIFO or a device would hold the
  // window, and two-byte block numbers would wrap and overwrite the first
  // blocks.
  const std::string data = service::ReadSDFile(FileName, FileType);

  Progress->setRange(0, 100);
  Progress->setValue(1);
  btnStop->setEnabled(true);
  FStopFlag = false;
  int32_t number = 0;
  d.Set_BlockNumber(number);
  uint64_t sent = 0;
  const QString loading = ResText("Загрузка: ");
  QElapsedTimer sinceEvents;
  sinceEvents.start();
  for (const std::string& block : service::SDBlocks(data)) {
    d.Set_BlockData(AnsiToUnicode(block, CP_ACP));
    Check(d.LoadBlockOnSDCard());
    d.Set_BlockNumber(++number);
    sent += block.size();
    // The bar moves a hundred times over the file: the label follows it.
    const int percent = service::SDProgress(sent, data.size());
    if (percent != Progress->value()) {
      Progress->setValue(percent);
      lblLoading->setText(loading + QString::number(Progress->value()) + "%");
    }
    if (FStopFlag) throw std::runtime_error(GetRes("Операция отменена"));
    // A click on "Прервать" is seen here; a few times a frame is enough
    // for the window, and a pass over the queue costs as much as a block.
    if (sinceEvents.elapsed() >= kEventsEveryMs) {
      QApplication::processEvents();
      sinceEvents.restart();
    }
  }
  if (NeedsClosingBlock(noClosing, FileType, data.size())) {
    d.Set_BlockData(std::string());
    Check(d.LoadBlockOnSDCard());
  }
}

void TfmSDCard::btnFormatSDCardClick() {
  TButtonsOff off(*this);
  Check(Driver().SendCommand(std::vector<uint8_t>{0xFE, 0x04, 0x00, 0x00, 0x00, 0x00}));
}
