#pragma once
// The serving side of the remote-dispatch protocol: a listener on TCP
// addresses and/or a local endpoint (a Unix socket), one thread per
// connection, one COM object per connection made by the factory registered
// for the class id the client asks for, released when the connection ends.
//
//   TRemoteServerOptions o;
//   ParseListenAddresses("127.0.0.1, ::1", o.ListenAddresses, &error);
//   o.TCPPort = 211;
//   TRemoteServer server(o);
//   server.RegisterClass(CLSID_Velhost, [](const TRemotePeer& peer, ComPtr<IDispatch>* obj) {
//     *obj = ...;  // an object that may look at peer (remote or local)
//     return S_OK;
//   });
//   server.Start();   // raises ERemoteServerError when it cannot listen
//   ...
//   server.Stop();    // closes this server's connections and releases their objects
//
// Access: a peer outside AllowedPeers is closed at once; a peer that is not
// on loopback (nor on the local endpoint) must open with TLS and answer the
// hello's challenge with HMAC-SHA256 under the shared secret. Without a
// certificate, its key and the secret no such peer is admitted: it is closed
// at accept. Remote peers that have not answered the challenge yet share a
// quarter of the slots, so that most stay for this computer. A loopback
// TCP peer is admitted only when its user could open the local endpoint
// (root, this process's user, a member of its group); others are closed at
// accept and take no connection slot. Refusals are logged at most once a
// second per peer, with the count of the others.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

namespace velkor::com {

class ERemoteServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One allowed address or prefix: the address bytes (4 for IPv4, 16 for IPv6;
// v4-mapped IPv6 addresses are kept as IPv4) and the prefix length in bits.
struct TPeerRule {
  std::vector<uint8_t> Address;
  int PrefixLength = 0;
};

// Who is on the other end of one connection.
struct TRemotePeer {
  uint64_t ConnectionID = 0;  // 1, 2, 3 ... per server, never reused
  std::string Address;        // "127.0.0.1", "::1", "192.0.2.7"; "local" on the local endpoint
  bool Local = false;         // came through the local endpoint
  bool Loopback = false;      // a loopback address, or the local endpoint
  bool Tls = false;
  bool Authenticated = false;  // answered the challenge with the secret
  uint32_t ClientPID = 0;      // the process id the client's hello reported
  int64_t UserID = -1;         // the peer's user on loopback TCP and locally (-1: not known)
  bool UserAdmitted = true;    // false: that user may not use the local endpoint
};

// Makes the object of a served class for one connection. Returns S_OK and
// the object, or a failure code (E_ACCESSDENIED, ...) that goes back to the
// client.
using TRemoteClassFactory =
    std::function<HRESULT(const TRemotePeer& Peer, ComPtr<IDispatch>* Object)>;

struct TRemoteServerOptions {
  // TCP addresses to listen on (numeric, IPv4 or IPv6); empty with TCPPort 0
  // means no TCP listener.
  std::vector<std::string> ListenAddresses = {"127.0.0.1", "::1"};
  // 0 = no TCP listener. TCPPortAny asks the system for a free port (tests).
  int TCPPort = 0;
  // Path of the local endpoint socket (made mode 0660); empty = none.
  std::string LocalEndpoint;
  // Peers admitted over TCP; default loopback only.
  std::vector<TPeerRule> AllowedPeers = DefaultAllowedPeers();
  // TLS certificate and key (PEM) for remote peers; the key file must not be
  // readable by group or others.
  std::string CertFile;
  std::string KeyFile;
  // The shared secret of remote peers; must not be readable by group or others.
  std::string SecretFile;
  // Time a new connection has to send its hello.
  int HelloTimeoutMs = 10000;
  // Time after its hello a connection has to create its object; 0 = no limit.
  int CreateTimeoutMs = 10000;
  // A connection without a request for this long is cut; 0 = never.
  int64_t IdleTimeoutMs = 0;
  // A peer that does not take a reply within this time is closed.
  int WriteTimeoutMs = 10000;
  // Connections at once; more are closed at once (logged).
  int MaxConnections = 256;
  // Connections one user holds at once (a remote peer: one address), so that
  // no one can take every slot; 0 = MaxConnections.
  int MaxConnectionsPerUser = 64;
  // Runs every call on an object (create, GetIDsOfNames, Invoke, release),
  // e.g. on the program's main thread; default: on the connection's thread.
  std::function<void(const std::function<void()>&)> Execute;
  // Called while Stop waits for the connections to end (e.g. to pump the
  // main-thread queue that Execute posts to).
  std::function<void()> WhileWaiting;
  // Log lines (refusals, connections, protocol faults); never the secret.
  std::function<void(const std::string&)> Log;
  // Called on the connection's thread when a connection is admitted
  // (Connected true, after its hello) and when it has ended (false, after its
  // object was released).
  std::function<void(const TRemotePeer&, bool Connected)> OnConnection;

  static constexpr int TCPPortAny = -1;
  static std::vector<TPeerRule> DefaultAllowedPeers();
};

// "127.0.0.1, ::1": numeric addresses separated by commas, semicolons or
// blanks. False (and the text of the fault in error) on a malformed list or
// an empty one; out is unchanged then.
bool ParseListenAddresses(std::string_view Text, std::vector<std::string>& Out,
                          std::string* Error = nullptr);
// "127.0.0.0/8, ::1, 192.0.2.0/24": addresses or CIDR prefixes, as above.
bool ParseAllowedPeers(std::string_view Text, std::vector<TPeerRule>& Out,
                       std::string* Error = nullptr);
// Whether the address (numeric text) falls in one of the rules.
bool PeerAllowed(const std::vector<TPeerRule>& Rules, std::string_view Address);

// The content of a private file (a key or a secret): raises
// ERemoteServerError when it cannot be read, or when group or others may read it.
std::string ReadPrivateFile(const std::string& Path);

class TRemoteServer {
 public:
  explicit TRemoteServer(TRemoteServerOptions Options);
  ~TRemoteServer();  // Stop
  TRemoteServer(const TRemoteServer&) = delete;
  TRemoteServer& operator=(const TRemoteServer&) = delete;

  // Before Start. A create of any other class id is answered with
  // "Object not available: {...}".
  void RegisterClass(REFCLSID Clsid, TRemoteClassFactory Factory);

  // Listens; raises ERemoteServerError when an address or the endpoint
  // cannot be bound (in use). Nothing when already running.
  void Start();
  // Stops listening, closes this server's connections, releases their
  // objects and waits for their threads. Nothing when not running.
  void Stop();
  // The same, waiting at most TimeoutMs for the connections to end: false
  // when some still run (not listening any more; Stop again to finish).
  bool Stop(int TimeoutMs);
  bool Running() const;

  // The TCP port listened on (the chosen one with TCPPortAny); 0 when none.
  int BoundTCPPort() const;
  // Where it listens, one entry a listener: "127.0.0.1 port 211", "::1 port
  // 211", the local endpoint's path; empty when not running.
  std::vector<std::string> ListeningOn() const;
  const TRemoteServerOptions& Options() const;

  // The admitted connections at this moment.
  size_t ConnectionCount() const;
  std::vector<TRemotePeer> Connections() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace velkor::com
