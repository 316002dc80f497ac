/*
 * Builds a relay port and a protocol over it, then leaves commands to the protocol and opening and
 * closing to the port.
 */
#include "link/PPPDriver.h"

#include <fmt/format.h>

#include "foundation/LogFile.h"
#include "link/PrinterProtocolFactory.h"

TPPPDriver::TPPPDriver(TConnectionParams& AParams) : FParams(AParams) {
  auto port = std::make_shared<TPPPPort>(AParams);
  FPort = port.get();
  FProtocol = ProtocolFactoryClassByType(AParams.ProtocolType).Instance(port, AParams);
}

TPPPDriver::~TPPPDriver() {
  // Cleared first, because dropping the protocol can free the port.
  FPort = nullptr;
  FProtocol.reset();
}

void TPPPDriver::OpenPort() {
  Logger()->Debug(
      fmt::format("TPPPDriver.OpenPort COM{} timeout: {}", FParams.ComNumber, FParams.Timeout));
  FPort->Open();
}
