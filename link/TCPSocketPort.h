#pragma once
// The byte port over a TCP connection to the device, optionally with TLS.

#include <cstdint>
#include <string>

#include "link/ConnectionParams.h"
#include "link/SerialPort.h"
#include "platform/net/TcpSocket.h"

class TTCPSocketPort : public ISerialPort {
 public:
  explicit TTCPSocketPort(TConnectionParams& AParams);
  ~TTCPSocketPort() override;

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

  int32_t GetTCPPort() const { return FParams.TCPPort; }
  void SetTCPPort(int32_t Value) { FParams.TCPPort = Value; }
  bool IsIPv6() const { return FIPv6; }
  // The connection's socket; -1 while closed.
  int Fd() const { return FClient.Fd(); }

 private:
  velkor::net::TcpClient FClient;
  TConnectionParams& FParams;
  bool FIPv6 = false;  // chosen once, from the host text at creation
};
