#pragma once
// One server connection from its "VLKR" to its end: the hello, the
// challenge, the object of the connection and the calls on it.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/RemoteServer.h"
#include "platform/com/RemoteTransport.h"

namespace velkor::com::remote {

struct TServeContext {
  std::vector<std::pair<GUID, TRemoteClassFactory>> Factories;
  // The shared secret; empty = no remote peer can answer the challenge.
  std::string Secret;
  int HelloTimeoutMs = 10000;
  // A connection without an object this long after its hello is closed; 0 = never.
  int CreateTimeoutMs = 10000;
  int64_t IdleTimeoutMs = 0;
  std::function<void(const std::function<void()>&)> Execute;
  std::function<void(const std::string&)> Log;
  // After the hello was accepted (true), and at the end when it was (false).
  std::function<void(const TRemotePeer&, bool)> OnAdmitted;
  // When a remote peer has answered the challenge.
  std::function<void()> OnAuthenticated;
};

// Serves the connection until it ends; every fault of the peer ends only
// this connection (logged). The object is released before Serve returns.
void ServeConnection(TStream& Stream, TRemotePeer& Peer, const TServeContext& Context);

}  // namespace velkor::com::remote
