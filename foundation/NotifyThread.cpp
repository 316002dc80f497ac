#include "foundation/NotifyThread.h"

#include <stdexcept>

#include "platform/dispatch/Dispatch.h"

TNotifyThread::TNotifyThread(TThreadMethod OnExecute)
    : FOnExecute(std::move(OnExecute)), FNotice(std::make_shared<TEndNotice>()) {
  FNotice->Thread = this;
}

TNotifyThread::~TNotifyThread() {
  Terminate();
  if (FThread.joinable()) FThread.join();
  // Waits for a notification that the main thread is running right now.
  std::lock_guard<std::recursive_mutex> lock(FNotice->Lock);
  FNotice->Thread = nullptr;
  FNotice->Pending = false;
  FNotice->Event = nullptr;
}

void TNotifyThread::SetOnTerminate(TNotifyEvent Value) {
  std::lock_guard<std::recursive_mutex> lock(FNotice->Lock);
  FNotice->Event = std::move(Value);
}

void TNotifyThread::Start() {
  if (FThread.joinable() || FFinished) throw std::logic_error("TNotifyThread: started twice");
  FThread = std::thread([this] { Run(); });
}

void TNotifyThread::Execute() {
  if (FOnExecute) FOnExecute(*this);
}

void TNotifyThread::Run() {
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  bool notify = false;
  {
    std::lock_guard<std::recursive_mutex> lock(FNotice->Lock);
    notify = static_cast<bool>(FNotice->Event);
    FNotice->Pending = notify;
  }
  FFinished = true;
  // Posted, never sent: the worker does not wait for the main thread.
  if (notify) velkor::dispatch::Post([notice = FNotice] { notice->Deliver(); });
}

void TNotifyThread::TEndNotice::Deliver() {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  if (!Pending || Thread == nullptr) return;
  Pending = false;
  // A copy: the handler may free the thread, which clears Event.
  TNotifyEvent event = Event;
  if (event) event(*Thread);
}

void TNotifyThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
  if (velkor::dispatch::IsMainThread()) FNotice->Deliver();
}

std::unique_ptr<TNotifyThread> AsyncAwait(TNotifyThread::TThreadMethod OnExecute,
                                          TNotifyThread::TNotifyEvent OnTerminate) {
  auto thread = std::make_unique<TNotifyThread>(std::move(OnExecute));
  thread->SetOnTerminate(std::move(OnTerminate));
  thread->Start();
  return thread;
}
