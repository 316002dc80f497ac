#pragma once
// The calling side of the remote-dispatch protocol: an IDispatch proxy of an
// object that a remote server (TRemoteServer) hosts for this connection.
// Every GetIDsOfNames and Invoke is one request, answered in order; the
// proxy is used by one thread at a time, as the object behind it is.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

// What a proxy adds to IDispatch: whether its connection is still up, how
// long a call waits for its answer, and whether the last call failed after
// its request went out.
struct IRemoteConnection : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{7B0E2F4A-5C61-4D2E-9A3B-1F6C8D4E2A90}");
  using Base = IUnknown;
  // Open, and the server has not closed it.
  virtual bool Connected() = 0;
  // Longest wait for the answer of each call from now on; 0 = as long as
  // the connection stays up. A call that waits longer ends the connection.
  virtual void SetCallTimeout(int Ms) = 0;
  // The last call's request was sent whole and its answer never came (the
  // connection broke or the wait ran out): the server may have carried it out.
  virtual bool AnswerLost() = 0;

 protected:
  ~IRemoteConnection() = default;
};

namespace velkor::com {

namespace remote {
class TStream;
}

struct TRemoteConnectOptions {
  // A Unix socket path; when set, Host and Port are not used.
  std::string LocalEndpoint;
  std::string Host;
  int Port = 0;
  bool Tls = false;
  // Certificate authorities for the server's certificate: a PEM file or a
  // folder of hashed certificates; empty = the system's store.
  std::string CAPath;
  // The shared secret, sent only as the answer to the server's challenge
  // when the server asks for it over TLS; empty = none.
  std::string Secret;
  // Why there is no secret (its file refused), said when the server asks for it.
  std::string SecretError;
  int ConnectTimeoutMs = 10000;
  // Longest wait for one answer; 0 = as long as the connection stays up.
  int CallTimeoutMs = 0;
  // The process id the hello reports; 0 = this process's.
  uint32_t ClientPID = 0;
  // On a loopback address without TLS, the server must run as root, this
  // process's user or one of these service users (asked of the kernel for
  // the listening end of this connection): anyone may listen on a free port.
  bool CheckLoopbackServer = false;
  std::vector<std::string> ServiceUsers;
};

// Connects, says hello (answering the challenge when asked) and has the
// server create the class. S_OK and the proxy, or a failure code with the
// thread's error information set (the server's refusal text, the protocol
// version the server speaks, the connection failure).
HRESULT RemoteCreateInstance(const TRemoteConnectOptions& Options, REFCLSID Clsid,
                             IDispatch** Object);

// The same on a stream already open (the fuzz target's bytes of a server):
// hello, challenge and create; the proxy owns the stream.
HRESULT RemoteCreateOnStream(std::unique_ptr<remote::TStream> Stream,
                             const TRemoteConnectOptions& Options, REFCLSID Clsid,
                             IDispatch** Object);

// The user's secret file of the sharing server: velhost.secret in the user's
// config folder.
std::string UserSecretFile();
// The secret of a file that only its owner may read; empty when the file does
// not exist. Raises EOleSysError (E_ACCESSDENIED) when group or others may
// read it or it cannot be read.
std::string ReadSecret(const std::string& Path);

// Where a local server named Name (a program's file name without folder)
// listens when it runs as this process expects: the run folder's
// "<Name>.sock".
std::string LocalEndpointPath(const std::string& Name);
// The endpoints a client tries for Name, in order: the system service's
// /run/velkor/<Name>/<Name>.sock, then the user's run folder; under
// VELKOR_ROOT only its own.
std::vector<std::string> LocalEndpointCandidates(const std::string& Name);

// How long a client waits for the local server it started to answer; a
// server started so waits as long for its first client.
inline constexpr int kLocalServerStartWaitMs = 10000;

// CoCreateInstance of a class registered with LocalServer32 = Program: the
// class made by the server on its local endpoint (LocalEndpointCandidates of
// the program's file name); when none answers, Program is started detached
// with "-Embedding" and waited for at most kLocalServerStartWaitMs.
HRESULT LocalServerCreateInstance(REFCLSID Clsid, const std::string& Program, REFIID riid,
                                  void** ppv);

}  // namespace velkor::com
