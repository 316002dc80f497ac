#pragma once
// In-process synchronisation objects: a re-entrant critical section and an
// event with manual or automatic reset.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Wait without a time limit.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// Re-entrant: the owning thread may enter again; it leaves as often as it
// entered. Also usable with std::lock_guard / std::unique_lock.
class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() {
    FMutex.lock();
    Entered();
  }
  void Leave() {
    if (--FDepth == 0) FOwner.store(std::thread::id());
    FMutex.unlock();
  }
  bool TryEnter() {
    if (!FMutex.try_lock()) return false;
    Entered();
    return true;
  }
  // The calling thread has entered and not yet left: whoever would wait
  // for another thread that needs the section must not do it then.
  bool HeldByCurrentThread() const { return FOwner.load() == std::this_thread::get_id(); }

  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

  // Enters on construction, leaves on destruction.
  class Guard {
   public:
    explicit Guard(TCriticalSection& cs) : FCS(cs) { FCS.Enter(); }
    ~Guard() { FCS.Leave(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    TCriticalSection& FCS;
  };

 private:
  void Entered() {
    if (FDepth++ == 0) FOwner.store(std::this_thread::get_id());
  }

  std::recursive_mutex FMutex;
  std::atomic<std::thread::id> FOwner{};
  int FDepth = 0;  // changed only by the owner
};

// An event: set, reset, wait. A manual-reset event stays set and releases
// every waiter; an auto-reset event releases one waiter and resets itself.
class TEvent {
 public:
  explicit TEvent(bool ManualReset = true, bool InitialState = false)
      : FManualReset(ManualReset), FSignaled(InitialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Timeout in milliseconds, INFINITE to wait without a limit.
  TWaitResult WaitFor(uint32_t Timeout = INFINITE);

 private:
  const bool FManualReset;
  bool FSignaled;
  std::mutex FLock;
  std::condition_variable FCond;
};
