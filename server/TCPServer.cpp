/*
 * Builds the sharing server's listeners and keeps the TCP one in step with a wanted port and
 * on/off state. The setters merely record what is wanted; Update compares it with the running
 * server, stops that if it differs and starts a new one. Settings become options in
 * MakeServerOptions, and MakeRemoteServer adds the factory for the automation objects. A failed
 * Stop throws and keeps the server for another try, whereas StopAtExit abandons it and sets a
 * process-wide flag.
 */
#include "server/TCPServer.h"

#include <atomic>
#include <stdexcept>

#include "foundation/untLogger.h"
#include "platform/com/ComObj.h"
#include "platform/com/RemoteClient.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/paths/Paths.h"
#include "platform/ui/Forms.h"
#include "server/Velhost.h"

using namespace velkor::com;

namespace {

constexpr int64_t kDefaultIdleTimeoutMs = 100LL * 60 * 1000;
constexpr int kStopTimeoutMs = 1000;
std::atomic<int64_t> IdleTimeout{kDefaultIdleTimeoutMs};
std::atomic<bool> GaveUp{false};

const TLogger& TCPServerLog() {
  static const TLogger logger("TTCPServer");
  return logger;
}

}  // namespace

TRemoteServerOptions MakeServerOptions(const TServerSettings& S, int Port,
                                       const std::string& LocalEndpoint) {
  TRemoteServerOptions o;
  o.LocalEndpoint = LocalEndpoint;
  // In the options 0 means no TCP, so a wanted port 0 has to be translated to TCPPortAny.
  o.TCPPort = LocalEndpoint.empty() ? (Port == 0 ? TRemoteServerOptions::TCPPortAny : Port) : 0;
  if (!LocalEndpoint.empty()) o.ListenAddresses.clear();
  // The settings hold checked values (a malformed one kept its default).
  else if (!ParseListenAddresses(S.ListenAddress, o.ListenAddresses))
    ParseListenAddresses(kDefaultListenAddress, o.ListenAddresses);
  if (!ParseAllowedPeers(S.AllowedPeers, o.AllowedPeers))
    o.AllowedPeers = TRemoteServerOptions::DefaultAllowedPeers();
  o.CertFile = S.CertFile;
  o.KeyFile = S.KeyFile;
  o.SecretFile = S.SecretFile;
  // A DCOM client stays as long as its connection; a TCP one is cut when idle.
  o.IdleTimeoutMs = LocalEndpoint.empty() ? IdleTimeout.load() : 0;
  o.Execute = [](const std::function<void()>& Call) { velkor::dispatch::Send(Call); };
  // While the main thread waits for the server, calls handed to it by Execute can run only if it
  // pumps; otherwise each would wait for the other.
  o.WhileWaiting = [] {
    if (velkor::dispatch::IsMainThread()) velkor::dispatch::Pump();
  };
  o.Log = [](const std::string& Line) { TCPServerLog().Info(Line); };
  return o;
}

std::unique_ptr<TRemoteServer> MakeRemoteServer(TRemoteServerOptions Options) {
  auto server = std::make_unique<TRemoteServer>(std::move(Options));
  server->RegisterClass(CLSID_Velhost, [](const TRemotePeer& Peer, ComPtr<IDispatch>* Object) {
    ComPtr<TVelhost> obj(new TVelhost());
    // Set before the object is handed out, so no client call runs without it.
    obj->SetRemotePeer(!Peer.Loopback);
    obj->SetPeerLabel("[" + std::to_string(Peer.ConnectionID) + "] " + Peer.Address);
    // The reference taken here keeps the object alive once obj lets go of its own.
    return obj->QueryInterface(IID_IDispatch, Object->PutVoid());
  });
  return server;
}

std::string VelhostEndpointPath() {
  velkor::paths::EnsureDir(velkor::paths::RuntimeDir(), 0750);
  return LocalEndpointPath("velhost");
}

void StopAtExit(std::unique_ptr<TRemoteServer>& Server) {
  if (!Server) return;
  if (Server->Stop(kStopTimeoutMs)) {
    Server.reset();
    return;
  }
  TCPServerLog().Error(kStopTimeoutText);
  GaveUp = true;
  // Its threads still use it: it is left to the end of the process.
  [[maybe_unused]] TRemoteServer* left = Server.release();
}

bool GaveUpOnCalls() {
  return GaveUp;
}

TTCPServer::~TTCPServer() {
  // Stop would throw on a timeout, and an exception leaving a destructor ends the process.
  StopAtExit(FServer);
}

size_t TTCPServer::ConnectionCount() const {
  return FServer ? FServer->ConnectionCount() : 0;
}

int TTCPServer::BoundPort() const {
  return FServer ? FServer->BoundTCPPort() : 0;
}

std::vector<std::string> TTCPServer::ListeningOn() const {
  return FServer ? FServer->ListeningOn() : std::vector<std::string>{};
}

void TTCPServer::SetIdleTimeoutMs(int64_t Value) {
  // Listeners copy the value when their options are built, so a running one keeps its old limit.
  IdleTimeout = Value;
}

int64_t TTCPServer::IdleTimeoutMs() {
  return IdleTimeout;
}

bool TTCPServer::Update() {
  // Port and state alone are compared: other changed settings wait for the next start. After a
  // refusal FPort keeps the new value, so the next Update asks again.
  if (!FServer || FServerPort != FPort || Running() != FEnabled) {
    if (!ConfirmStop()) return false;
  }
  if (FEnabled) Start();
  return true;
}

bool TTCPServer::ConfirmStop() {
  if (!FServer) return true;
  if (FServer->ConnectionCount() > 0) {
    bool yes;
    if (OnConfirmStop) {
      yes = OnConfirmStop();
    } else {
      velkor::ui::TMessageRequest r;
      r.Text =
          QString::fromUtf8("К серверу подключены клиенты и они будут отключены.\r\nВы уверены ?");
      r.Caption = QString::fromUtf8(kVelhostTitle);
      r.Icon = QMessageBox::Warning;
      r.Buttons = QMessageBox::Yes | QMessageBox::No;
      yes = velkor::ui::MessageBox(r) == velkor::ui::mrYes;
    }
    if (!yes) return false;
  }
  Stop();
  return true;
}

void TTCPServer::Start() {
  if (FServer) return;
  auto server = MakeRemoteServer(MakeServerOptions(ServerSettings, FPort, {}));
  // Started while still a local: if this throws, FServer stays null and Update can try again.
  server->Start();
  FServer = std::move(server);
  // The wanted port, not the bound one: with port 0 these differ, and comparing the bound one
  // would restart the listener at every Update.
  FServerPort = FPort;
}

void TTCPServer::Stop() {
  if (!FServer) return;
  // Only this listener's connections and their objects are waited for; a
  // listener whose connections do not end in time is kept until they have.
  if (!FServer->Stop(kStopTimeoutMs)) throw std::runtime_error(kStopTimeoutText);
  FServer.reset();
}
