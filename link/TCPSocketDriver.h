/*
 * Joins a TCP port and a protocol object behind the common driver interface: commands and Sync go
 * to the protocol, while opening, closing and the opened state go to the port. The connection,
 * lock and receipt calls do nothing here, and the port never counts as locked.
 */
#pragma once
// The connection driver for a device reached over TCP.

#include "link/ConnectionParams.h"
#include "link/PrinterDriver.h"
#include "link/TCPSocketPort.h"

class TTCPSocketDriver : public IPrinterDriver {
 public:
  explicit TTCPSocketDriver(TConnectionParams& AParams);
  ~TTCPSocketDriver() override;

  void Connect() override {}
  void Disconnect() override {}
  void Send(TCommandRec& Command) override;
  std::string ServerVersion() override { return {}; }
  void OpenCheck(int32_t, int32_t) override {}
  void CloseCheck(int32_t) override {}
  void LockPort() override {}
  void OpenPort() override;
  void ClosePort() override;
  void UnlockPort() override {}
  void AdminUnlockPorts() override {}
  void Sync() override { FProtocol->Sync(); }
  std::string GetPortName() override { return {}; }
  std::string GetPortNames() override { return {}; }
  // Not a pure query: the port closes its socket when the check itself throws.
  bool GetPortOpened() override { return FPort->GetOpened(); }
  bool GetPortLocked() override { return false; }
  bool IsCommandBuffered() override { return false; }
  void AdminUnlockPort(int32_t) override {}

  IPrinterProtocol* GetProtocol() const { return FProtocol.get(); }
  TTCPSocketPort* GetPort() const { return FPort; }

 private:
  TTCPSocketPort* FPort = nullptr;  // kept alive by the protocol
  // Held by reference, so the settings must outlive the driver.
  TConnectionParams& FParams;
  IPrinterProtocolPtr FProtocol;
};
