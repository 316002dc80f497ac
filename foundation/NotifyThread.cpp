#include "foundation/NotifyThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "platform/dispatch/Dispatch.h"

TNotifyThread::TNotifyThread(TThreadMethod OnExecute)
    : FOnExecute(std::move(OnExecute)), FNotice(std::make_shared<TEndNotice>()) {
  FNotice->Thread = this;
}

TNotifyThread::~TNotifyThread() {
  Terminate();
  {
    // Dropped before the wait: the queue pumped meanwhile must not deliver it
    // to a thread object on its way out. Waits for a notification that the
    // main thread is running right now.
    std::lock_guard<std::recursive_mutex> lock(FNotice->Lock);
    FNotice->Thread = nullptr;
    FNotice->Pending = false;
    FNotice->Event = nullptr;
  }
  Join();
  if (FEndFd >= 0) close(FEndFd);
}

void TNotifyThread::SetOnTerminate(TNotifyEvent Value) {
  std::lock_guard<std::recursive_mutex> lock(FNotice->Lock);
  FNotice->Event = std::move(Value);
}

void TNotifyThread::Start() {
  if (FThread.joinable() || FFinished) throw std::logic_error("TNotifyThread: started twice");
  if (FEndFd < 0) {
    FEndFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FEndFd < 0) throw std::system_error(errno, std::system_category(), "eventfd");
  }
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
  uint64_t one = 1;
  while (write(FEndFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void TNotifyThread::Join() {
  if (!FThread.joinable()) return;
  if (velkor::dispatch::IsMainThread()) {
    // The task may wait for the main thread (Send); keep serving it.
    pollfd fds[2] = {{FEndFd, POLLIN, 0}, {velkor::dispatch::EventFd(), POLLIN, 0}};
    for (;;) {
      const int n = poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[0].revents & POLLIN) != 0) break;
      if (fds[1].revents != 0) velkor::dispatch::Pump();
    }
  }
  FThread.join();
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
  Join();
  if (velkor::dispatch::IsMainThread()) FNotice->Deliver();
}

std::unique_ptr<TNotifyThread> AsyncAwait(TNotifyThread::TThreadMethod OnExecute,
                                          TNotifyThread::TNotifyEvent OnTerminate) {
  auto thread = std::make_unique<TNotifyThread>(std::move(OnExecute));
  thread->SetOnTerminate(std::move(OnTerminate));
  thread->Start();
  return thread;
}
