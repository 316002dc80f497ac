// The background task classes without a device: the task state's outcomes,
// the DHCP wait's bound across the tick's wrap, and a task body on a worker
// with its end on the main thread, stopped without a deadlock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "wizard/untWorkThread.h"

namespace wizardtest {
namespace {

using namespace std::chrono_literals;
namespace dispatch = velkor::dispatch;

TEST(TaskState, EachEndingLeavesItsTextsAndFlags) {
  struct TCase {
    const char* Name;
    void (*End)(TTaskState&);
    std::string Text;
    bool Succeeded;
    bool Cancelled;
    std::string FailedInfo;
  };
  const std::vector<TCase> cases = {
      {"success", [](TTaskState& S) { S.Success(); }, "done", true, false, ""},
      {"stop failed", [](TTaskState& S) { S.Stop("broken", false); }, "broken", false, false,
       "broken"},
      {"fail", [](TTaskState& S) { S.Fail("port closed"); }, "Ошибка", false, false, "port closed"},
      {"user cancel", [](TTaskState& S) { S.UserCancel(); }, "Операция отменена", false, true,
       "Операция отменена пользователем"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTaskState s;
    EXPECT_FALSE(s.IsRunning());
    s.SetSuccessText("done");
    s.Start(2);
    EXPECT_TRUE(s.IsRunning());
    EXPECT_NO_THROW(s.CheckStopFlag());
    s.StepProgress(1);
    EXPECT_EQ(s.Percents(), 50);
    c.End(s);
    EXPECT_FALSE(s.IsRunning());
    EXPECT_TRUE(s.Completed());
    EXPECT_EQ(s.Text(), c.Text);
    EXPECT_EQ(s.Succeeded(), c.Succeeded);
    EXPECT_EQ(s.UserCancelled(), c.Cancelled);
    EXPECT_EQ(s.FailedInfo(), c.FailedInfo);
    EXPECT_EQ(s.TimeRemain(), 0u);
    // Any ending is a stop request to a body still polling.
    try {
      s.CheckStopFlag();
      ADD_FAILURE() << "no abort";
    } catch (const ETaskAbort& E) {
      EXPECT_STREQ(E.what(), "Операция отменена");
    }
    // A new start clears the last run's outcome.
    s.Start(0);
    EXPECT_FALSE(s.UserCancelled());
    EXPECT_EQ(s.FailedInfo(), "");
    EXPECT_EQ(s.Percents(), 0);
    EXPECT_EQ(s.TimeRemain(), 0u);
  }
}

// A clock the wait reads: each read moves it by Step.
struct TFakeTicks {
  uint32_t Now;
  uint32_t Step;
  int Sleeps = 0;
  uint32_t Tick() { return Now += Step; }
};

TEST(DHCPWait, EndsOnStateTenAtOnceAndAfterTheBoundAcrossTheTickWrap) {
  struct TCase {
    const char* Name;
    uint32_t Start;
    std::vector<int> States;  // the last one repeats
    bool Obtained;
    int LastValue;
    int MaxSleeps;
  };
  const std::vector<TCase> cases = {
      {"ten at first poll", 1000, {10}, true, 10, 0},
      {"ten after three", 1000, {0, 3, 5, 10}, true, 10, 3},
      {"never", 1000, {4}, false, 4, 1300},
      // 2^32 - 20 s: the bound is still 60 s, not a wrap's worth.
      {"never across the wrap", 0xFFFFFFFFu - 20000, {7}, false, 7, 1300},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeTicks clock{c.Start, 50};
    size_t reads = 0;
    int last = -1;
    const bool got = WaitForDHCP(
        [&] {
          const int v = c.States[std::min(reads, c.States.size() - 1)];
          ++reads;
          return v;
        },
        [] {}, [&] { return clock.Tick(); },
        [&](int Ms) {
          EXPECT_EQ(Ms, 50);
          ++clock.Sleeps;
        },
        last);
    EXPECT_EQ(got, c.Obtained);
    EXPECT_EQ(last, c.LastValue);
    EXPECT_LE(clock.Sleeps, c.MaxSleeps);
    if (!c.Obtained) {
      // More than 60 s of ticks passed, and not much more.
      const uint32_t passed = clock.Now - c.Start;
      EXPECT_GT(passed, 60000u);
      EXPECT_LT(passed, 60300u);
    }
  }
}

TEST(DHCPWait, AStopRequestEndsTheWaitAfterTheRead) {
  TTaskState state;
  state.Start(2);
  int reads = 0;
  int last = 0;
  TFakeTicks clock{0, 50};
  EXPECT_THROW(WaitForDHCP(
                   [&] {
                     if (++reads == 3) state.UserCancel();
                     return 0;
                   },
                   [&] { state.CheckStopFlag(); }, [&] { return clock.Tick(); }, [](int) {}, last),
               ETaskAbort);
  EXPECT_EQ(reads, 3);
}

// A body that runs until stopped, on a worker of its own each run.
class TLoopTask : public TWorkThread {
 public:
  std::atomic<int> Runs{0};
  std::atomic<bool> Running{false};
  std::atomic<bool> Ended{false};
  std::thread::id WorkerId;
  bool Endless = true;

 protected:
  void DoExecute() override {
    WorkerId = std::this_thread::get_id();
    State().Start(1);
    ++Runs;
    Running = true;
    try {
      while (Endless) {
        State().CheckStopFlag();
        std::this_thread::sleep_for(5ms);
      }
      State().StepProgress(1);
      State().Stop("finished", true);
    } catch (const ETaskAbort& E) {
      State().Stop(E.what(), false);
    }
    Ended = true;
  }
};

class WorkThreadOnMain : public ::testing::Test {
 protected:
  void SetUp() override { dispatch::SetMainThread(); }
  void TearDown() override {
    dispatch::Pump();
    dispatch::ClearMainThread();
  }
};

TEST_F(WorkThreadOnMain, TheBodyRunsOnAWorkerAndItsEndOnTheMainThread) {
  TLoopTask task;
  task.Endless = false;
  std::vector<std::thread::id> endThreads;
  std::vector<bool> startedAtEnd;
  task.SetOnCompleted([&](TWorkThread& Sender) {
    EXPECT_EQ(&Sender, &task);
    endThreads.push_back(std::this_thread::get_id());
    startedAtEnd.push_back(Sender.Started());
  });
  std::vector<std::thread::id> workers;
  for (int run = 0; run < 2; ++run) {
    task.Execute();
    EXPECT_TRUE(task.Started());
    while (endThreads.size() < static_cast<size_t>(run + 1)) {
      dispatch::Pump();
      std::this_thread::sleep_for(1ms);
    }
    workers.push_back(task.WorkerId);
    EXPECT_FALSE(task.Started());
    EXPECT_TRUE(task.State().Succeeded());
    EXPECT_EQ(task.State().Text(), "finished");
  }
  EXPECT_EQ(task.Runs, 2);
  ASSERT_EQ(endThreads.size(), 2u);
  for (const auto& id : endThreads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(startedAtEnd, (std::vector<bool>{false, false}));
  // (A joined thread's id may be reused, so only the main thread's is ruled out.)
  for (const auto& id : workers) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(WorkThreadOnMain, StopWaitsForTheBodyAndRunsTheEndWithoutADeadlock) {
  TLoopTask task;
  int ends = 0;
  task.SetOnCompleted([&](TWorkThread&) { ++ends; });
  // Not started: nothing to stop.
  task.Stop();
  EXPECT_EQ(ends, 0);
  task.Execute();
  while (!task.Running) std::this_thread::sleep_for(1ms);
  task.Stop();
  // The end ran during the wait, on this thread.
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(task.Started());
  EXPECT_FALSE(task.State().IsRunning());
  EXPECT_EQ(task.State().Text(), "Операция отменена");
  EXPECT_FALSE(task.State().Succeeded());
  dispatch::Pump();
  EXPECT_EQ(ends, 1);
}

// A cancel whose body ends on the stop before the waiting text is written
// (the worker was quicker than the main thread) keeps the body's last word.
TEST_F(WorkThreadOnMain, ACancelMetByABodyAlreadyEndedLeavesItsLastText) {
  struct TQuickTask : TLoopTask {
    void Cancel() override {
      State().UserCancel();
      while (!Ended) std::this_thread::sleep_for(1ms);
      TWorkThread::Cancel();
    }
  };
  TQuickTask task;
  task.Execute();
  while (!task.Running) std::this_thread::sleep_for(1ms);
  task.Cancel();
  EXPECT_EQ(task.State().Text(), "Операция отменена");
  EXPECT_TRUE(task.State().UserCancelled());
  dispatch::Pump();
}

// A task with fields of its own stops in its own destructor, as the page
// that owns one does before freeing it: the worker is gone before them.
TEST_F(WorkThreadOnMain, FreeingARunningTaskStopsItFirst) {
  struct TOwnedTask : TLoopTask {
    ~TOwnedTask() override { Stop(); }
  };
  int ends = 0;
  auto task = std::make_unique<TOwnedTask>();
  task->SetOnCompleted([&](TWorkThread&) { ++ends; });
  task->Execute();
  while (!task->Running) std::this_thread::sleep_for(1ms);
  task.reset();
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace wizardtest
