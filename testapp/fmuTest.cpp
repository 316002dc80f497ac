/*
 * Runs a repeated print and check test against the driver on a worker thread while the page stays
 * usable. btnStartClick resets the shared fields and starts ThreadProc, which runs Cycles until
 * the count is reached, a stop is asked for or an error ends it; EndStep then puts the page back
 * into its idle state. The worker writes the counters and the last result, and TimerTimer copies
 * the counters to the labels every 300 ms. In the other direction FStopFlag carries the request to
 * stop.
 */
#include "testapp/fmuTest.h"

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
#include <exception>
#include <random>

#include "foundation/NotifyThread.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"

namespace {

using velkor::ui::OnEvent;

constexpr int kLinesPerCycle = 10;
// Both ends are read, so a full cycle makes 208 - 193 + 1 = 16 GetCashReg calls.
constexpr int kFirstRegister = 193;
constexpr int kLastRegister = 208;
constexpr int kSale = 0;

// 0 to 39 characters of the 20 letters of the code page's bytes C0h to D3h
// ("А" to "У"): what the device's font has.
std::string RandomLine(std::mt19937& Random) {
  std::uniform_int_distribution<int> length(0, 39);
  std::uniform_int_distribution<int> letter(0, 19);
  std::string bytes;
  // The length is drawn once, in the loop's first part; a draw of 0 gives an empty line. Letter 0
  // gives C0h and letter 19 gives C0h + 13h = D3h.
  for (int n = length(Random); n > 0; --n) bytes += static_cast<char>(0xC0 + letter(Random));
  return AnsiToUnicode(bytes, CP_ACP);
}

QLabel* TestCounter(QWidget* Parent, const char* Name, const char* Text) {
  auto* l = new QLabel(Text, Parent);
  l->setObjectName(Name);
  return l;
}

}  // namespace

