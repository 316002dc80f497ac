/*
 * Repeats status commands on a worker thread while showing live counts, and separately times a
 * print job. btnStartClick ends an earlier run, resets the counts, prepares the driver and starts
 * ThreadProc. The worker touches no widgets: it publishes its figures in atomics, which TimerTimer
 * copies into the labels. A run ends through the stop flag or, if so chosen, at the first failing
 * command. EndStep then stops the timer, shows the final figures, disconnects and gives the
 * controls back.
 */
#include "testapp/fmuConnectionTest.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <exception>

#include "foundation/FormatSettings.h"
#include "foundation/NotifyThread.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"

namespace {

using velkor::ui::OnEvent;

// The system's millisecond tick count; differences wrap as 32-bit values.
uint32_t SystemTicks() {
  using namespace std::chrono;
  // The clock is steady, so setting the system time does not disturb a run. Keeping 32 bits is
  // enough for unsigned differences below about 49 days: from 4294967290 to 4 gives 10 ms.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QLabel* Value(QWidget* Parent, const char* Name) {
  auto* l = new QLabel("0", Parent);
  l->setObjectName(Name);
  return l;
}

QCheckBox* CheckBox(QWidget* Parent, const char* Name, const char* Text) {
  auto* c = new QCheckBox(ResText(Text), Parent);
  c->setObjectName(Name);
  return c;
}

}  // namespace

