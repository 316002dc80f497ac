#pragma once
// A worker thread that runs one task, and AsyncAwait, which starts one with an
// end notification delivered on the main thread.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TNotifyThread {
 public:
  // The task; it polls Terminated() to stop early.
  using TThreadMethod = std::function<void(TNotifyThread& Thread)>;
  // The end notification; Sender is the thread that ended.
  using TNotifyEvent = std::function<void(TNotifyThread& Sender)>;

  // Made suspended: nothing runs until Start.
  explicit TNotifyThread(TThreadMethod OnExecute = {});
  // Asks the task to stop and waits for it; an end notification not yet
  // delivered is dropped. On the main thread the main-thread queue is pumped
  // while it waits, so a task that ends by sending to the main thread ends.
  virtual ~TNotifyThread();
  TNotifyThread(const TNotifyThread&) = delete;
  TNotifyThread& operator=(const TNotifyThread&) = delete;

  // Set before Start.
  void SetOnExecute(TThreadMethod Value) { FOnExecute = std::move(Value); }
  const TThreadMethod& GetOnExecute() const { return FOnExecute; }
  // Posted to the main-thread queue once the task has returned.
  void SetOnTerminate(TNotifyEvent Value);

  // Starts the thread; raises std::logic_error when it was started before.
  void Start();
  // The stop request the task polls.
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  // The task has returned.
  bool Finished() const { return FFinished; }
  // Waits until the thread has ended (at once when it was never started).
  // On the main thread the main-thread queue is pumped while it waits, and
  // the end notification, when still queued, runs here before it returns.
  void WaitFor();
  // What the task raised, if anything (the thread catches it).
  std::exception_ptr FatalException() const { return FFatalException; }

 protected:
  // Runs on the new thread: the task, when one is set.
  virtual void Execute();

 private:
  // The end notification, shared with the queued call so that it can be
  // dropped when the thread object goes first.
  struct TEndNotice {
    std::recursive_mutex Lock;
    TNotifyThread* Thread = nullptr;
    TNotifyEvent Event;
    bool Pending = false;
    void Deliver();
  };

  void Run();
  // Joins the thread; on the main thread pumps the queue until the task ends.
  void Join();

  TThreadMethod FOnExecute;
  std::shared_ptr<TEndNotice> FNotice;
  std::thread FThread;
  // Readable once the task has returned (made by Start).
  int FEndFd = -1;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::exception_ptr FFatalException;
};

// Starts OnExecute on a new thread and returns it; OnTerminate (if set) runs
// on the main thread after the task has returned. The caller owns the thread:
// it may ask it to stop, waits for it and frees it.
std::unique_ptr<TNotifyThread> AsyncAwait(TNotifyThread::TThreadMethod OnExecute,
                                          TNotifyThread::TNotifyEvent OnTerminate);
