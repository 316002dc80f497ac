#pragma once
// Pumping the process main-thread queue (platform/dispatch) from Qt's event
// loop: a Qt program keeps one TMainThreadPump for its life, and every modal
// dialog holds a TModalPump while it runs.

#include <memory>

class QSocketNotifier;

namespace velkor::ui {

// Runs the queue's tasks whenever its eventfd is readable, on the thread
// that made it, which must be the main thread.
class TMainThreadPump {
 public:
  TMainThreadPump();
  ~TMainThreadPump();
  TMainThreadPump(const TMainThreadPump&) = delete;
  TMainThreadPump& operator=(const TMainThreadPump&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> FNotifier;
};

// While a dialog runs: the dialog's thread takes the main-thread role when
// no thread holds it and pumps the queue; the role goes back when the last
// dialog of the thread closes. Where another thread holds the role, it does
// nothing.
class TModalPump {
 public:
  TModalPump();
  ~TModalPump();
  TModalPump(const TModalPump&) = delete;
  TModalPump& operator=(const TModalPump&) = delete;
};

}  // namespace velkor::ui
