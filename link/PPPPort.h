#pragma once
// The byte port of a device reached through the PPP service: the service's
// local TCP port for the configured COM number, on 127.0.0.1.

#include <cstdint>
#include <memory>
#include <string>

#include "link/ConnectionParams.h"
#include "link/SerialPort.h"
#include "link/TCPSocketPort.h"

class TPPPPort : public ISerialPort {
 public:
  // Points the connection settings at the local relay before anything else.
  explicit TPPPPort(TConnectionParams& AParams);
  ~TPPPPort() override;

  void Open() override;
  void Close() override;
  void Purge() override;
  void Write(const std::string& Data) override;
  void SetCmdTimeout(uint32_t Value) override;
  bool GetOpened() override;
  std::string Read(uint32_t Count) override;
  std::string ReadEx(uint32_t Count, int32_t Limit) override;
  bool ReadChar(uint8_t& C) override;
  bool ReadChar2(uint8_t& C) override;

  // The service's port for ComNumber; raises with the reason it has none.
  int32_t GetTCPPort();

 private:
  // Raises EOleSysError (E_ACCESSDENIED) naming the user of the listener
  // just connected to when it is not root, the service's or this process's.
  void CheckRelayUser();

  TConnectionParams& FParams;
  std::unique_ptr<TTCPSocketPort> FPort;
};
