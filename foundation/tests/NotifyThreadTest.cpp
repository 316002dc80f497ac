/*
 * Tests the life of a TNotifyThread: a task runs on its own thread, and an end handler is then
 * delivered on the main thread through the dispatch queue. The plain tests run off the main
 * thread, one of them with a DispatcherThread as the main one. The NotifyThreadOnMain tests make
 * the test thread itself the main one, so queued calls run there when it pumps or waits. The cases
 * cover the order of task and handler, a stop request, a failing task and a thread freed before or
 * during delivery.
 */
#include "foundation/NotifyThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace {

using namespace std::chrono_literals;
namespace dispatch = velkor::dispatch;

// Records events from several threads in order.
struct Journal {
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(e);
  }
  // Returns a copy, so the caller can compare it without holding the lock.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(m);
    return events;
  }
  std::mutex m;
  std::vector<std::string> events;
};

TEST(NotifyThread, EndNotificationArrivesOnTheMainThreadAfterTheTask) {
  dispatch::DispatcherThread mainThread;
  Journal journal;
  std::promise<std::thread::id> notified;
  std::thread::id taskThread;
  TNotifyThread* sender = nullptr;

  auto thread = AsyncAwait(
      [&](TNotifyThread&) {
        taskThread = std::this_thread::get_id();
        journal.Add(dispatch::IsMainThread() ? "task on main" : "task");
        std::this_thread::sleep_for(20ms);  // the notification must wait for this
        journal.Add("task end");
      },
      [&](TNotifyThread& Sender) {
        sender = &Sender;
        journal.Add(dispatch::IsMainThread() ? "end on main" : "end elsewhere");
        // Set last, so that once the future is ready the journal entry and sender are already
        // written. A second delivery would make set_value throw.
        notified.set_value(std::this_thread::get_id());
      });
  auto result = notified.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  const std::thread::id notifyThread = result.get();
  thread->WaitFor();  // not the main thread: no second delivery
  EXPECT_EQ(journal.Events(), (std::vector<std::string>{"task", "task end", "end on main"}));
  EXPECT_EQ(sender, thread.get());
  EXPECT_NE(notifyThread, taskThread);
  EXPECT_NE(notifyThread, std::this_thread::get_id());
  EXPECT_TRUE(thread->Finished());
  EXPECT_FALSE(thread->FatalException());
}

TEST(NotifyThread, TaskSeesTheStopRequest) {
  std::atomic<bool> started{false};
  std::atomic<int> rounds{0};
  // Not atomic, unlike the two above: the test reads it only after WaitFor, not while the task
  // runs.
  bool sawStop = false;
  TNotifyThread thread([&](TNotifyThread& self) {
    started = true;
    while (!self.Terminated()) {
      ++rounds;
      std::this_thread::sleep_for(1ms);
    }
    sawStop = true;
  });
  // Gives a thread that wrongly ran on construction the time to show itself.
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(started) << "a new thread waits for Start";
  thread.Start();
  EXPECT_THROW(thread.Start(), std::logic_error);
  while (!started) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(thread.Finished());
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(sawStop);
  EXPECT_TRUE(thread.Finished());
  EXPECT_TRUE(thread.Terminated());
}

// The test thread plays the main thread and pumps the queue itself.
class NotifyThreadOnMain : public ::testing::Test {
 protected:
  void SetUp() override { dispatch::SetMainThread(); }
  // Runs after the locals of the test body are gone, so a call still queued here must not touch
  // them. Pumping before the role is cleared leaves no call over.
  void TearDown() override {
    dispatch::Pump();
    dispatch::ClearMainThread();
  }
};

TEST_F(NotifyThreadOnMain, WaitForOnTheMainThreadDeliversOnce) {
  int calls = 0;
  auto thread = AsyncAwait([](TNotifyThread&) {}, [&](TNotifyThread&) { ++calls; });
  thread->WaitFor();
  EXPECT_EQ(calls, 1);
  dispatch::Pump();  // the queued call finds it delivered
  thread->WaitFor();
  EXPECT_EQ(calls, 1);
}

TEST_F(NotifyThreadOnMain, ThreadFreedBeforeDeliveryIsNotNotified) {
  int calls = 0;
  auto thread = AsyncAwait([](TNotifyThread&) {}, [&](TNotifyThread&) { ++calls; });
  while (!thread->Finished()) std::this_thread::sleep_for(1ms);
  thread.reset();  // the notification is still queued
  dispatch::Pump();
  EXPECT_EQ(calls, 0);
}

TEST_F(NotifyThreadOnMain, HandlerMayFreeTheThread) {
  std::unique_ptr<TNotifyThread> thread;
  bool ended = false;
  thread = AsyncAwait([](TNotifyThread&) {},
                      [&](TNotifyThread& Sender) {
                        // The handler runs only from Pump on this same thread, so the assignment
                        // to thread has already happened.
                        EXPECT_EQ(&Sender, thread.get());
                        // The line after this still uses a captured reference, so the handler
                        // itself has to outlive the thread object it belongs to.
                        thread.reset();
                        ended = true;
                      });
  while (!ended) {
    dispatch::Pump();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(thread, nullptr);
}

TEST_F(NotifyThreadOnMain, FailingTaskIsKeptAndStillNotified) {
  bool notified = false;
  auto thread = AsyncAwait([](TNotifyThread&) { throw std::runtime_error("task failed"); },
                           [&](TNotifyThread&) { notified = true; });
  thread->WaitFor();
  EXPECT_TRUE(notified);
  ASSERT_TRUE(thread->FatalException());
  EXPECT_THROW(std::rethrow_exception(thread->FatalException()), std::runtime_error);
}

// A task that ends by waiting for the main thread (as a window's worker
// hands its end step over) must not deadlock the main thread that waits for
// it or frees it. The wait is bounded so that a fault fails instead of hanging.
TEST_F(NotifyThreadOnMain, WaitingOnTheMainThreadServesTheTask) {
  for (const bool Free : {false, true}) {
    SCOPED_TRACE(Free ? "freed" : "WaitFor");
    std::atomic<bool> served{false};
    std::atomic<bool> stopSeen{false};
    int notified = 0;
    auto thread = AsyncAwait(
        [&](TNotifyThread& Self) {
          while (!Self.Terminated()) std::this_thread::sleep_for(1ms);
          stopSeen = true;
          // Shared with the posted call, because the wait below can time out and the call may then
          // run after the task has returned.
          auto ran = std::make_shared<std::promise<void>>();
          dispatch::Post([ran] { ran->set_value(); });
          served = ran->get_future().wait_for(10s) == std::future_status::ready;
        },
        [&](TNotifyThread&) { ++notified; });
    // The task loops until Terminated() is true, and only then posts its call to the main thread.
    thread->Terminate();
    if (Free) {
      thread.reset();
    } else {
      thread->WaitFor();
      EXPECT_TRUE(thread->Finished());
    }
    EXPECT_TRUE(stopSeen);
    EXPECT_TRUE(served) << "the main thread did not pump while it waited";
    // Gives a notification that is still queued its chance to run, so that the count below is
    // final.
    dispatch::Pump();
    // Freeing drops the end notification; waiting delivers it once.
    EXPECT_EQ(notified, Free ? 0 : 1);
  }
}

TEST(NotifyThread, NeverStartedThreadRunsNothing) {
  bool ran = false;
  {
    TNotifyThread thread([&](TNotifyThread&) { ran = true; });
    // Must return at once although no task will ever end, and so must the destructor that follows.
    thread.WaitFor();
  }
  EXPECT_FALSE(ran);
}

}  // namespace