TfmConnectionTest::TfmConnectionTest(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmConnectionTest");
  setWindowTitle(ResText("Проверка связи"));

  gbConnectionTest = new QGroupBox(ResText("Проверка связи"), this);
  gbConnectionTest->setObjectName("gbConnectionTest");
  lblRepCount = Value(gbConnectionTest, "lblRepCount");
  lblErrCount = Value(gbConnectionTest, "lblErrCount");
  lblTxSpeed = Value(gbConnectionTest, "lblTxSpeed");
  lblCommandTime = Value(gbConnectionTest, "lblCommandTime");
  lblErrRate = Value(gbConnectionTest, "lblErrRate");
  lblTimeLeft = Value(gbConnectionTest, "lblTimeLeft");
  auto* counters = new QGridLayout;
  const std::pair<const char*, QLabel*> rows[] = {
      {"Количество повторов:", lblRepCount}, {"Количество ошибок:", lblErrCount},
      {"Скорость, команд/c:", lblTxSpeed},   {"Время команды, мс.:", lblCommandTime},
      {"Процент ошибок:", lblErrRate},       {"Время теста, секунд:", lblTimeLeft}};
  int row = 0;
  for (const auto& [text, value] : rows) {
    counters->addWidget(new QLabel(ResText(text), gbConnectionTest), row, 0);
    counters->addWidget(value, row++, 1);
  }
  counters->setColumnStretch(1, 1);
  btnStart = FormButton(gbConnectionTest, "btnStart", "Начать");
  btnStop = FormButton(gbConnectionTest, "btnStop", "Прервать");
  // No run exists yet; from here on UpdateRunControls switches start and stop in opposition.
  btnStop->setEnabled(false);
  chkCheckFM = CheckBox(gbConnectionTest, "chkCheckFM", "Связь с ФН");
  chkUseShortStatus =
      CheckBox(gbConnectionTest, "chkUseShortStatus", "Использовать короткий запрос");
  chbStopOnError = CheckBox(gbConnectionTest, "chbStopOnError", "Остановка при ошибке");
  auto* run = new QVBoxLayout(gbConnectionTest);
  run->addLayout(counters);
  auto* runButtons = new QHBoxLayout;
  runButtons->addWidget(btnStart);
  runButtons->addWidget(btnStop);
  runButtons->addStretch();
  run->addLayout(runButtons);
  run->addWidget(new QLabel(ResText("Проверять:"), gbConnectionTest));
  run->addWidget(chkCheckFM, 0, Qt::AlignLeft);
  run->addWidget(chkUseShortStatus, 0, Qt::AlignLeft);
  run->addWidget(chbStopOnError, 0, Qt::AlignLeft);

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(300);

  gbTestConnect = new QGroupBox(ResText("Тест соединения"), this);
  gbTestConnect->setObjectName("gbTestConnect");
  btnTestConnect = FormButton(gbTestConnect, "btnTestConnect", "Тест соединения");
  edtTime = new QLineEdit(gbTestConnect);
  edtTime->setObjectName("edtTime");
  edtTime->setReadOnly(true);
  auto* print = new QGridLayout(gbTestConnect);
  auto* note =
      new QLabel(ResText("Тест печатает 100 строк и выдает общее время печати."), gbTestConnect);
  note->setWordWrap(true);
  print->addWidget(note, 0, 0, 1, 2);
  print->addWidget(new QLabel(ResText("Время теста, мс:"), gbTestConnect), 1, 0);
  print->addWidget(edtTime, 1, 1);
  print->addWidget(btnTestConnect, 2, 0);

  auto* page = new QVBoxLayout(this);
  page->addWidget(gbConnectionTest);
  page->addWidget(gbTestConnect);
  page->addStretch();

  // The worker reads these on every turn; widgets stay on this thread.
  OnEvent(chkCheckFM, &QCheckBox::toggled, this, [this] { FCheckFM = chkCheckFM->isChecked(); });
  OnEvent(chkUseShortStatus, &QCheckBox::toggled, this,
          [this] { FUseShortStatus = chkUseShortStatus->isChecked(); });
  OnEvent(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  OnEvent(btnTestConnect, &QPushButton::clicked, this, [this] { btnTestConnectClick(); });
  OnEvent(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

TfmConnectionTest::~TfmConnectionTest() {
  // Set before the worker is ended, so that EndStep keeps a driver error to itself: an exception
  // leaving a destructor would terminate the program. The stop flag must also precede EndWorker,
  // or the loop would have no reason to finish.
  FDestroying = true;
  FStopFlag = true;
  EndWorker(FThread, FRunning, [this] { EndStep(); });
}

void TfmConnectionTest::closeEvent(QCloseEvent* Event) {
  // Only asks the loop to end; closing does not wait for the command in progress.
  FStopFlag = true;
  TPage::closeEvent(Event);
}

void TfmConnectionTest::btnStartClick() {
  // A run still going is stopped and joined first (its end step runs): a
  // cleared flag would keep the old loop going and the join would never end.
  FStopFlag = true;
  EndWorker(FThread, FRunning, [this] { EndStep(); });
  // Raised after the old worker is gone and before the new one starts, because ThreadProc copies
  // the number on the worker thread.
  ++FRun;
  FRepCount = 0;
  FErrCount = 0;
  FStopFlag = false;
  // A plain bool is enough: it is written before the worker starts, and its check box is not
  // consulted again during the run.
  FStopOnError = chbStopOnError->isChecked();
  FCheckFM = chkCheckFM->isChecked();
  FUseShortStatus = chkUseShortStatus->isChecked();
  // The driver first: when it cannot be made the page stays idle.
  TDriver& d = Driver();
  d.Set_CheckFMConnection(chkCheckFM->isChecked() ? VARIANT_TRUE : VARIANT_FALSE);
  d.Set_StatusCommand(chkUseShortStatus->isChecked() ? STATUS_COMMAND_SHORT : STATUS_COMMAND_LONG);
  // The zero point for all rates of this run. The worker only reads it, so it must be set before
  // the start.
  FTickCount = SystemTicks();
  StartWorker(*this, FThread, FRunning, [this, &d] { ThreadProc(d); });
  UpdateRunControls();
  Timer->start();
}

void TfmConnectionTest::UpdateRunControls() {
  btnStop->setEnabled(FRunning);
  btnStart->setEnabled(!FRunning);
  btnTestConnect->setEnabled(!FRunning);
  chkCheckFM->setEnabled(!FRunning);
  chbStopOnError->setEnabled(!FRunning);
}

void TfmConnectionTest::EnableButtons(bool Value) {
  TPage::EnableButtons(Value);
  // What starts work stays off while the loop runs, its stop on.
  if (Value) UpdateRunControls();
}

void TfmConnectionTest::btnStopClick() {
  // The loop tests the flag between commands, so one already sent is completed and counted first.
  FStopFlag = true;
}

int TfmConnectionTest::SendCommand(TDriver& ADriver) {
  // The FN query takes precedence over the short status. Both flags are read anew for each
  // command, so a change of chkUseShortStatus during a run applies from the next one.
  if (FCheckFM) return ADriver.FNGetStatus();
  if (FUseShortStatus) return ADriver.GetShortECRStatus();
  return ADriver.GetDeviceMetrics();
}

void TfmConnectionTest::ThreadProc(TDriver& ADriver) {
  RunWorker(
      this,
      [this, &ADriver] {
        while (!FStopFlag) {
          // The local copy keeps the speed and the error rate of this turn on the same count.
          const int32_t reps = ++FRepCount;
          const int32_t result = SendCommand(ADriver);
          FResultCode = result;
          if (result != 0) ++FErrCount;
          const uint32_t elapsed = SystemTicks() - FTickCount;
          FTimeLeft = elapsed;
          // The first command may finish within the same millisecond; the rates then wait for a
          // later turn instead of dividing by zero.
          if (elapsed != 0) {
            // 50 commands in 2000 ms give 25 per second. The product is 64-bit because 32 bits
            // would overflow beyond 2147483 commands.
            FSpeed = static_cast<int32_t>(static_cast<int64_t>(reps) * 1000 / elapsed);
            // A percentage over the whole run: 3 errors in 50 commands give 6.0.
            FErrRate = FErrCount * 100.0 / reps;
          }
          // Checked after the counts are stored, so the failing command is included in the final
          // figures.
          if (result != 0 && FStopOnError) break;
        }
      },
      [this, run = FRun] {
        // An end step queued by Qt for a run already ended by a new start.
        if (run == FRun) EndStep();
      },
      FDestroying);
}

void TfmConnectionTest::EndStep() {
  Timer->stop();
  // The last counts, not those of the last tick.
  TimerTimer();
  std::exception_ptr error;
  try {
    // Disconnects only an existing driver. An error is held back until the controls and the window
    // are released, since leaving here would keep the page in its running state.
    if (untDriver::DriverCreated()) Driver().Disconnect();
  } catch (...) {
    error = std::current_exception();
  }
  // Must precede UpdateRunControls, which derives the buttons from it.
  FRunning = false;
  UpdateRunControls();
  UnlockWindow(*this);
  if (error && !FDestroying) std::rethrow_exception(error);
}

void TfmConnectionTest::TimerTimer() {
  // Each figure is a separate atomic, so one tick may mix values of neighbouring turns; EndStep's
  // call comes after the loop and shows the settled ones.
  const int32_t reps = FRepCount;
  const uint32_t elapsed = FTimeLeft;
  lblRepCount->setText(QString::number(reps));
  lblErrCount->setText(QString::number(FErrCount));
  lblTxSpeed->setText(QString::number(FSpeed));
  lblErrRate->setText(QString::fromStdString(FormatFixed(FErrRate.load(), 2)));
  // Whole seconds, rounded down: 2999 ms shows 2.
  lblTimeLeft->setText(QString::number(elapsed / 1000));
  // The mean time per command, 2000 ms over 50 commands being 40; zero before the first command
  // avoids a division by zero.
  lblCommandTime->setText(QString::number(reps == 0 ? 0 : elapsed / static_cast<uint32_t>(reps)));
}

void TfmConnectionTest::btnTestConnectClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  d.Set_StringForPrinting(ResText("Строка для печати").toStdString());
  // Taken after the text is set, so the time covers the lines and the cut. All of it runs on the
  // main thread, unlike the status loop.
  const uint32_t start = SystemTicks();
  // The first line that fails ends the printing, but the cut and the time still follow; the time
  // then stands for fewer than 100 lines.
  for (int i = 0; i < 100; ++i)
    if (d.PrintString() != 0) break;
  d.Set_CutType(VARIANT_TRUE);
  d.CutCheck();
  edtTime->setText(QString::number(SystemTicks() - start));
}
