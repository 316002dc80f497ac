/*
 * Checks the critical section and both kinds of event with real threads. Results that threads
 * leave in plain locals are read only after join, while the counts of woken waiters are atomic
 * because several threads may add at once.
 */
#include "platform/sync/SyncObjs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(SyncObjsTest, CriticalSectionIsReentrantAndExcludesOtherThreads) {
  TCriticalSection cs;
  EXPECT_FALSE(cs.HeldByCurrentThread());
  cs.Enter();
  {
    TCriticalSection::Guard again(cs);
    // Both start true, so the checks below fail unless the thread really stores false.
    bool other = true;
    bool otherHolds = true;
    std::thread([&] {
      other = cs.TryEnter();
      otherHolds = cs.HeldByCurrentThread();
    }).join();
    EXPECT_FALSE(other);
    EXPECT_FALSE(otherHolds);
  }
  // Still held once: entered twice, left once.
  EXPECT_TRUE(cs.HeldByCurrentThread());
  cs.Leave();
  EXPECT_FALSE(cs.HeldByCurrentThread());
  bool other = false;
  std::thread([&] {
    other = cs.TryEnter();
    if (other) cs.Leave();
  }).join();
  EXPECT_TRUE(other);

  // Counting under the lock from several threads loses nothing.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 10000; ++j) {
        TCriticalSection::Guard g(cs);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads of 10000 rounds each; counter is a plain long, guarded by the section alone.
  EXPECT_EQ(counter, 40000);
}

TEST(SyncObjsTest, ManualResetEventReleasesEveryWaiterAndStaysSet) {
  TEvent ev(true, false);
  EXPECT_EQ(ev.WaitFor(0), TWaitResult::wrTimeout);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (ev.WaitFor(5000) == TWaitResult::wrSignaled) ++woken;
    });
  // Some threads may not be waiting yet; the flag stays set, so late ones pass at once and the
  // count still reaches 3.
  ev.SetEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 3);
  EXPECT_EQ(ev.WaitFor(0), TWaitResult::wrSignaled);
  ev.ResetEvent();
  EXPECT_EQ(ev.WaitFor(10), TWaitResult::wrTimeout);
}

TEST(SyncObjsTest, AutoResetEventReleasesOneWaiterAndResets) {
  TEvent ev(false, true);
  EXPECT_EQ(ev.WaitFor(0), TWaitResult::wrSignaled);
  // The wait above used up the initial state.
  EXPECT_EQ(ev.WaitFor(0), TWaitResult::wrTimeout);

  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      // One set serves one waiter; the other runs out its 300 ms, so the count ends at 1.
      if (ev.WaitFor(300) == TWaitResult::wrSignaled) ++woken;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ev.SetEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(ev.WaitFor(0), TWaitResult::wrTimeout);
}

}  // namespace
