#pragma once
// The shared driver object is disconnected at the end of each action of a
// page, also when the action fails.

#include "wizard/untDriver.h"

struct TDisconnectAtEnd {
  TDisconnectAtEnd() = default;
  TDisconnectAtEnd(const TDisconnectAtEnd&) = delete;
  TDisconnectAtEnd& operator=(const TDisconnectAtEnd&) = delete;
  ~TDisconnectAtEnd() {
    try {
      if (velkor::client::TVelkor* d = DriverObject()) d->Disconnect();
    } catch (...) {
      // The action's own outcome is what counts.
    }
  }
};
