// The process-wide event bus: who hears a post, and that a subscriber that
// has left is never called again, on any thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/EventBus.h"

namespace velkor::dispatch {
namespace {

TEST(EventBus, EachSubscriberOfTheChannelOnceInOrder) {
  std::vector<std::string> heard;
  // The addresses of these integers serve as subscriber identities; their values don't matter.
  int a = 0, b = 0, other = 0;
  Subscribe(&a, "Ch", [&](const std::string& t) { heard.push_back("a:" + t); });
  Subscribe(&b, "Ch", [&](const std::string& t) { heard.push_back("b:" + t); });
  Subscribe(&other, "Other", [&](const std::string& t) { heard.push_back("other:" + t); });
  // Subscribing again replaces, it does not double.
  Subscribe(&a, "Ch", [&](const std::string& t) { heard.push_back("A:" + t); });
  PostText("Ch", "1");
  // A:1 comes first because the replacement took over the place of the first subscription.
  EXPECT_EQ(heard, (std::vector<std::string>{"A:1", "b:1"}));

  Unsubscribe(&a, "Ch");
  Unsubscribe(&a, "Ch");  // unknown now: ignored
  heard.clear();
  PostText("Ch", "2");
  EXPECT_EQ(heard, std::vector<std::string>{"b:2"});
  Unsubscribe(&b, "Ch");
  Unsubscribe(&other, "Other");
}

TEST(EventBus, HandlersMayLeaveAndFailWithoutHarmingOthers) {
  int a = 0, b = 0;
  int bCalls = 0, aCalls = 0;
  Subscribe(&a, "Ch", [&](const std::string&) {
    ++aCalls;
    // Unsubscribing from inside the handler needs the recursive lock, or it would wait for itself.
    // The second post then finds only b, hence one call against two.
    Unsubscribe(&a, "Ch");
    // Thrown in the first subscriber, so that b's call shows the fault was contained.
    throw std::runtime_error("handler fault");
  });
  Subscribe(&b, "Ch", [&](const std::string&) { ++bCalls; });
  PostText("Ch", "x");
  PostText("Ch", "y");
  EXPECT_EQ(aCalls, 1);
  EXPECT_EQ(bCalls, 2);
  Unsubscribe(&b, "Ch");
}

TEST(EventBus, UnsubscribeWaitsForADeliveryOnAnotherThread) {
  int subscriber = 0;
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  Subscribe(&subscriber, "Slow", [&](const std::string&) {
    inside = true;
    // Keeps the delivery running long enough for Unsubscribe to be called in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    finished = true;
  });
  std::thread poster([] { PostText("Slow", "t"); });
  while (!inside) std::this_thread::yield();
  // Must block until the handler is done; returning early would find finished still false.
  Unsubscribe(&subscriber, "Slow");
  EXPECT_TRUE(finished);
  poster.join();
}

}  // namespace
}  // namespace velkor::dispatch
