#pragma once
// One device's worker: runs Velstack on a thread of its own until stopped.

#include <atomic>
#include <memory>

#include "foundation/NotifyThread.h"
#include "foundation/untLogger.h"
#include "link/PPPServiceSettings.h"

class TPPPServiceV2 {
 public:
  // How long Stop waits for a worker whose library ignores the stop call.
  static constexpr int kStopWaitMs = 10000;

  TPPPServiceV2();
  ~TPPPServiceV2();
  TPPPServiceV2(const TPPPServiceV2&) = delete;
  TPPPServiceV2& operator=(const TPPPServiceV2&) = delete;

  // Starts a run for the device and returns a second later; nothing when a
  // run for the same COM port is active. Raises "Velstack api not loaded"
  // when the library cannot be had.
  void Start(const TPPPDevice& ADevice);
  // Ends the current run and frees the library's context; nothing when no
  // run is active.
  void Stop();

  bool Started() const { return FState->Started; }

 private:
  // What the worker thread shares with this object. The thread keeps it
  // alive, so a worker left behind by Stop never touches freed memory.
  struct TState {
    TPPPDevice Device;
    std::atomic<bool> Started{false};
    std::atomic<bool> StopFlag{false};
    std::atomic<void*> Context{nullptr};
  };

  static void ThreadExecute(const std::shared_ptr<TState>& State);

  std::unique_ptr<TNotifyThread> FThread;
  std::shared_ptr<TState> FState;
  TLogger FLogger{"TPPPServiceV2"};
};