TfmTest::TfmTest(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmTest");
  setWindowTitle(ResText("Тест"));

  gbTest = new QGroupBox(ResText("Открытие/отмена чека"), this);
  gbTest->setObjectName("gbTest");
  edtCount = new QLineEdit("10", gbTest);
  edtCount->setObjectName("edtCount");
  chkStopOnError = new QCheckBox(ResText("Останавливать при ошибке"), gbTest);
  chkStopOnError->setObjectName("chkStopOnError");
  lblRepCount = TestCounter(gbTest, "lblRepCount", "0");
  lblErrorCount = TestCounter(gbTest, "lblErrorCount", "0");
  lblError = TestCounter(gbTest, "lblError", "");
  lblError->setWordWrap(true);
  btnStart = FormButton(gbTest, "btnStart", "Начать");
  btnStart->setToolTip(ResText("Начать"));
  btnStop = FormButton(gbTest, "btnStop", "Прервать");
  btnStop->setToolTip(ResText("Прервать"));
  btnStop->setEnabled(false);

  auto* grid = new QGridLayout;
  grid->addWidget(FormLabel(gbTest, "lblCount", "Количество повторов:", edtCount), 0, 0);
  grid->addWidget(edtCount, 0, 1);
  grid->addWidget(chkStopOnError, 1, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(FormLabel(gbTest, "lblRepCountCaption", "Выполнено:"), 2, 0);
  grid->addWidget(lblRepCount, 2, 1);
  grid->addWidget(FormLabel(gbTest, "lblErrorCountCaption", "Кол-во ошибок:"), 3, 0);
  grid->addWidget(lblErrorCount, 3, 1);
  grid->addWidget(lblError, 4, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnStart);
  buttons->addWidget(btnStop);
  buttons->addStretch();
  auto* box = new QVBoxLayout(gbTest);
  box->addLayout(grid);
  box->addLayout(buttons);
  auto* page = new QVBoxLayout(this);
  page->addWidget(gbTest);
  page->addStretch();

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(300);

  OnEvent(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  OnEvent(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  OnEvent(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

TfmTest::~TfmTest() {
  // Both flags must be up before EndWorker: FStopFlag lets Cycles return, and FDestroying keeps
  // EndStep from rethrowing, since an exception that leaves a destructor ends the program.
  FDestroying = true;
  FStopFlag = true;
  EndWorker(FThread, FRunning, [this] { EndStep(); });
}

void TfmTest::closeEvent(QCloseEvent* Event) {
  // Only asks the worker to stop and does not wait for it; the page is restored later by EndStep.
  FStopFlag = true;
  TPage::closeEvent(Event);
}

void TfmTest::btnStartClick() {
  // A count that is no integer starts nothing.
  const int32_t count = StrToInt(edtCount->text().toStdString());
  // The driver first: when it cannot be made the page stays idle.
  TDriver& d = Driver();
  // The whole state is reset before StartWorker because the worker uses it from its first step. An
  // FStopFlag still set from the last run would end Cycles before its first cycle.
  FRepCount = 0;
  FCount = count;
  lblError->clear();
  FStopFlag = false;
  // Copied here so that the worker never touches the check box, which stays disabled until
  // EndStep.
  FStopOnError = chkStopOnError->isChecked();
  FErrCount = 0;
  FResultCode = 0;
  FErrorText.clear();
  btnStop->setEnabled(true);
  btnStart->setEnabled(false);
  chkStopOnError->setEnabled(false);
  // The worker holds a reference to the driver, which therefore has to outlive the thread.
  StartWorker(*this, FThread, FRunning, [this, &d] { ThreadProc(d); });
  Timer->start();
}

void TfmTest::btnStopClick() {
  // Cycles looks at the flag between driver calls, so a call already under way finishes first.
  FStopFlag = true;
}

// True means "end the test", not "the call failed". With FStopOnError off, a failure raises
// FErrCount, say from 0 to 1, and still returns false, so the cycle goes on. FErrorText keeps the
// text of the last failure, while FResultCode is overwritten by the next call.
bool TfmTest::Failed(TDriver& ADriver, int Result) {
  FResultCode = Result;
  if (Result == 0) return false;
  FErrorText = ADriver.Get_ResultCodeDescription();
  ++FErrCount;
  return FStopOnError;
}

void TfmTest::Cycles(TDriver& ADriver) {
  std::mt19937 random(std::random_device{}());
  for (;;) {
    if (FStopFlag) return;
    // Counted on entry, so a cycle cut short is included and the label shows the one in progress.
    // With a count of 2, the second cycle raises this to 2 and the comparison at its end returns.
    ++FRepCount;
    for (int i = 0; i < kLinesPerCycle && !FStopFlag; ++i) {
      ADriver.Set_StringForPrinting(RandomLine(random));
      if (Failed(ADriver, ADriver.PrintString())) return;
      FResultCode = ADriver.WaitForPrinting();
    }
    ADriver.Set_CutType(VARIANT_TRUE);
    if (Failed(ADriver, ADriver.CutCheck())) return;
    FResultCode = ADriver.WaitForPrinting();
    for (int r = kFirstRegister; r <= kLastRegister && !FStopFlag; ++r) {
      ADriver.Set_RegisterNumber(r);
      if (Failed(ADriver, ADriver.GetCashReg())) return;
    }
    ADriver.Set_CheckType(kSale);
    if (Failed(ADriver, ADriver.OpenCheck())) return;
    if (FStopFlag) return;
    if (Failed(ADriver, ADriver.CancelCheck())) return;
    // 0 or a negative count never ends by itself.
    if (FRepCount == FCount) return;
  }
}

// EndStep is handed over as the closing step, so none of the returns in Cycles has to restore the
// page itself.
void TfmTest::ThreadProc(TDriver& ADriver) {
  RunWorker(
      this, [this, &ADriver] { Cycles(ADriver); }, [this] { EndStep(); }, FDestroying);
}

void TfmTest::EndStep() {
  Timer->stop();
  std::exception_ptr error;
  try {
    // Driver() can make the driver, so DriverCreated is asked first; otherwise ending a test could
    // create one just to disconnect it.
    if (untDriver::DriverCreated()) Driver().Disconnect();
  } catch (...) {
    // The exception is held back until the buttons, labels, FRunning and the window lock are
    // restored; thrown at once, it would leave the page stuck in its running state.
    error = std::current_exception();
  }
  btnStop->setEnabled(false);
  btnStart->setEnabled(true);
  chkStopOnError->setEnabled(true);
  // The timer is already stopped, so the final counts are shown by hand; the labels could be up to
  // one interval behind.
  TimerTimer();
  if (FResultCode != 0 && FStopOnError)
    lblError->setText(ResText("Ошибка: ") + QString::number(FResultCode) + ", " +
                      QString::fromStdString(FErrorText));
  FRunning = false;
  UnlockWindow(*this);
  if (error && !FDestroying) std::rethrow_exception(error);
}

void TfmTest::TimerTimer() {
  lblRepCount->setText(QString::number(FRepCount));
  lblErrorCount->setText(QString::number(FErrCount));
}
