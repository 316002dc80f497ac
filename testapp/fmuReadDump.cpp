/*
 * Drives the dump page from two kinds of caller that share one driver. The block-by-block buttons
 * run on the window's thread through RunButton, which first waits for any bulk read. A bulk read
 * starts in btnStartClick, which requests the dump and learns the block count; StartRead then
 * resets the shared state and hands ReadBlocks to a worker. The worker appends to FDump and
 * publishes its position in FBlockNumber, which Timer polls for the progress display. Every bulk
 * read ends in ReadFinished, and only then is FDump complete and fit to view or save.
 */
#include "testapp/fmuReadDump.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "foundation/LangUtils.h"
#include "foundation/NotifyThread.h"
#include "foundation/TextEncoding.h"
#include "platform/ui/Forms.h"
#include "testapp/VelprobeMain.h"
#include "testapp/fmuDump.h"
#include "testapp/untDriver.h"

namespace {

using velkor::ui::OnEvent;

// One entry of the device list. The code travels with the entry as its item data, so the order and
// wording of the list can change without touching the requests.
struct TDeviceItem {
  const char* Text;
  // The value of the hexadecimal prefix in Text, written in decimal: "0Ah" is 10 and "86h" is 134.
  int Code;
};
// The position in the list is not the code: the last entry has index 11 but code 134. That is why
// SelectedDeviceCode reads the item data and not the index.
constexpr TDeviceItem kDevices[] = {
    {"00h Стационарная проверка ФП", 0}, {"01h Накопитель ФП1", 1},
    {"02h Накопитель ФП2", 2},           {"03h Часы", 3},
    {"04h Энергонезависимая память", 4}, {"05h Процессор ФП / Память программ ФП", 5},
    {"06h Память программ", 6},          {"07h Оперативная память", 7},
    {"08h Образ файловой системы", 8},   {"09h Образ uLinux", 9},
    {"0Ah Исполняемый файл ПО", 10},     {"86h Память программ КЯ", 134},
};

QLineEdit* ReadOnlyEdit(QWidget* Parent, const char* Name) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setReadOnly(true);
  return e;
}

// The driver's text of one character per byte back to the bytes.
std::string BlockBytes(const std::string& Text) {
  return UnicodeToAnsi(Text, CP_ACP);
}

// 16 bytes a line, each as two hexadecimal digits and a blank.
QString HexLines(const std::string& Data) {
  std::string out;
  for (size_t i = 0; i < Data.size(); ++i) {
    // The break goes before bytes 16, 32 and so on, never after the last one: 16 bytes give one
    // line without a trailing break, 17 give two lines. Empty data gives an empty text.
    if (i != 0 && i % 16 == 0) out += '\n';
    // The cast makes the byte unsigned whatever the sign of char, so 0xF0 prints as two digits,
    // F0.
    out += fmt::format("{:02X} ", static_cast<uint8_t>(Data[i]));
  }
  return QString::fromStdString(out);
}

}  // namespace

