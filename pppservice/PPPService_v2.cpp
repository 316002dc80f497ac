/*
 * Runs one Velstack session at a time on a worker thread and steers it through a state block that
 * owner and worker share. Start copies the device into that block, raises Started and launches the
 * worker, which creates the library context and calls Run repeatedly until StopFlag is set. Stop
 * sets the flag, asks the library to return from Run, waits for Started to fall and only then
 * frees the context. If the wait runs out, thread object, context and state are abandoned together
 * and this object goes on with a fresh state.
 */
#include "pppservice/PPPService_v2.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "foundation/LogFile.h"
#include "pppservice/Velstack_api_v2.h"

namespace {

// Workers whose library never returned: kept reachable, never freed.
std::vector<TNotifyThread*>* const gLeftBehind = new std::vector<TNotifyThread*>;

void SleepMs(int Ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

}  // namespace

TPPPServiceV2::TPPPServiceV2() : FState(std::make_shared<TState>()) {}

TPPPServiceV2::~TPPPServiceV2() {
  Stop();
  FThread.reset();
}

void TPPPServiceV2::Start(const TPPPDevice& ADevice) {
  if (!LoadVelstackApi()) throw std::runtime_error("Velstack api not loaded");
  if (FState->Started) {
    // The COM number alone decides: a Start with the same number but other ports or addresses
    // keeps the running settings.
    if (FState->Device.ComNumber == ADevice.ComNumber) return;
    Stop();
  }
  FState->Device = ADevice;
  FLogger.Debug(fmt::format("Starting Velstack on COM{}", ADevice.ComNumber));
  FLogger.Debug(fmt::format("  TCP Port = {}", ADevice.TCPPort));
  FLogger.Debug(fmt::format("  TCP Port KKT = {}", ADevice.TCPPortKKT));
  FLogger.Debug(fmt::format("  Socks Port = {}", ADevice.SocksPort));
  FLogger.Debug("  IP = " + ADevice.IP);
  FLogger.Debug("  IP KKT = " + ADevice.IPKKT);
  FLogger.Debug("  DNS = " + ADevice.DNS);
  FThread.reset();
  FState->StopFlag = false;
  FState->Started = true;
  // The lambdas capture this copy instead of the object, so the worker can outlive it.
  std::shared_ptr<TState> state = FState;
  FThread = AsyncAwait([state](TNotifyThread&) { ThreadExecute(state); },
                       [state](TNotifyThread&) {
                         TLogger("TPPPServiceV2").Debug("Thread stopped");
                         state->Started = false;
                       });
  SleepMs(1000);
}

void TPPPServiceV2::ThreadExecute(const std::shared_ptr<TState>& State) {
  try {
    Logger()->Debug("Thread started");
    const TVelstackApi& api = VelstackApi();
    bool ready = true;
    if (State->Context == nullptr) {
      const std::string json = State->Device.ToJsonString();
      void* context = api.Init(json.c_str());
      State->Context = context;
      if (context == nullptr) {
        Logger()->Debug("Velstack initialization error: ");
        Logger()->Debug(json);
        ready = false;
      }
    }
    while (ready && !State->StopFlag) {
      const int32_t rc = api.Run(State->Context);
      // A failed run is tried again after half a second, so a lasting error does not spin the
      // loop.
      if (rc != 0) {
        Logger()->Debug(fmt::format("Velstack run error {}", rc));
        SleepMs(500);
      }
    }
  } catch (...) {
    // The worker ends either way.
  }
  State->Started = false;
}

void TPPPServiceV2::Stop() {
  if (!FState->Started) return;
  // The flag goes up before the library is told: in the other order Run could return, find the
  // flag down and be called again.
  FState->StopFlag = true;
  FLogger.Debug(fmt::format("Stopping PPPService on COM{}", FState->Device.ComNumber));
  const TVelstackApi& api = VelstackApi();
  if (void* context = FState->Context) api.Stop(context);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
  while (FState->Started && std::chrono::steady_clock::now() < deadline) SleepMs(100);
  if (FState->Started) {
    // Freeing the context or the thread under a call that never returns
    // would be worse than leaving both behind.
    FLogger.Error(fmt::format("Velstack on COM{} did not stop within {} ms: worker left running",
                              FState->Device.ComNumber, kStopWaitMs));
    gLeftBehind->push_back(FThread.release());
    FState = std::make_shared<TState>();
    return;
  }
  SleepMs(500);
  // Taking the pointer and clearing it in one step makes the next run create a new context instead
  // of using the freed one.
  if (void* context = FState->Context.exchange(nullptr)) {
    FLogger.Debug("release service context");
    try {
      api.Deinit(context);
    } catch (...) {
    }
  }
}
