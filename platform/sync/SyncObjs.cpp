/*
 * The event is a flag under a mutex plus a condition variable; waiters test the flag first, so a
 * set that precedes the wait still counts.
 */
#include "platform/sync/SyncObjs.h"

#include <chrono>

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FSignaled = true;
  }
  if (FManualReset) {
    FCond.notify_all();
  } else {
    FCond.notify_one();
  }
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(FLock);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t Timeout) {
  std::unique_lock<std::mutex> lock(FLock);
  auto signaled = [this] { return FSignaled; };
  if (Timeout == INFINITE) {
    FCond.wait(lock, signaled);
  } else if (!FCond.wait_for(lock, std::chrono::milliseconds(Timeout), signaled)) {
    return TWaitResult::wrTimeout;
  }
  // Cleared before the lock is released, so no second waiter sees the same set.
  if (!FManualReset) FSignaled = false;
  return TWaitResult::wrSignaled;
}
