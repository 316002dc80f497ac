/*
 * Runs three print tests on the main thread: lines printed under a port lock in a loop, a speed
 * measurement, and a sample of each font. The two loops process window messages between steps, so
 * a click on a stop button or the closing of the window can set FStopFlag, which they test before
 * going on. The lock loop takes the port, prints one strip through PrintLocked, releases the port
 * and updates the counters. FLockTestRunning remembers that this loop is active, so that another
 * test ending meanwhile puts the lock test's buttons back in the right state.
 */
#include "testapp/fmuPrintTest.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <chrono>
#include <string>

#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"
#include "testapp/untPageControls.h"

namespace {

using velkor::ui::OnEvent;

constexpr int kLockedLines = 10;
constexpr int kLockRefusedWaitMs = 100;
constexpr int kAfterUnlockWaitMs = 500;
// Characters per line assumed when the driver reports a character width of zero or less.
constexpr int kFontTestDefaultWidth = 40;
constexpr int kSpeedTestFont = 1;

// The system's millisecond tick count; differences wrap as 32-bit values.
uint32_t PrintTestTicks() {
  using namespace std::chrono;
  // Cutting to 32 bits is harmless for differences: a start of 4294967290 and a later reading of
  // 10 give 16 in unsigned arithmetic. A run must stay below about 49.7 days for its elapsed time
  // to be true.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The label starts at "0", so the counters read as zero before the first run.
QLabel* CounterLabel(QWidget* Parent, const char* Name) {
  auto* l = new QLabel("0", Parent);
  l->setObjectName(Name);
  return l;
}

QHBoxLayout* PrintTestButtons(std::initializer_list<QPushButton*> Buttons) {
  auto* row = new QHBoxLayout;
  for (QPushButton* b : Buttons) row->addWidget(b);
  row->addStretch();
  return row;
}

}  // namespace

TfmPrintTest::TfmPrintTest(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmPrintTest");
  setWindowTitle(ResText("Тесты"));

  gbPrintWithLock = new QGroupBox(ResText("Печать с блокировкой"), this);
  gbPrintWithLock->setObjectName("gbPrintWithLock");
  lblRepCount = CounterLabel(gbPrintWithLock, "lblRepCount");
  lblErrCount = CounterLabel(gbPrintWithLock, "lblErrCount");
  lblTxSpeed = CounterLabel(gbPrintWithLock, "lblTxSpeed");
  lblErrRate = CounterLabel(gbPrintWithLock, "lblErrRate");
  lblTimeLeft = CounterLabel(gbPrintWithLock, "lblTimeLeft");
  lblCommandTime = CounterLabel(gbPrintWithLock, "lblCommandTime");
  auto* counters = new QGridLayout;
  const std::pair<const char*, QLabel*> rows[] = {
      {"Количество повторов:", lblRepCount}, {"Количество ошибок:", lblErrCount},
      {"Скорость, команд/c:", lblTxSpeed},   {"Процент ошибок:", lblErrRate},
      {"Время теста, секунд:", lblTimeLeft}, {"Время команды, мс.:", lblCommandTime}};
  int row = 0;
  for (const auto& [text, value] : rows) {
    counters->addWidget(new QLabel(ResText(text), gbPrintWithLock), row, 0);
    counters->addWidget(value, row++, 1);
  }
  counters->setColumnStretch(1, 1);
  btnStartPrintWithLock = FormButton(gbPrintWithLock, "btnStartPrintWithLock", "Начать");
  btnStopPrintWithLock = FormButton(gbPrintWithLock, "btnStopPrintWithLock", "Прервать");
  // There is nothing to stop yet; the start handler enables this button for the length of a run.
  btnStopPrintWithLock->setEnabled(false);
  chbStopOnError = new QCheckBox(ResText("Остановка при ошибке"), gbPrintWithLock);
  chbStopOnError->setObjectName("chbStopOnError");
  auto* lockBox = new QVBoxLayout(gbPrintWithLock);
  lockBox->addLayout(counters);
  lockBox->addWidget(chbStopOnError, 0, Qt::AlignLeft);
  lockBox->addLayout(PrintTestButtons({btnStartPrintWithLock, btnStopPrintWithLock}));

  gbPrintSpeed = new QGroupBox(ResText("Скорость печати"), this);
  gbPrintSpeed->setObjectName("gbPrintSpeed");
  sePrintCount = untPageControls::Spin(gbPrintSpeed, "sePrintCount", 1);
  lblSpeedPrinting = CounterLabel(gbPrintSpeed, "lblSpeedPrinting");
  btnStartSpeedPrintTest =
      FormButton(gbPrintSpeed, "btnStartSpeedPrintTest", "Тест скорости печати");
  btnStopSpeedPrintTest = FormButton(gbPrintSpeed, "btnStopSpeedPrintTest", "Прервать");
  btnStopSpeedPrintTest->setEnabled(false);
  auto* speed = new QGridLayout;
  speed->addWidget(FormLabel(gbPrintSpeed, "lblPrintCount", "Количество строк:", sePrintCount), 0,
                   0);
  speed->addWidget(sePrintCount, 0, 1);
  speed->addWidget(
      FormLabel(gbPrintSpeed, "lblSpeedPrintingCaption", "Скорость печати, строк/сек:"), 1, 0);
  speed->addWidget(lblSpeedPrinting, 1, 1);
  speed->setColumnStretch(2, 1);
  auto* speedBox = new QVBoxLayout(gbPrintSpeed);
  speedBox->addLayout(speed);
  speedBox->addLayout(PrintTestButtons({btnStartSpeedPrintTest, btnStopSpeedPrintTest}));

  gbFonts = new QGroupBox(ResText("Тест печати шрифтов"), this);
  gbFonts->setObjectName("gbFonts");
  btnFonts = FormButton(gbFonts, "btnFonts", "Тест печати шрифтов");
  auto* fontsBox = new QVBoxLayout(gbFonts);
  fontsBox->addLayout(PrintTestButtons({btnFonts}));

  auto* page = new QVBoxLayout(this);
  page->addWidget(gbPrintWithLock);
  page->addWidget(gbPrintSpeed);
  page->addWidget(gbFonts);
  page->addStretch();

  OnEvent(btnStartPrintWithLock, &QPushButton::clicked, this,
          [this] { btnStartPrintWithLockClick(); });
  OnEvent(btnStopPrintWithLock, &QPushButton::clicked, this, [this] { StopClick(); });
  OnEvent(btnStartSpeedPrintTest, &QPushButton::clicked, this,
          [this] { btnStartSpeedPrintTestClick(); });
  OnEvent(btnStopSpeedPrintTest, &QPushButton::clicked, this, [this] { StopClick(); });
  OnEvent(btnFonts, &QPushButton::clicked, this, [this] { btnFontsClick(); });
}

void TfmPrintTest::closeEvent(QCloseEvent* Event) {
  // A loop may be running further down the call stack while this event is handled. The flag lets
  // it finish its step and return.
  FStopFlag = true;
  TPage::closeEvent(Event);
}

void TfmPrintTest::showEvent(QShowEvent* Event) {
  TPage::showEvent(Event);
  QWidget* w = window();
  // A page that is its own window is covered by closeEvent, and a window already watched needs no
  // second filter.
  if (w == this || w == FWatched) return;
  // The page may have been moved to another window since it was last shown. FWatched is a
  // QPointer, so it is null if the old window has been destroyed meanwhile.
  if (FWatched) FWatched->removeEventFilter(this);
  FWatched = w;
  w->installEventFilter(this);
}

bool TfmPrintTest::eventFilter(QObject* Watched, QEvent* Event) {
  // The event is only observed: the base class still decides whether it is passed on, so the
  // window closes as usual.
  if (Watched == FWatched && Event->type() == QEvent::Close) FStopFlag = true;
  return TPage::eventFilter(Watched, Event);
}

void TfmPrintTest::StopClick() {
  FStopFlag = true;
}

void TfmPrintTest::btnStartPrintWithLockClick() {
  // The driver first: when it cannot be made the page stays idle.
  TDriver& d = Driver();
  int repeats = 0;
  int errors = 0;
  int result = 0;
  // A stop left over from an earlier run, or from closing the window, would otherwise end this run
  // after its first repeat.
  FStopFlag = false;
  btnStopPrintWithLock->setEnabled(true);
  btnStartPrintWithLock->setEnabled(false);
  FLockTestRunning = true;
  const uint32_t start = PrintTestTicks();
  // Other pages stay off the driver while the loop processes messages.
  TWindowLock lock(*this);
  // Puts the page back to idle and drops the driver's connection. The window lock is still held at
  // this point, as it lives until the handler returns.
  const auto endStep = [&] {
    FLockTestRunning = false;
    btnStopPrintWithLock->setEnabled(false);
    btnStartPrintWithLock->setEnabled(true);
    d.Disconnect();
  };
  RunThenEnd(
      [&] {
        // The flag is tested at the bottom, so at least one repeat is made. A stop that arrives
        // during a repeat takes effect when that repeat is finished and counted.
        do {
          // Repeats that find the port taken are counted too, so they raise the repeat count
          // without raising the errors.
          ++repeats;
          try {
            result = d.LockPort();
          } catch (...) {
            // the result of the last repeat stands
          }
          if (result != 0) {
            // Another program holds the port: no error, try again shortly.
            result = 0;
            WaitProcessingEvents(kLockRefusedWaitMs);
          } else {
            result = PrintLocked();
          }
          if (result != 0) ++errors;
          const uint32_t elapsed = PrintTestTicks() - start;
          // ShowCounters divides by the elapsed time, so a repeat that ends within the first
          // millisecond is not shown.
          if (elapsed != 0) {
            ShowCounters(repeats, errors, elapsed);
            QCoreApplication::processEvents();
            // The box is read anew at each failing repeat, so ticking it during a run works.
            if (result != 0 && chbStopOnError->isChecked()) break;
          }
        } while (!FStopFlag);
      },
      endStep);
}

int TfmPrintTest::PrintLocked() {
  TDriver& d = Driver();
  int result = 0;
  // Releases the port and then pauses, which gives other programs a chance to take it. It is
  // called on both the normal and the failing path, because a port left locked would shut them
  // out.
  const auto unlock = [&] {
    d.UnlockPort();
    WaitProcessingEvents(kAfterUnlockWaitMs);
  };
  try {
    // Strips of several programs on one paper are told apart by it.
    const int pid = static_cast<int>(getpid());
    d.Set_StringForPrinting(std::string(31, '-'));
    d.PrintString();
    d.WaitForPrinting();
    const std::string line = GetRes("%d: Строка для печати(ID:%d)");
    for (int k = 1; k <= kLockedLines; ++k) {
      // The format is looked up at run time, so its two %d must stay in this order: line number,
      // then process id.
      d.Set_StringForPrinting(fmt::sprintf(line, k, pid));
      result = d.PrintString();
      d.WaitForPrinting();
      // The first failing line ends the strip and its code becomes the result. Feeding and cutting
      // still follow, so a partial strip is separated from the next one.
      if (result != 0) break;
    }
    d.Set_CutType(VARIANT_TRUE);
    d.FeedDocument();
    d.CutCheck();
  } catch (...) {
    unlock();
    throw;
  }
  unlock();
  return result;
}

void TfmPrintTest::ShowCounters(int Repeats, int Errors, uint32_t Elapsed) {
  lblRepCount->setText(QString::number(Repeats));
  lblErrCount->setText(QString::number(Errors));
  // Whole-number division, widened to 64 bits so that the product cannot overflow: 20 repeats in
  // 5000 ms give 20000 / 5000 = 4, while 20 repeats in 30000 ms show 0.
  lblTxSpeed->setText(QString::number(static_cast<int64_t>(Repeats) * 1000 / Elapsed));
  // 3 errors in 40 repeats give 7.5 percent, shown with two decimals. Repeats is at least 1 here,
  // since the loop counts before it calls.
  lblErrRate->setText(QString::fromStdString(FormatFixed(Errors * 100.0 / Repeats, 2)));
  // This is the time since the start in whole seconds, so it counts up.
  lblTimeLeft->setText(QString::number(Elapsed / 1000));
  // The average length of a repeat in milliseconds, pauses included: 30000 ms over 20 repeats show
  // 1500.
  lblCommandTime->setText(QString::number(Elapsed / static_cast<uint32_t>(Repeats)));
}

void TfmPrintTest::RestoreLockTestButtons() {
  // Enabling the page's buttons enables every one: the lock test's pair
  // shows again whether it runs (a test run inside it must not offer a
  // second start). The speed test's "Прервать" is on only while it runs.
  btnStartPrintWithLock->setEnabled(!FLockTestRunning);
  btnStopPrintWithLock->setEnabled(FLockTestRunning);
  btnStopSpeedPrintTest->setEnabled(false);
}

void TfmPrintTest::btnStartSpeedPrintTestClick() {
  EnableButtons(false);
  // The order matters: EnableButtons(true) turns on the whole page, and the two lines after it
  // turn off again what must not be offered.
  const auto endStep = [this] {
    EnableButtons(true);
    btnStopSpeedPrintTest->setEnabled(false);
    RestoreLockTestButtons();
  };
  try {
    // This has to follow EnableButtons(false), which has just disabled it together with the other
    // buttons.
    btnStopSpeedPrintTest->setEnabled(true);
    double speed = 0;
    FStopFlag = false;
    lblSpeedPrinting->clear();
    QCoreApplication::processEvents();
    // Declared inside the try block, so the window is unlocked before endStep runs, whether the
    // test ends normally or by an exception.
    TWindowLock lock(*this);
    TDriver& d = Driver();
    const int count = sePrintCount->value();
    const uint32_t start = PrintTestTicks();
    d.Set_FontType(kSpeedTestFont);
    d.Set_UseReceiptRibbon(VARIANT_TRUE);
    d.Set_UseJournalRibbon(VARIANT_FALSE);
    const std::string text = GetRes("Строка ");
    for (int i = 1; i <= count && !FStopFlag; ++i) {
      d.Set_StringForPrinting(fmt::format("{} {}", text, i));
      // A refused line ends the test and leaves the speed of the lines before it on the label.
      if (d.PrintString() != 0) break;
      const uint32_t elapsed = PrintTestTicks() - start;
      // The average since the start, not the speed of the last line: 10 lines in 4000 ms give 2.5.
      // If no millisecond has passed yet, the earlier value stays.
      if (elapsed > 0) speed = i * 1000.0 / elapsed;
      lblSpeedPrinting->setText(QString::fromStdString(FormatFixed(speed, 3)));
      QCoreApplication::processEvents();
    }
  } catch (...) {
    endStep();
    throw;
  }
  endStep();
}

void TfmPrintTest::btnFontsClick() {
  EnableButtons(false);
  try {
    // There is no message processing between the fonts, so the stop flag plays no part in this
    // test.
    FontTest();
  } catch (...) {
    EnableButtons(true);
    RestoreLockTestButtons();
    throw;
  }
  EnableButtons(true);
  RestoreLockTestButtons();
}

void TfmPrintTest::FontTest() {
  TDriver& d = Driver();
  d.Set_UseReceiptRibbon(VARIANT_TRUE);
  d.Set_UseJournalRibbon(VARIANT_FALSE);
  d.Set_FontType(1);
  // Font 1 is selected and its metrics are fetched before the number of fonts is read.
  if (d.GetFontMetrics() != 0) return;
  const int fonts = d.Get_FontCount();
  std::string digits;
  // Eleven tens make 110 digits, the longest sample line that can be printed.
  for (int i = 0; i < 11; ++i) digits += "0123456789";
  const std::string caption = GetRes("Шрифт");
  for (int font = 1; font <= fonts; ++font) {
    d.Set_FontType(font);
    if (d.GetFontMetrics() != 0) return;
    const int charWidth = d.Get_CharWidth();
    // As many characters as fit across the paper: a print width of 576 and a character width of 12
    // give 48. The metrics are fetched for each font just before, as the widths differ.
    const int width = charWidth > 0 ? d.Get_PrintWidth() / charWidth : kFontTestDefaultWidth;
    d.Set_StringForPrinting(fmt::format("{} {}", caption, font));
    if (d.PrintStringWithFont() != 0) return;
    // substr stops at the end of the string, so a width above 110 prints 110 digits.
    d.Set_StringForPrinting(digits.substr(0, static_cast<size_t>(width)));
    if (d.PrintStringWithFont() != 0) return;
  }
}
