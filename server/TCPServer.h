#pragma once
// The server's listeners: the TCP listener that the settings switch on and
// off, and the local endpoint that stands in for DCOM on this computer. Both
// host one automation object per connection, whose calls run on the main
// thread one at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/RemoteServer.h"
#include "server/ServerSettings.h"

// The options of a listener from the settings: its addresses, the peers it
// admits, the certificate, key and secret of remote peers, the calls run on
// the main thread. LocalEndpoint empty: TCP on Port (0: one the system picks);
// else the endpoint alone.
velkor::com::TRemoteServerOptions MakeServerOptions(const TServerSettings& S, int Port,
                                                    const std::string& LocalEndpoint);
// A server that makes the sharing server's objects: a client from another
// computer gets one that refuses the administrative unlock.
std::unique_ptr<velkor::com::TRemoteServer> MakeRemoteServer(
    velkor::com::TRemoteServerOptions Options);

class TTCPServer {
 public:
  TTCPServer() = default;
  ~TTCPServer();
  TTCPServer(const TTCPServer&) = delete;
  TTCPServer& operator=(const TTCPServer&) = delete;

  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value) { FPort = Value; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }

  // Brings the listener to Port and Enabled; false when the user declined to
  // disconnect the clients (nothing changed then). Raises when it cannot listen,
  // and when the stopped listener's calls do not end within 1 s (the listener
  // is kept until they have; the next Update stops it).
  bool Update();
  bool Running() const { return FServer != nullptr; }
  // Connections of this listener only.
  size_t ConnectionCount() const;
  // The port listened on (the one the system chose for port 0 in tests).
  int BoundPort() const;
  // Its addresses with the port ("127.0.0.1 port 211"); empty when stopped.
  std::vector<std::string> ListeningOn() const;

  // Asked before connected clients are cut; true goes on. By default the
  // question box.
  std::function<bool()> OnConfirmStop;

  // A connection without a request this long is cut (100 minutes).
  static void SetIdleTimeoutMs(int64_t Value);
  static int64_t IdleTimeoutMs();

 private:
  bool ConfirmStop();
  void Start();
  void Stop();

  int32_t FPort = 211;
  bool FEnabled = false;
  int32_t FServerPort = 0;
  std::unique_ptr<velkor::com::TRemoteServer> FServer;
};

// What a stop that had to give up on calls says (and raises).
inline constexpr const char* kStopTimeoutText = "Истек таймаут. Не удается закрыть COM вызов";

// Stops a listener at the end of the program, waiting about a second for its
// calls: when they do not end, logs kStopTimeoutText and leaves the server
// and its threads as they are (GaveUpOnCalls is true from then on).
void StopAtExit(std::unique_ptr<velkor::com::TRemoteServer>& Server);
// Some stop at the end gave up on calls still running: the process must end
// without running destructors under them.
bool GaveUpOnCalls();

// The local endpoint's path: velhost.sock in the run folder.
std::string VelhostEndpointPath();
