#pragma once
// The connection driver of a device on a serial port of this computer
// reached through the PPP service's local relay.

#include "link/ConnectionParams.h"
#include "link/PPPPort.h"
#include "link/PrinterDriver.h"

class TPPPDriver : public IPrinterDriver {
 public:
  explicit TPPPDriver(TConnectionParams& AParams);
  ~TPPPDriver() override;

  void Connect() override {}
  void Disconnect() override {}
  void Send(TCommandRec& Command) override { FProtocol->Send(Command); }
  std::string ServerVersion() override { return {}; }
  void OpenCheck(int32_t, int32_t) override {}
  void CloseCheck(int32_t) override {}
  void LockPort() override {}
  void OpenPort() override;
  void ClosePort() override { FPort->Close(); }
  void UnlockPort() override {}
  void AdminUnlockPorts() override {}
  void Sync() override { FProtocol->Sync(); }
  std::string GetPortName() override { return {}; }
  std::string GetPortNames() override { return {}; }
  bool GetPortOpened() override { return FPort->GetOpened(); }
  bool GetPortLocked() override { return false; }
  bool IsCommandBuffered() override { return false; }
  void AdminUnlockPort(int32_t) override {}

  TPPPPort* GetPort() const { return FPort; }

 private:
  TPPPPort* FPort = nullptr;  // kept alive by the protocol
  TConnectionParams& FParams;
  IPrinterProtocolPtr FProtocol;
};
