#pragma once
// Timers that any thread may switch on and off while every tick runs on the
// main thread: a timer only posts start and stop requests to the hidden
// object of the process-wide list, whose thread (the Qt main thread) runs the
// real timers and calls the handlers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class QObject;
class QTimer;

class TTimer;

class TTimers {
 public:
  TTimers();
  ~TTimers();
  TTimers(const TTimers&) = delete;
  TTimers& operator=(const TTimers&) = delete;

  int Count();
  TTimer* ItemByID(int32_t ID);
  TTimer* ItemByTimerID(int32_t TimerID);

 private:
  friend class TTimer;
  void Add(TTimer* Timer);
  void Remove(TTimer* Timer);
  void Post(bool Start, int32_t ID);
  // On the main thread.
  void StartTimerByID(int32_t ID);
  void StopTimerByID(int32_t ID);
  void TimerCallback(int32_t TimerID);

  std::recursive_mutex FCS;
  std::vector<TTimer*> FList;
  QObject* FWindow;  // lives on the main thread; parent of the running timers
};

// The process-wide list, made on first use on the main thread.
TTimers& Timers();

class TTimer {
 public:
  using TNotifyEvent = std::function<void(TTimer* Sender)>;

  TTimer();
  virtual ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  int32_t ID() const { return FID; }
  bool Enabled() const { return FEnabled; }
  uint32_t Interval() const { return FInterval; }
  // True once the main thread runs the timer, until it stopped it.
  bool Running() const { return FTimerID != 0; }
  void SetEnabled(bool Value);
  void SetInterval(uint32_t Value);
  void SetOnTimer(TNotifyEvent Value);

 protected:
  virtual void FireTimer();

 private:
  friend class TTimers;
  void UpdateTimer();

  int32_t FID;
  std::atomic<int32_t> FTimerID{0};  // set by the main thread under the list's lock
  bool FEnabled = false;
  uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
  std::mutex FLock;  // FEnabled, FInterval and FOnTimer against other threads
};
