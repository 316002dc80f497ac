/*
 * Runs queued work on one thread, outside the lock. FWork is sorted by time and then by id, so
 * equal times run in the order they were added, while FIds finds an entry's time for cancelling;
 * both maps change together under FLock.
 */
#include "platform/kernel/EventThread.h"

#include <future>

// FThread is declared last, so the lock and the maps exist before Run starts using them.
TEventThread::TEventThread() : FThread([this] { Run(); }) {}

TEventThread::~TEventThread() {
  Stop();
}

uint64_t TEventThread::At(TClock::time_point When, std::function<void()> Work) {
  std::lock_guard<std::mutex> g(FLock);
  uint64_t id = FNext++;
  FWork.emplace(std::make_pair(When, id), std::move(Work));
  FIds.emplace(id, When);
  FWake.notify_one();
  return id;
}

bool TEventThread::CancelTimer(uint64_t Id) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FIds.find(Id);
  if (it == FIds.end()) return false;
  FWork.erase(std::make_pair(it->second, Id));
  FIds.erase(it);
  return true;
}

void TEventThread::Call(const std::function<void()>& Work) {
  if (OnThread()) {
    Work();
    return;
  }
  std::promise<void> done;
  Post([&] {
    Work();
    done.set_value();
  });
  done.get_future().wait();
}

void TEventThread::Stop() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FStop = true;
    FWake.notify_one();
  }
  if (FThread.joinable() && !OnThread()) FThread.join();
}

void TEventThread::Run() {
  std::unique_lock<std::mutex> g(FLock);
  while (true) {
    if (FWork.empty()) {
      if (FStop) return;
      FWake.wait(g);
      continue;
    }
    auto first = FWork.begin();
    if (first->first.first > TClock::now()) {
      if (FStop) return;  // timers not yet due are dropped at the end
      FWake.wait_until(g, first->first.first);
      continue;
    }
    std::function<void()> work = std::move(first->second);
    // Removing both entries before the work runs makes CancelTimer return false from here on.
    FIds.erase(first->first.second);
    FWork.erase(first);
    // Unlocked so that the work can itself call At or CancelTimer.
    g.unlock();
    work();
    g.lock();
  }
}
