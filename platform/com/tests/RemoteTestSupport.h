#pragma once
// Helpers of the remote-dispatch tests: a server of the test class on
// loopback, its log, raw sockets that speak the wire format by hand, and
// test certificates.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/RemoteClient.h"
#include "platform/com/RemoteServer.h"

namespace velkor::com::testing {

// The objects the test factory made that are still alive.
extern std::atomic<int> gLiveObjects;

// A factory of the test class whose objects count themselves in gLiveObjects.
TRemoteClassFactory CountingTestFactory();

// A server of the test class with its log lines kept.
class TTestServer {
 public:
  // Options as given, the test class registered, the log captured; started.
  explicit TTestServer(TRemoteServerOptions Options = LoopbackOptions());
  ~TTestServer();
  static TRemoteServerOptions LoopbackOptions();

  TRemoteServer& Server() { return *FServer; }
  int Port() const { return FServer->BoundTCPPort(); }
  std::vector<std::string> Log() const;
  // Waits (at most ms) for a log line holding text.
  bool WaitLog(const std::string& text, int ms = 5000) const;
  // Waits for the server's connection count to become n.
  bool WaitConnections(size_t n, int ms = 5000) const;

  TRemoteConnectOptions Client() const;

 private:
  std::unique_ptr<TRemoteServer> FServer;
  std::shared_ptr<std::mutex> FMutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> FLog = std::make_shared<std::vector<std::string>>();
};

// A plain TCP connection to 127.0.0.1:port (or address), -1 when it fails.
int RawConnect(int port, const std::string& address = "127.0.0.1");
// True when the peer closes within ms (all bytes before the close are read).
bool ClosedWithin(int fd, int ms);
// "VLKR" and a hello of the given version.
std::string RawHello(uint32_t version = 1);
// A server's answer to a hello (its body): the version, no flags, a challenge.
std::string HelloAnswer(uint32_t version = 1);
// A socket listening on 127.0.0.1 at a free port, which port gets; -1 when
// none can be made.
int LoopbackListener(int& port);

// The description of the calling thread's error information ("" when none).
std::string LastErrorText();

// A self-signed certificate for 127.0.0.1 and 192.0.2.1 (its own authority)
// with its key, made with the openssl program in dir; false when it cannot be made.
bool MakeCertificate(const std::string& dir, std::string& certFile, std::string& keyFile);
// Writes a file with the mode.
void WriteFileMode(const std::string& path, const std::string& content, unsigned mode);

}  // namespace velkor::com::testing
