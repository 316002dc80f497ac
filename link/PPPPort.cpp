#include "link/PPPPort.h"

#include <stdexcept>

#include <fmt/format.h>

#include "link/PPPServiceSettings.h"
#include "link/ServiceManager.h"

namespace {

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
  TPPPServiceSettings settings;
  settings.ReadFromFile(TPPPServiceSettings::GetPPPServiceConfigFileName());
  const int32_t port = settings.GetTCPPortByComNumber(FParams.ComNumber);
  if (port > 0) return port;
  throw std::runtime_error(
      fmt::format("Порт COM{}отсутствует в конфигурации vellinkservice", FParams.ComNumber));
}

void TPPPPort::Open() {
  if (!FPort->GetOpened()) FPort->SetTCPPort(GetTCPPort());
  FPort->Open();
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
