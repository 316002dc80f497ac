/*
 * Keeps subscriptions in one shared list and calls the matching handlers on the posting thread.
 * ListLock guards the list and is never held while a handler runs. Each subscription's Running
 * lock is held during its handler, and retiring a subscription takes that same lock, which is how
 * leaving waits for a delivery under way.
 */
#include "platform/dispatch/EventBus.h"

#include <memory>
#include <mutex>
#include <vector>

namespace velkor::dispatch {

namespace {

struct Subscription {
  const void* Subscriber;
  std::string Channel;
  BusHandler Handler;
  // Held while the handler runs; recursive so that a handler may unsubscribe
  // itself or post again.
  std::recursive_mutex Running;
  bool Alive = true;
};

std::mutex& ListLock() {
  static std::mutex m;
  return m;
}

std::vector<std::shared_ptr<Subscription>>& List() {
  static std::vector<std::shared_ptr<Subscription>> list;
  return list;
}

std::shared_ptr<Subscription> Take(const void* Subscriber, const std::string& Channel) {
  std::lock_guard<std::mutex> guard(ListLock());
  auto& list = List();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->Subscriber == Subscriber && (*it)->Channel == Channel) {
      auto sub = *it;
      list.erase(it);
      return sub;
    }
  }
  return nullptr;
}

void Retire(const std::shared_ptr<Subscription>& Sub) {
  if (!Sub) return;
  // Blocks while another thread is in the handler; on the handler's own thread the recursive lock
  // lets it through.
  std::lock_guard<std::recursive_mutex> running(Sub->Running);
  Sub->Alive = false;
}

}  // namespace

void Subscribe(const void* Subscriber, const std::string& Channel, BusHandler Handler) {
  auto sub = std::make_shared<Subscription>();
  sub->Subscriber = Subscriber;
  sub->Channel = Channel;
  sub->Handler = std::move(Handler);
  std::shared_ptr<Subscription> old;
  {
    std::lock_guard<std::mutex> guard(ListLock());
    auto& list = List();
    for (auto& s : list) {
      if (s->Subscriber == Subscriber && s->Channel == Channel) {
        old = s;
        // Replaced in place, so the subscriber keeps its turn in the order.
        s = sub;
        break;
      }
    }
    if (!old) list.push_back(sub);
  }
  // Done outside the list lock: a running handler may itself need that lock to post or
  // unsubscribe, and waiting for it here would deadlock.
  Retire(old);
}

void Unsubscribe(const void* Subscriber, const std::string& Channel) {
  Retire(Take(Subscriber, Channel));
}

void PostText(const std::string& Channel, const std::string& Text) {
  std::vector<std::shared_ptr<Subscription>> targets;
  {
    std::lock_guard<std::mutex> guard(ListLock());
    for (const auto& s : List())
      if (s->Channel == Channel) targets.push_back(s);
  }
  for (const auto& s : targets) {
    std::lock_guard<std::recursive_mutex> running(s->Running);
    // The copied list may hold a subscription that was retired after the copy was taken.
    if (!s->Alive) continue;
    try {
      s->Handler(Text);
    } catch (...) {
      // Nobody waits for a subscriber's failure.
    }
  }
}

}  // namespace velkor::dispatch
