#pragma once
// A process-wide event bus: a text posted on a named channel reaches every
// subscriber of that channel at once, on the posting thread. Objects
// anywhere in the process talk through it without knowing each other (the
// network discovery's listeners and its searches, for one).

#include <functional>
#include <string>

namespace velkor::dispatch {

using BusHandler = std::function<void(const std::string& Text)>;

// Subscribes an object to a channel; subscribing it again replaces its
// handler, so it is called once per post.
void Subscribe(const void* Subscriber, const std::string& Channel, BusHandler Handler);
// After this returns the object's handler of that channel runs no more on
// any thread (a delivery still running on another thread is waited for).
// Unknown subscriptions are ignored.
void Unsubscribe(const void* Subscriber, const std::string& Channel);
// Delivers the text to the channel's present subscribers, in the order they
// subscribed. A handler that raises does not keep the text from the others.
void PostText(const std::string& Channel, const std::string& Text);

}  // namespace velkor::dispatch
