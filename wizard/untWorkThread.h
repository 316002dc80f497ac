#pragma once
// The wizard's background tasks: a text under a lock, the progress and
// outcome a worker shares with the page that polls it, a task body run on a
// worker thread with its end reported on the GUI thread, and the LAN link
// check built on them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "foundation/DriverTypes.h"

class TNotifyThread;

// Milliseconds of the steady clock modulo 2^32.
uint32_t GetTickCount32();

// Raised by CheckStopFlag: ends the task with its text and no error report.
class ETaskAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TThreadString {
 public:
  std::string Value() const;
  void SetValue(const std::string& AValue);
  // Sets AValue and returns the value it replaced, in one step.
  std::string Exchange(const std::string& AValue);

 private:
  mutable std::mutex FLock;
  std::string FValue;
};

// Written by the worker, read by the page's timer: the flags and counters
// are single atomic writes, the texts under their locks.
class TTaskState {
 public:
  void Start(int AItemCount);
  void Stop(const std::string& AText, bool ASucceeded);
  void Success();
  void Fail(const std::string& AErrorText);
  void UserCancel();
  // Raises ETaskAbort "Операция отменена" once a stop was asked.
  void CheckStopFlag() const;
  void Reset() { FStopFlag = false; }
  void StepProgress(int ACount) { FItemNumber += ACount; }
  void UpdateItemNumber(int AItemNumber) { FItemNumber = AItemNumber; }
  void UpdateErrorCount(int AErrorCount) { FErrorCount = AErrorCount; }
  void UpdateTickCount(uint32_t Value) { FTickCount = Value; }
  void IncErrorCount(int ACount) { FErrorCount += ACount; }
  void UpdateDataSize(int ADataSize);

  int Percents() const;
  bool IsRunning() const { return FIsRunning; }
  int DataSpeed() const { return FDataSpeed; }
  bool Completed() const { return FCompleted; }
  bool Succeeded() const { return FSucceeded; }
  int ItemNumber() const { return FItemNumber; }
  int ItemCount() const { return FItemCount; }
  TDateTime StartTime() const { return FStartTime; }
  uint32_t TimeRemain() const;
  int ErrorCount() const { return FErrorCount; }
  uint32_t TickCount() const { return FTickCount; }
  uint32_t TimeElapsed() const { return GetTickCount32() - FTickCount; }
  bool UserCancelled() const { return FUserCancelled; }

  std::string Text() const { return FText.Value(); }
  void SetText(const std::string& Value) { FText.SetValue(Value); }
  std::string ExchangeText(const std::string& Value) { return FText.Exchange(Value); }
  std::string FailedInfo() const { return FFailedInfo.Value(); }
  void SetFailedInfo(const std::string& Value) { FFailedInfo.SetValue(Value); }
  std::string SuccessText() const { return FSuccessText.Value(); }
  void SetSuccessText(const std::string& Value) { FSuccessText.SetValue(Value); }

 private:
  TThreadString FText;
  std::atomic<int> FDataSize{0};
  std::atomic<bool> FStopFlag{false};
  std::atomic<bool> FCompleted{false};
  std::atomic<int> FItemNumber{0};
  std::atomic<int> FItemCount{0};
  std::atomic<TDateTime> FStartTime{0};
  std::atomic<bool> FSucceeded{false};
  std::atomic<int> FDataSpeed{0};
  std::atomic<uint32_t> FTickCount{0};
  std::atomic<bool> FIsRunning{false};
  std::atomic<int> FErrorCount{0};
  TThreadString FFailedInfo;
  std::atomic<bool> FUserCancelled{false};
  TThreadString FSuccessText;
};

class TWorkThread {
 public:
  using TNotifyEvent = std::function<void(TWorkThread& Sender)>;

  TWorkThread();
  // Waits for a running body. A derived task with fields of its own stops
  // first (Stop), as the page that owns one does: they go before this runs.
  virtual ~TWorkThread();
  TWorkThread(const TWorkThread&) = delete;
  TWorkThread& operator=(const TWorkThread&) = delete;

  // Starts the body on a new worker; the finished worker of the last run
  // is freed first.
  virtual void Execute();
  // Only while the body runs: ends the state as interrupted, cancels and
  // waits for the worker. Called on the GUI thread, the end notification
  // runs during the wait.
  void Stop();

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  bool Started() const { return FStarted; }
  TTaskState& State() { return *FState; }
  void SetOnCompleted(TNotifyEvent Value) { FOnCompleted = std::move(Value); }

 protected:
  // The body, on the worker thread.
  virtual void DoExecute() {}
  virtual void Cancel();
  // Stop was asked during this run: kept also where the body's Start of
  // the state clears the state's stop flag.
  bool StopRequested() const { return FStopRequested; }

 private:
  void RunTask();
  void TaskFinished();

  std::atomic<bool> FStarted{false};
  std::atomic<bool> FStopRequested{false};
  std::unique_ptr<TNotifyThread> FThread;
  TNotifyEvent FOnCompleted;
  std::unique_ptr<TTaskState> FState;
  std::string FName;
};

// The polls of the device's DHCP state: Read gives the state, CheckStop
// raises on a stop request, Tick is GetTickCount32, Sleep pauses. Returns
// true once the state reads 10; false when more than LimitMs passed first,
// with LastValue the state last read.
bool WaitForDHCP(const std::function<int()>& Read, const std::function<void()>& CheckStop,
                 const std::function<uint32_t()>& Tick, const std::function<void(int)>& Sleep,
                 int& LastValue, uint32_t LimitMs = 60000);

// The device's address (its DHCP one on Ethernet), then a TCP connection to
// it by a driver object of its own.
class TCheckLANWorkTask : public TWorkThread {
 protected:
  void DoExecute() override;
  void Cancel() override;

 private:
  void CheckLAN();
};
