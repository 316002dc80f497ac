#pragma once
// The connection settings and link counters of one command engine. The engine
// owns the object; every driver, protocol and port made for it reads the same
// one by reference.

#include <cstdint>
#include <string>

class TConnectionParams {
 public:
  TConnectionParams() = default;

  void Assign(const TConnectionParams& AParams) { *this = AParams; }
  // The address to connect to: IPAddress when UseIPAddress is set.
  std::string GetHost() const { return UseIPAddress ? IPAddress : ComputerName; }

  int32_t Timeout = 0;
  bool ReconnectPort = false;
  int32_t CommandRetryCount = 4;
  bool AdjustRITimeout = false;
  bool DoNotSendENQ = false;
  int32_t MaxCmdCount = 5;
  int32_t MaxAnsCount = 4;
  int32_t MaxENQCount = 4;
  bool ENQSent = false;
  int32_t NakCount = 0;
  int32_t ProtocolType = 0;
  int32_t BaudRate = 0;
  int32_t ComNumber = 0;
  std::string ComputerName;
  int32_t TCPPort = 0;
  int32_t BufferingType = 0;
  bool UseIPAddress = false;
  std::string IPAddress;
  int32_t TCPConnectionTimeout = 0;
  int32_t SyncTimeout = 0;
  bool UseTCP = false;
  int32_t PlainTransferMode = 0;
  int32_t TLSMode = 0;
  // Certificate authorities for the device's TLS certificate: a PEM file or a
  // folder of hashed certificates; empty = the system's store.
  std::string TLSCAPath;
};
