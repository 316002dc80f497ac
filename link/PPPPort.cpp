/*
 * Reaches a serial device through a TCP relay on this computer. Construction turns the connection
 * parameters to the loopback address; Open looks up the relay's TCP port for the COM number,
 * connects and checks which user runs the listener. After that the byte calls go straight to the
 * socket port. The user check is made in Open alone, so it must stay between connecting and the
 * first byte exchanged.
 */
#include "link/PPPPort.h"

#include <stdexcept>

#include <fmt/format.h>

#include "foundation/FilePlace.h"
#include "link/PPPServiceSettings.h"
#include "link/ServiceManager.h"
#include "link/TCPDriver.h"
#include "platform/com/HResult.h"
#include "platform/peer/LocalPeer.h"

namespace {

// Writes into the caller's own parameters, so whoever shares that object sees the loopback
// settings too. Open gives the socket port the looked-up TCP port before connecting.
TConnectionParams& PointAtRelay(TConnectionParams& AParams) {
  AParams.UseTCP = true;
  AParams.UseIPAddress = true;
  AParams.IPAddress = "127.0.0.1";
  AParams.ComputerName = "127.0.0.1";
  AParams.TCPPort = 7700;
  AParams.TCPConnectionTimeout = 2000;
  AParams.TLSMode = 0;
  return AParams;
}

}  // namespace

// FParams is declared before FPort, so the parameters already point at the relay when the socket
// port is built from them.
TPPPPort::TPPPPort(TConnectionParams& AParams)
    : FParams(PointAtRelay(AParams)), FPort(std::make_unique<TTCPSocketPort>(AParams)) {}

TPPPPort::~TPPPPort() {
  Close();
}

int32_t TPPPPort::GetTCPPort() {
  if (!ServiceInstalled(kPPPServiceName))
    throw std::runtime_error("Служба vellinkservice не установлена");
  if (!ServiceRunning(kPPPServiceName))
    throw std::runtime_error("Служба vellinkservice не запущена");
  // The settings are read anew on each call, so a port changed in the file counts from the next
  // Open that has to connect.
  TPPPServiceSettings settings;
  const std::string file = TPPPServiceSettings::GetPPPServiceConfigFileName();
  // Another user's file is no device of the service's.
  settings.ReadFromFile(SettingsFileTrusted(file) ? file : std::string());
  const int32_t port = settings.GetTCPPortByComNumber(FParams.ComNumber);
  // An unknown COM number comes back as -1 and falls through to the error below.
  if (port > 0) return port;
  throw std::runtime_error(
      fmt::format("Порт COM{}отсутствует в конфигурации vellinkservice", FParams.ComNumber));
}

void TPPPPort::Open() {
  // An open port keeps its connection: neither the lookup nor the user check is repeated.
  if (FPort->GetOpened()) return;
  FPort->SetTCPPort(GetTCPPort());
  FPort->Open();
  CheckRelayUser();
}

void TPPPPort::CheckRelayUser() {
  // Any user may listen on the relay's port while the service is down.
  const int64_t uid = velkor::peer::LoopbackPeerUser(FPort->Fd());
  if (velkor::peer::ServerUserTrusted(uid, {kPPPServiceUser})) return;
  // Closed before raising; left open, the next call of Open would return at once and skip the
  // check.
  FPort->Close();
  const std::string where = fmt::format("The listener on 127.0.0.1 port {}", FParams.TCPPort);
  // Said in the user's language as type 1 says its refusal.
  throw EOleSysError(
      ConnectionFailureText(
          uid < 0 ? where + ": its user cannot be found, so it is not taken for the PPP service"
                  : fmt::format("{} runs as the user {}, not as root, {} or this program's user: "
                                "it is not taken for the PPP service",
                                where, velkor::peer::UserText(uid), kPPPServiceUser),
          std::string()),
      E_ACCESSDENIED);
}

void TPPPPort::Close() {
  FPort->Close();
}

void TPPPPort::Purge() {
  FPort->Purge();
}

void TPPPPort::Write(const std::string& Data) {
  FPort->Write(Data);
}

void TPPPPort::SetCmdTimeout(uint32_t Value) {
  FPort->SetCmdTimeout(Value);
}

bool TPPPPort::GetOpened() {
  return FPort->GetOpened();
}

std::string TPPPPort::Read(uint32_t Count) {
  return FPort->Read(Count);
}

std::string TPPPPort::ReadEx(uint32_t Count, int32_t Limit) {
  return FPort->ReadEx(Count, Limit);
}

bool TPPPPort::ReadChar(uint8_t& C) {
  return FPort->ReadChar(C);
}

bool TPPPPort::ReadChar2(uint8_t& C) {
  return FPort->ReadChar2(C);
}
