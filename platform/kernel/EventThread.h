#pragma once
// One thread running posted work and timers in order: the completions of a
// USB backend run here, as the kernel runs them at dispatch level.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class TEventThread {
 public:
  using TClock = std::chrono::steady_clock;
  TEventThread();
  ~TEventThread();
  TEventThread(const TEventThread&) = delete;
  TEventThread& operator=(const TEventThread&) = delete;

  void Post(std::function<void()> Work) { At(TClock::now(), std::move(Work)); }
  // Runs Work at When; the id cancels it.
  uint64_t At(TClock::time_point When, std::function<void()> Work);
  // False when it already ran (or is running).
  bool CancelTimer(uint64_t Id);
  // Runs Work on the thread and waits for it (runs it at once on the thread).
  void Call(const std::function<void()>& Work);
  bool OnThread() const { return std::this_thread::get_id() == FThread.get_id(); }
  void Stop();

 private:
  void Run();
  std::mutex FLock;
  std::condition_variable FWake;
  std::map<std::pair<TClock::time_point, uint64_t>, std::function<void()>> FWork;
  std::map<uint64_t, TClock::time_point> FIds;
  uint64_t FNext = 1;
  bool FStop = false;
  std::thread FThread;
};
