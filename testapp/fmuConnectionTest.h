#pragma once
// The page "Проверка связи": status commands one after another on a worker
// thread until stopped (or the first error), counters refreshed every 300 ms;
// and a print test of 100 lines that reports its time.

#include <atomic>
#include <cstdint>
#include <memory>

#include "testapp/untPages.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TDriver;
class TNotifyThread;

class TfmConnectionTest : public TPage {
 public:
  explicit TfmConnectionTest(QWidget* Parent = nullptr);
  // Stops a run and waits for its worker, which ends cleanly.
  ~TfmConnectionTest() override;

  QGroupBox* gbConnectionTest;
  QLabel* lblRepCount;
  QLabel* lblErrCount;
  QLabel* lblTxSpeed;
  QLabel* lblCommandTime;
  QLabel* lblErrRate;
  QLabel* lblTimeLeft;
  QPushButton* btnStart;
  QPushButton* btnStop;
  QCheckBox* chkCheckFM;
  QCheckBox* chkUseShortStatus;
  QCheckBox* chbStopOnError;
  QTimer* Timer;
  QGroupBox* gbTestConnect;
  QPushButton* btnTestConnect;
  QLineEdit* edtTime;

  // A run is going on (its end step has not run yet).
  bool Running() const { return FRunning; }
  // The standard flow's buttons, then those of the loop as it stands.
  void EnableButtons(bool Value) override;

 protected:
  // One status command of the loop, on the worker thread.
  virtual int SendCommand(TDriver& ADriver);
  void closeEvent(QCloseEvent* Event) override;

 private:
  void btnStartClick();
  void btnStopClick();
  void btnTestConnectClick();
  void TimerTimer();
  // The loop; its end step always runs on the main thread.
  void ThreadProc(TDriver& ADriver);
  void EndStep();
  // Start, print test and the run's check boxes off while a run goes on,
  // its stop on.
  void UpdateRunControls();

  std::atomic<int32_t> FRepCount{0};
  std::atomic<int32_t> FErrCount{0};
  std::atomic<int32_t> FResultCode{0};
  std::atomic<int32_t> FSpeed{0};
  std::atomic<double> FErrRate{0};
  std::atomic<uint32_t> FTimeLeft{0};
  uint32_t FTickCount = 0;
  bool FStopOnError = false;
  std::atomic<bool> FStopFlag{false};
  // The check boxes as the worker reads them on every turn.
  std::atomic<bool> FCheckFM{false};
  std::atomic<bool> FUseShortStatus{false};
  bool FRunning = false;
  // Counts the starts: the end step of a run already ended is dropped.
  int FRun = 0;
  bool FDestroying = false;
  std::unique_ptr<TNotifyThread> FThread;
};
