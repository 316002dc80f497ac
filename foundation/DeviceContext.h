#pragma once
// Identity of the connected device, read once per connection and kept in the
// driver state until the connection is lost.

#include <cstdint>
#include <string>

#include "foundation/DriverTypes.h"
#include "foundation/ModelParamsRec.h"

struct TDeviceContext {
  std::string UIN;  // no operation fills it
  std::string Serial;
  int32_t FFD = 0;  // no operation fills it
  TModelParamsRec ModelParams;
  int32_t ModelId = 0;
  std::string ModelName;
  std::string FirmwareType;
  TDateTime FirmwareDate = 0;
  std::string FirmwareVersion;
  int32_t ProtocolMajorVersion = 0;
  int32_t ProtocolMinorVersion = 0;
  bool Loaded = false;  // read in this connection

  friend bool operator==(const TDeviceContext&, const TDeviceContext&) = default;
};
