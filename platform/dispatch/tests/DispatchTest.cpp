#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velkor::dispatch {
namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A program with its own loop: the eventfd tells it when to pump, tasks run
// on its thread in the order they were posted.
TEST(DispatchTest, PumpRunsPostedTasksInOrderOnThePumpingThread) {
  SetMainThread();
  Pump();
  EXPECT_FALSE(Readable(EventFd()));
  std::vector<int> order;
  std::thread::id ranOn;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) Post([&order, i] { order.push_back(i); });
    Post([&] { ranOn = std::this_thread::get_id(); });
    Post([] { throw std::runtime_error("dropped"); });
  });
  poster.join();
  EXPECT_TRUE(Readable(EventFd()));
  EXPECT_EQ(Pump(), 5);
  EXPECT_FALSE(Readable(EventFd()));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(Pump(), 0);

  // Send on the main thread runs at once, also from inside a task.
  bool inner = false;
  Post([&] { Send([&] { inner = true; }); });
  Pump();
  EXPECT_TRUE(inner);
  ClearMainThread();
}

TEST(DispatchTest, SendWaitsForTheDispatcherAndCarriesExceptions) {
  EXPECT_THROW(Send([] {}), std::logic_error);
  DispatcherThread dispatcher;
  std::thread::id ranOn;
  std::vector<std::thread> workers;
  std::atomic<int> sum{0};
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (int i = 1; i <= 100; ++i) {
        int seen = 0;
        Send([&] { seen = i; });
        sum += seen;  // Set by the time Send returns.
      }
    });
  for (auto& t : workers) t.join();
  EXPECT_EQ(sum, 4 * 5050);
  Send([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_THROW(Send([] { throw std::runtime_error("task failed"); }), std::runtime_error);
}

TEST(DispatchTest, StoppingRunsWhatIsQueued) {
  std::atomic<int> ran{0};
  {
    DispatcherThread dispatcher;
    Send([&] {
      for (int i = 0; i < 10; ++i) Post([&] { ++ran; });
    });
    dispatcher.Stop();
    EXPECT_EQ(ran, 10);
    EXPECT_THROW(Send([] {}), std::logic_error);
  }
}

}  // namespace
}  // namespace velkor::dispatch
