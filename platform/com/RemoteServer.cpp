#include "platform/com/RemoteServer.h"

namespace velkor::com {

std::vector<TPeerRule> TRemoteServerOptions::DefaultAllowedPeers() {
  return {{{127, 0, 0, 0}, 8}, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128}};
}

bool ParseListenAddresses(std::string_view, std::vector<std::string>&, std::string*) {
  return false;
}
bool ParseAllowedPeers(std::string_view, std::vector<TPeerRule>&, std::string*) {
  return false;
}
bool PeerAllowed(const std::vector<TPeerRule>&, std::string_view) {
  return false;
}
std::string ReadPrivateFile(const std::string&) {
  throw ERemoteServerError("not built yet");
}

struct TRemoteServer::TImpl {
  TRemoteServerOptions Options;
};

TRemoteServer::TRemoteServer(TRemoteServerOptions Options) : FImpl(new TImpl{std::move(Options)}) {}
TRemoteServer::~TRemoteServer() = default;
void TRemoteServer::RegisterClass(REFCLSID, TRemoteClassFactory) {}
void TRemoteServer::Start() {
  throw ERemoteServerError("not built yet");
}
void TRemoteServer::Stop() {}
bool TRemoteServer::Running() const {
  return false;
}
int TRemoteServer::BoundTCPPort() const {
  return 0;
}
const TRemoteServerOptions& TRemoteServer::Options() const {
  return FImpl->Options;
}
size_t TRemoteServer::ConnectionCount() const {
  return 0;
}
std::vector<TRemotePeer> TRemoteServer::Connections() const {
  return {};
}

}  // namespace velkor::com
