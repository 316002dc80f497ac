#pragma once
// Records of the device commands that several members fill.

#include <cstdint>
#include <string>

// One block of the device's data buffer (DDh).
struct TBlockData {
  uint32_t Password = 0;
  uint8_t BlockType = 0;
  uint8_t BlockNumber = 0;
  std::string BlockData;  // up to 64 bytes
};

// A two-dimensional symbol drawn by the device from its data buffer (DEh).
struct T2DBarcode {
  uint32_t Password = 0;
  uint8_t BarcodeType = 0;
  uint16_t DataLength = 0;
  uint8_t BlockNumber = 0;
  uint8_t Parameter1 = 0;
  uint8_t Parameter2 = 0;
  uint8_t Parameter3 = 0;
  uint8_t Parameter4 = 0;
  uint8_t Parameter5 = 0;
  uint8_t Alignment = 0;
};

// The settings of a 1C driver object of interface 1.0, read from the host's
// values arrays.
struct T1CDriverParams {
  int32_t Port = 0;
  int32_t Speed = 0;
  std::string UserPassword;
  std::string AdminPassword;
  int32_t Timeout = 0;
  std::string SerialNumber;
  float Tax[4] = {};
  bool CloseSession = false;
  bool EnableLog = false;
  std::string PayNames[3];
  bool PrintLogo = false;
  int32_t LogoSize = 0;
  int32_t ConnectionType = 0;
  std::string ComputerName;
  std::string IPAddress;
  int32_t TCPPort = 0;
  int32_t ProtocolType = 0;
  int32_t BarcodeFirstLine = 0;
  int32_t QRCodeHeight = 0;
  bool BufferStrings = false;
};
