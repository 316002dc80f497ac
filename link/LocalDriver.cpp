#include "link/LocalDriver.h"

#include "link/DevicePorts.h"
#include "link/PrinterProtocolFactory.h"

TLocalDriver::TLocalDriver(TConnectionParams& AParams) : FParams(AParams) {
  auto port = std::make_shared<TComPort>(AParams);
  FPort = port.get();
  FProtocol = ProtocolFactoryClassByType(AParams.ProtocolType).Instance(port, AParams);
}

TLocalDriver::~TLocalDriver() {
  FPort = nullptr;
  FProtocol.reset();
}

// Port names are ASCII, the same in every code page.
std::string TLocalDriver::GetPortNames() {
  return TDevicePorts::GetSystemPortNames();
}
