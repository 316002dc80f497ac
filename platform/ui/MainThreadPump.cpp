#include "platform/ui/MainThreadPump.h"

#include <QSocketNotifier>

#include "platform/dispatch/Dispatch.h"

namespace velkor::ui {
namespace {

// The dialogs open on this thread and the pump they started (GUI thread only).
thread_local int tDepth = 0;
thread_local TMainThreadPump* tPump = nullptr;

}  // namespace

TMainThreadPump::TMainThreadPump()
    : FNotifier(std::make_unique<QSocketNotifier>(dispatch::EventFd(), QSocketNotifier::Read)) {
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [] { dispatch::Pump(); });
  // Work queued before the loop started.
  dispatch::Pump();
}

TMainThreadPump::~TMainThreadPump() = default;

TModalPump::TModalPump() {
  if (tDepth++ == 0 && dispatch::TakeMainThread()) tPump = new TMainThreadPump();
}

TModalPump::~TModalPump() {
  if (--tDepth != 0 || tPump == nullptr) return;
  delete tPump;
  tPump = nullptr;
  dispatch::Pump();
  dispatch::ClearMainThread();
  // Sends queued before the role went back still get their answer.
  dispatch::Pump();
}

}  // namespace velkor::ui
