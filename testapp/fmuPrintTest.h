#pragma once
// The page "Тесты" of the text printing group: printing under the sharing
// server's port lock in a loop meant to run in several programs at once
// (repeats, errors and timing counted), the print speed test and the font
// print test. The loops run on the main thread and see "Прервать" while they
// process window messages.

#include <QPointer>
#include <cstdint>

#include "testapp/untPages.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TfmPrintTest : public TPage {
 public:
  explicit TfmPrintTest(QWidget* Parent = nullptr);

  QGroupBox* gbPrintWithLock;
  QLabel* lblRepCount;
  QLabel* lblErrCount;
  QLabel* lblTxSpeed;
  QLabel* lblErrRate;
  QLabel* lblTimeLeft;
  QLabel* lblCommandTime;
  QPushButton* btnStartPrintWithLock;
  QPushButton* btnStopPrintWithLock;
  QCheckBox* chbStopOnError;

  QGroupBox* gbPrintSpeed;
  QSpinBox* sePrintCount;
  QLabel* lblSpeedPrinting;
  QPushButton* btnStartSpeedPrintTest;
  QPushButton* btnStopSpeedPrintTest;

  QGroupBox* gbFonts;
  QPushButton* btnFonts;

  // The stop request of both loops.
  bool StopFlag() const { return FStopFlag; }

 protected:
  void closeEvent(QCloseEvent* Event) override;
  // The window the page sits in closing stops a loop as the page's own
  // closing does: a loop left running would keep the program alive.
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void btnStartPrintWithLockClick();
  void btnStartSpeedPrintTestClick();
  void btnFontsClick();
  void StopClick();
  // One repeat of the lock test with the port locked; the result of its
  // last line.
  int PrintLocked();
  void ShowCounters(int Repeats, int Errors, uint32_t Elapsed);
  void RestoreLockTestButtons();
  void FontTest();

  bool FStopFlag = false;
  bool FLockTestRunning = false;
  QPointer<QWidget> FWatched;
};
