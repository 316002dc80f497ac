/*
 * Forwards driver calls straight to the protocol and the port it works on, within this process.
 */
#pragma once
// The connection driver for a device on a COM port of this computer.

#include "link/ComPort.h"
#include "link/ConnectionParams.h"
#include "link/PrinterDriver.h"

class TLocalDriver : public IPrinterDriver {
 public:
  explicit TLocalDriver(TConnectionParams& AParams);
  ~TLocalDriver() override;

  // Connecting, locking and check bracketing have nothing to do here: these calls succeed without
  // effect, and the matching queries answer false or an empty text.
  void Connect() override {}
  void Disconnect() override {}
  void Send(TCommandRec& Command) override { FProtocol->Send(Command); }
  std::string ServerVersion() override { return {}; }
  void OpenCheck(int32_t, int32_t) override {}
  void CloseCheck(int32_t) override {}
  void LockPort() override {}
  void OpenPort() override { FPort->Open(); }
  void ClosePort() override { FPort->Close(); }
  void UnlockPort() override {}
  void AdminUnlockPorts() override {}
  void Sync() override { FProtocol->Sync(); }
  std::string GetPortName() override { return {}; }
  std::string GetPortNames() override;
  bool GetPortOpened() override { return FPort->GetOpened(); }
  bool GetPortLocked() override { return false; }
  bool IsCommandBuffered() override { return false; }
  void AdminUnlockPort(int32_t) override {}

  IPrinterProtocol* GetProtocol() const { return FProtocol.get(); }
  TConnectionParams& GetParams() const { return FParams; }

 private:
  // Not owned: it must not be used once FProtocol is released.
  TComPort* FPort = nullptr;  // kept alive by the protocol
  // A reference to the caller's object, which therefore has to outlive this driver.
  TConnectionParams& FParams;
  IPrinterProtocolPtr FProtocol;
};