// Builds the widgets and wires them, but leaves the device list empty. Initialize has to fill it
// before a request, since SelectedDeviceCode yields 0 for an empty list.
TfmReadDump::TfmReadDump(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmReadDump");
  setWindowTitle(ResText("Дамп"));

  cbDeviceCode = new QComboBox(this);
  cbDeviceCode->setObjectName("cbDeviceCode");
  auto* device = new QHBoxLayout;
  device->addWidget(FormLabel(this, "lblDeviceCode", "Устройство:", cbDeviceCode));
  device->addWidget(cbDeviceCode, 1);

  gbBlocks = new QGroupBox(ResText("Поблочный доступ"), this);
  gbBlocks->setObjectName("gbBlocks");
  btnDampRequest = FormButton(gbBlocks, "btnDampRequest", "Запрос дампа");
  btnGetData = FormButton(gbBlocks, "btnGetData", "Получить данные");
  btnInterruptDataStream = FormButton(gbBlocks, "btnInterruptDataStream", "Прервать выдачу данных");
  edtBlockCount = ReadOnlyEdit(gbBlocks, "edtBlockCount");
  edtBlockNumber = ReadOnlyEdit(gbBlocks, "edtBlockNumber");
  Memo = new QPlainTextEdit(gbBlocks);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* blocks = new QGridLayout(gbBlocks);
  blocks->addWidget(btnDampRequest, 0, 0);
  blocks->addWidget(btnGetData, 1, 0);
  blocks->addWidget(btnInterruptDataStream, 2, 0);
  blocks->addWidget(
      FormLabel(gbBlocks, "lblBlockCount", "Количество блоков данных:", edtBlockCount), 0, 1);
  blocks->addWidget(edtBlockCount, 0, 2);
  blocks->addWidget(FormLabel(gbBlocks, "lblBlockNumber", "Номер блока данных:", edtBlockNumber), 1,
                    1);
  blocks->addWidget(edtBlockNumber, 1, 2);
  blocks->addWidget(FormLabel(gbBlocks, "lblMemo", "Блок данных:", Memo), 3, 0, 1, 3);
  blocks->addWidget(Memo, 4, 0, 1, 3);
  blocks->setColumnStretch(2, 1);

  gbReadAll = new QGroupBox(ResText("Загрузка всех блоков"), this);
  gbReadAll->setObjectName("gbReadAll");
  btnStart = FormButton(gbReadAll, "btnStart", "Закачать данные");
  btnStop = FormButton(gbReadAll, "btnStop", "Прервать");
  // Only a bulk read can be stopped, so the button stays off until btnStartClick turns it on.
  btnStop->setEnabled(false);
  btnViewData = FormButton(gbReadAll, "btnViewData", "Посмотреть...");
  btnSaveDump = FormButton(gbReadAll, "btnSaveDump", "Сохранить");
  ProgressBar = new QProgressBar(gbReadAll);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->hide();
  lblCount = new QLabel(ResText("Получено блоков:"), gbReadAll);
  lblCount->setObjectName("lblCount");
  lblCount->hide();
  auto* readAll = new QGridLayout(gbReadAll);
  readAll->addWidget(btnStart, 0, 0);
  readAll->addWidget(btnStop, 0, 1);
  readAll->addWidget(btnViewData, 0, 2);
  readAll->addWidget(btnSaveDump, 0, 3);
  readAll->addWidget(ProgressBar, 1, 0, 1, 4);
  readAll->addWidget(lblCount, 2, 0, 1, 4);
  readAll->setColumnStretch(4, 1);

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  // Only the interval is set here; StartRead starts the timer and ReadFinished stops it.
  Timer->setInterval(500);

  auto* page = new QVBoxLayout(this);
  page->addLayout(device);
  page->addWidget(gbBlocks, 1);
  page->addWidget(gbReadAll);

  OnEvent(btnDampRequest, &QPushButton::clicked, this, [this] { btnDampRequestClick(); });
  OnEvent(btnGetData, &QPushButton::clicked, this, [this] { btnGetDataClick(); });
  OnEvent(btnInterruptDataStream, &QPushButton::clicked, this,
          [this] { btnInterruptDataStreamClick(); });
  OnEvent(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  OnEvent(btnViewData, &QPushButton::clicked, this, [this] { btnViewDataClick(); });
  OnEvent(btnSaveDump, &QPushButton::clicked, this, [this] { btnSaveDumpClick(); });
  // The display is refreshed from the window's thread by polling, so the read loop itself touches
  // no widget.
  OnEvent(Timer, &QTimer::timeout, this, [this] { UpdateProgress(); });
}

// The order matters: FDestroying is set first to keep ReadFinished from opening a message box,
// then the stop flag ends the loop after its current block. The wait comes last, while the members
// used by the worker still exist.
TfmReadDump::~TfmReadDump() {
  FDestroying = true;
  FStopFlag = true;
  EndWorker(FThread, FReading, [this] { ReadFinished(); });
}

void TfmReadDump::Initialize() {
  // Clearing first keeps a repeated call from doubling the list.
  cbDeviceCode->clear();
  for (const TDeviceItem& d : kDevices) cbDeviceCode->addItem(ResText(d.Text), d.Code);
  cbDeviceCode->setCurrentIndex(0);
}

int TfmReadDump::SelectedDeviceCode() const {
  return cbDeviceCode->currentData().toInt();
}

void TfmReadDump::WaitForRead() {
  // There is no thread object before the first bulk read, hence the test.
  if (FThread) FThread->WaitFor();
}

// The wait comes before the buttons are switched off and before Body touches the driver, so a
// stopping read has let go of it by then.
void TfmReadDump::RunButton(const std::function<void()>& Body) {
  WaitForRead();
  EnableButtons(false);
  RunThenEnd(Body, [this] {
    EnableButtons(true);
    // The general enabling above is not meant for this button: no bulk read is running after a
    // hand-driven call.
    btnStop->setEnabled(false);
  });
}

void TfmReadDump::btnDampRequestClick() {
  RunButton([this] {
    TDriver& d = Driver();
    // The code must be in the driver before DampRequest, which takes no argument.
    d.Set_DeviceCode(SelectedDeviceCode());
    // Zero means success. After DampRequest the DataBlockNumber property holds the number of
    // blocks in the dump; after GetData the same property holds the number of the block just
    // received.
    if (d.DampRequest() == 0)
      edtBlockCount->setText(QString::number(d.Get_DataBlockNumber()));
    else
      edtBlockCount->clear();
  });
}

void TfmReadDump::btnGetDataClick() {
  RunButton([this] {
    // Cleared before the call, so a failed one does not leave the previous block on show.
    Memo->clear();
    TDriver& d = Driver();
    if (d.GetData() == 0) {
      edtBlockNumber->setText(QString::number(d.Get_DataBlockNumber()));
      Memo->setPlainText(HexLines(BlockBytes(d.Get_DataBlock())));
    } else {
      edtBlockNumber->clear();
    }
  });
}

void TfmReadDump::btnInterruptDataStreamClick() {
  RunButton([this] { Driver().InterruptDataStream(); });
}

// Makes the dump request on the window's thread and leaves only the block loop to the worker. A
// refused request restores the buttons and starts nothing.
void TfmReadDump::btnStartClick() {
  WaitForRead();
  EnableButtons(false);
  btnStop->setEnabled(true);
  try {
    TDriver& d = Driver();
    d.Set_DeviceCode(SelectedDeviceCode());
    if (d.DampRequest() != 0) {
      EnableButtons(true);
      btnStop->setEnabled(false);
      return;
    }
    FCount = d.Get_DataBlockNumber();
    FStopFlag = false;
    StartRead(d);
  } catch (...) {
    // Once the worker is running, ReadFinished restores the buttons; before that nobody else
    // would, so it is done here and the exception goes on.
    if (!FReading) {
      EnableButtons(true);
      btnStop->setEnabled(false);
    }
    throw;
  }
}

// Everything the worker writes is reset before StartWorker, because from then on these fields
// belong to it until the end step.
void TfmReadDump::StartRead(TDriver& ADriver) {
  FDump.clear();
  FResultCode = 0;
  FResultCodeDescription.clear();
  FBlockNumber = 0;
  FStopFlag = false;
  btnStop->setEnabled(true);
  // With a count of 0 the bar shows Qt's busy state, and the loop in ReadBlocks ends without
  // reading a block.
  ProgressBar->setRange(0, FCount);
  ProgressBar->setValue(0);
  ProgressBar->show();
  lblCount->setText(ResText("Получено блоков:"));
  lblCount->show();
  // The driver is captured by reference, so it has to outlive the worker.
  StartWorker(*this, FThread, FReading, [this, &ADriver] { ReadBlocks(ADriver); });
  Timer->start();
}

int TfmReadDump::GetData(TDriver& ADriver) {
  return ADriver.GetData();
}

void TfmReadDump::ReadBlocks(TDriver& ADriver) {
  RunWorker(
      this,
      [this, &ADriver] {
        FResultCode = 0;
        // The flag is tested before each block and not during one. With FCount 3 and a stop during
        // block 2, block 2 is still appended and the loop ends with FBlockNumber at 2.
        for (int32_t block = 1; block <= FCount && !FStopFlag; ++block) {
          FResultCode = GetData(ADriver);
          if (FResultCode != 0) {
            // Fetched right after the failed call, before any other use of the driver, and kept
            // for the message in ReadFinished.
            FResultCodeDescription = ADriver.Get_ResultCodeDescription();
            break;
          }
          FDump += BlockBytes(ADriver.Get_DataBlock());
          // Raised only after the append, so the displayed count covers blocks already in FDump.
          FBlockNumber = block;
        }
        // Sent after a stopped read and after a complete one; a failed read skips it and keeps its
        // error code.
        if (FResultCode == 0) ADriver.InterruptDataStream();
      },
      [this] { ReadFinished(); }, FDestroying);
}

void TfmReadDump::UpdateProgress() {
  // Read once, so that the bar and the label show the same number while the worker moves on.
  const int32_t n = FBlockNumber;
  ProgressBar->setValue(n);
  lblCount->setText(QString::fromStdString(fmt::sprintf(GetRes("Получено блоков: %d"), n)));
}

void TfmReadDump::btnStopClick() {
  FStopFlag = true;
  // The page is back at once; the worker ends after its block. The image
  // is not whole until the end step, so it cannot be viewed or saved yet.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setEnabled(true);
  btnStop->setEnabled(false);
  // The other driver buttons go through WaitForRead, but these two handlers do not. They use FDump
  // directly, to which the worker may still be appending.
  btnViewData->setEnabled(false);
  btnSaveDump->setEnabled(false);
  ProgressBar->hide();
}

void TfmReadDump::ReadFinished() {
  // Both RunWorker and EndWorker are given this step; the test makes a second run do nothing.
  if (!FReading) return;
  Timer->stop();
  // Blocks may have arrived since the last tick, so the final count is shown once more.
  UpdateProgress();
  FReading = false;
  UnlockWindow(*this);
  EnableButtons(true);
  btnStart->setEnabled(true);
  btnStop->setEnabled(false);
  btnViewData->setEnabled(true);
  btnSaveDump->setEnabled(true);
  ProgressBar->hide();
  lblCount->hide();
  // A read stopped by the user leaves the code at 0 and ends without a message. The box comes
  // last, when the page is already back in its idle state.
  if (FResultCode != 0 && !FDestroying) {
    velkor::ui::MessageBox(
        {this,
         QString::fromStdString(
             fmt::sprintf(GetRes("Ошибка %d: %s"), FResultCode, FResultCodeDescription) + "\n\r"),
         QString::fromStdString(VelprobeApplicationTitle()), QMessageBox::Warning,
         QMessageBox::Ok});
  }
}

void TfmReadDump::btnViewDataClick() {
  TDriver& d = Driver();
  TDeviceRec device;
  // The unit is taken from the driver and not from the list, whose selection may have changed
  // since the read.
  device.Code = d.Get_DeviceCode();
  device.Description = d.Get_DeviceCodeDescription();
  ShowDump(this, FDump, device);
}

void TfmReadDump::btnSaveDumpClick() {
  SaveDump(this, FDump);
}
