#pragma once
// The page "Тест": an endurance loop on a worker thread (lines printed, a
// cut, cash registers read, a receipt opened and cancelled) for a number of
// cycles, failed calls counted, the counters refreshed every 300 ms.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "testapp/untPages.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TDriver;
class TNotifyThread;

class TfmTest : public TPage {
 public:
  explicit TfmTest(QWidget* Parent = nullptr);
  // Stops a run and waits for its worker, which ends cleanly.
  ~TfmTest() override;

  QGroupBox* gbTest;
  QLineEdit* edtCount;
  QCheckBox* chkStopOnError;
  QLabel* lblRepCount;
  QLabel* lblErrorCount;
  QLabel* lblError;
  QPushButton* btnStart;
  QPushButton* btnStop;
  QTimer* Timer;

  // A run is going on (its end step has not run yet).
  bool Running() const { return FRunning; }

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void btnStartClick();
  void btnStopClick();
  void TimerTimer();
  // The cycles; the end step always runs on the main thread after them.
  void ThreadProc(TDriver& ADriver);
  void Cycles(TDriver& ADriver);
  // Stores the result; true when it is a failure that ends the run.
  bool Failed(TDriver& ADriver, int Result);
  void EndStep();

  std::atomic<int32_t> FRepCount{0};
  std::atomic<int32_t> FErrCount{0};
  std::atomic<int32_t> FCount{0};
  std::atomic<int32_t> FResultCode{0};
  // Written by the worker, read by the end step while the worker waits.
  std::string FErrorText;
  std::atomic<bool> FStopOnError{false};
  std::atomic<bool> FStopFlag{false};
  bool FRunning = false;
  bool FDestroying = false;
  std::unique_ptr<TNotifyThread> FThread;
};
