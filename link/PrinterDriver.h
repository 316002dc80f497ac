#pragma once
// The connection driver of one connection type.

#include <cstdint>
#include <memory>
#include <string>

#include "link/PrinterProtocolInterface.h"

class IPrinterDriver {
 public:
  virtual ~IPrinterDriver() = default;
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  virtual void Send(TCommandRec& Command) = 0;
  virtual std::string ServerVersion() = 0;
  virtual void OpenCheck(int32_t ComNumber, int32_t Password) = 0;
  virtual void CloseCheck(int32_t ComNumber) = 0;
  virtual void LockPort() = 0;
  virtual void OpenPort() = 0;
  virtual void ClosePort() = 0;
  virtual void UnlockPort() = 0;
  virtual void AdminUnlockPorts() = 0;
  virtual void Sync() = 0;
  virtual std::string GetPortName() = 0;
  virtual std::string GetPortNames() = 0;
  virtual bool GetPortOpened() = 0;
  virtual bool GetPortLocked() = 0;
  virtual bool IsCommandBuffered() = 0;
  virtual void AdminUnlockPort(int32_t ComNumber) = 0;
  // The link to a sharing server broke while the caller held the port's lock
  // or had a receipt open: only the caller's own LockPort ends it.
  virtual bool LinkLost() const { return false; }
  // The link broke, or the server took the lock back, while a receipt was
  // open: the refusal's text, which a driver made in this one's place keeps
  // (KeepLostReceipt) until the caller's own LockPort; empty when none.
  virtual std::string LostReceipt() const { return {}; }
  virtual void KeepLostReceipt(const std::string& /*Text*/) {}
};

using IPrinterDriverPtr = std::shared_ptr<IPrinterDriver>;
