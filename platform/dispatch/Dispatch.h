#pragma once
// The process main-thread queue: work that must run "on the main thread"
// (timer and window messages, Synchronize, end-of-thread notifications) is
// posted here and run by the one thread that pumps the queue. A GUI program
// pumps it from its event loop (watch EventFd(), call Pump()); any other
// program starts a DispatcherThread. Library code posts; it never waits on the
// queue from a worker thread.

#include <functional>
#include <thread>

namespace velkor::dispatch {

using Task = std::function<void()>;

// Queues task for the main thread and returns at once. An exception that a
// posted task raises is dropped by the pump: nobody waits for it.
void Post(Task task);

// Runs task on the main thread and waits until it has run; an exception of
// the task is raised again here. Called on the main thread itself it runs the
// task at once. Raises std::logic_error when no thread pumps the queue.
void Send(Task task);

// Runs the tasks queued so far on the calling thread and returns how many ran.
// Only the main thread calls it.
int Pump();

// An eventfd that is readable while tasks wait (Pump clears it).
int EventFd();

// Makes the calling thread the one that pumps (a GUI program's main thread);
// ClearMainThread undoes it.
void SetMainThread();
void ClearMainThread();
bool IsMainThread();
// True while some thread pumps the queue (a GUI loop or a DispatcherThread).
bool HasMainThread();
// Makes the calling thread the main thread only when no thread is; true when
// it did (the caller gives the role back with ClearMainThread).
bool TakeMainThread();

// For programs without an event loop: a thread that becomes the main thread
// and pumps the queue until stopped. Stop (and the destructor) run what is
// still queued before the thread ends.
class DispatcherThread {
 public:
  DispatcherThread();
  ~DispatcherThread();
  DispatcherThread(const DispatcherThread&) = delete;
  DispatcherThread& operator=(const DispatcherThread&) = delete;

  void Stop();

 private:
  std::thread FThread;
  int FStopFd = -1;
};

}  // namespace velkor::dispatch
