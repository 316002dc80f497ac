#pragma once
// The page "Дамп": the memory image of one unit of the device, block by
// block by hand, or all blocks at once on a worker thread with a progress
// bar and a stop button; the image read at once is saved or shown in the
// dump viewer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "testapp/untPages.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TDriver;
class TNotifyThread;

class TfmReadDump : public TPage {
 public:
  explicit TfmReadDump(QWidget* Parent = nullptr);
  // Stops a read and waits for its worker, whose end step still runs.
  ~TfmReadDump() override;

  void Initialize() override;

  QComboBox* cbDeviceCode;
  QGroupBox* gbBlocks;
  QPushButton* btnDampRequest;
  QPushButton* btnGetData;
  QPushButton* btnInterruptDataStream;
  QLineEdit* edtBlockCount;
  QLineEdit* edtBlockNumber;
  QPlainTextEdit* Memo;
  QGroupBox* gbReadAll;
  QPushButton* btnStart;
  QPushButton* btnStop;
  QPushButton* btnViewData;
  QPushButton* btnSaveDump;
  QProgressBar* ProgressBar;
  QLabel* lblCount;
  QTimer* Timer;

  // A read is going on (its end step has not run yet).
  bool Reading() const { return FReading; }
  // The image of the last read, once its end step has run.
  const std::string& Dump() const { return FDump; }

 protected:
  // One block of the read, on the worker thread.
  virtual int GetData(TDriver& ADriver);

 private:
  void btnDampRequestClick();
  void btnGetDataClick();
  void btnInterruptDataStreamClick();
  void btnStartClick();
  void btnStopClick();
  void btnViewDataClick();
  void btnSaveDumpClick();
  void StartRead(TDriver& ADriver);
  void ReadBlocks(TDriver& ADriver);
  void UpdateProgress();
  void ReadFinished();
  // A hand-driven call waits for a stopping read first: one caller of the
  // driver at a time.
  void WaitForRead();
  // A hand-driven call: after the read, with the buttons off while it runs.
  void RunButton(const std::function<void()>& Body);
  int SelectedDeviceCode() const;

  std::string FDump;
  int32_t FCount = 0;
  std::atomic<bool> FStopFlag{false};
  std::unique_ptr<TNotifyThread> FThread;
  std::atomic<int32_t> FBlockNumber{0};
  int32_t FResultCode = 0;
  std::string FResultCodeDescription;
  bool FReading = false;
  bool FDestroying = false;
};
