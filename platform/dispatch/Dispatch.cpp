#include "platform/dispatch/Dispatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace velkor::dispatch {
namespace {

struct Queue {
  std::mutex M;
  std::deque<Task> Tasks;
  std::thread::id Main;
  bool HasMain = false;
  int Fd;

  Queue() {
    Fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (Fd < 0) throw std::system_error(errno, std::system_category(), "eventfd");
  }
};

Queue& TheQueue() {
  // Lives to the end of the process: posts from late threads stay safe.
  static Queue* queue = new Queue;
  return *queue;
}

void Wake(int fd) {
  uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Drain(int fd) {
  uint64_t count;
  while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace

void Post(Task task) {
  Queue& q = TheQueue();
  {
    std::lock_guard<std::mutex> lock(q.M);
    q.Tasks.push_back(std::move(task));
  }
  Wake(q.Fd);
}

void Send(Task task) {
  if (IsMainThread()) {
    task();
    return;
  }
  Queue& q = TheQueue();
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
  Task wrapped = [&] {
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_one();
  };
  {
    // Checked and queued under one lock: a pumping thread that stops runs
    // everything queued before it stopped, so this never waits for nobody.
    std::lock_guard<std::mutex> lock(q.M);
    if (!q.HasMain) throw std::logic_error("no thread pumps the main-thread queue");
    q.Tasks.push_back(std::move(wrapped));
  }
  Wake(q.Fd);
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
  if (error) std::rethrow_exception(error);
}

int Pump() {
  Queue& q = TheQueue();
  Drain(q.Fd);
  std::deque<Task> batch;
  {
    std::lock_guard<std::mutex> lock(q.M);
    batch.swap(q.Tasks);
  }
  int ran = 0;
  for (auto& task : batch) {
    try {
      task();
    } catch (...) {
      // A posted task has nobody to report to.
    }
    ++ran;
  }
  return ran;
}

int EventFd() {
  return TheQueue().Fd;
}

void SetMainThread() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.M);
  q.Main = std::this_thread::get_id();
  q.HasMain = true;
}

void ClearMainThread() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.M);
  q.Main = std::thread::id();
  q.HasMain = false;
}

bool IsMainThread() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.M);
  return q.HasMain && q.Main == std::this_thread::get_id();
}

bool HasMainThread() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.M);
  return q.HasMain;
}

bool TakeMainThread() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> lock(q.M);
  if (q.HasMain) return false;
  q.Main = std::this_thread::get_id();
  q.HasMain = true;
  return true;
}

DispatcherThread::DispatcherThread() {
  FStopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FStopFd < 0) throw std::system_error(errno, std::system_category(), "eventfd");
  // The thread is the main thread from the moment the constructor returns,
  // so a Send right after it waits instead of failing.
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  FThread = std::thread([this, &m, &cv, &ready] {
    SetMainThread();
    {
      std::lock_guard<std::mutex> lock(m);
      ready = true;
      cv.notify_one();
    }
    pollfd fds[2] = {{EventFd(), POLLIN, 0}, {FStopFd, POLLIN, 0}};
    for (;;) {
      int n = poll(fds, 2, -1);
      if (n < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) Pump();
      if (fds[1].revents & POLLIN) break;
    }
    Pump();
    ClearMainThread();
    // Sends queued before the clear still get their answer.
    Pump();
  });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return ready; });
}

DispatcherThread::~DispatcherThread() {
  Stop();
  close(FStopFd);
}

void DispatcherThread::Stop() {
  if (!FThread.joinable()) return;
  Wake(FStopFd);
  FThread.join();
}

}  // namespace velkor::dispatch
