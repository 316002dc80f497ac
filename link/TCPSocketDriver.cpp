/*
 * Hands each operation to the port or the protocol made in the constructor. When opening, closing
 * or sending throws, the protocol is reset and the same exception goes on to the caller, so the
 * next command does not start from the state of a failed exchange.
 */
#include "link/TCPSocketDriver.h"

#include <fmt/format.h>

#include "foundation/LogFile.h"
#include "link/PrinterProtocolFactory.h"

TTCPSocketDriver::TTCPSocketDriver(TConnectionParams& AParams) : FParams(AParams) {
  auto port = std::make_shared<TTCPSocketPort>(AParams);
  // The local shared pointer ends with the constructor, so FPort stays valid only while the
  // protocol holds the port.
  FPort = port.get();
  FProtocol = ProtocolFactoryClassByType(AParams.ProtocolType).Instance(port, AParams);
}

TTCPSocketDriver::~TTCPSocketDriver() {
  FPort = nullptr;
  FProtocol.reset();
}

void TTCPSocketDriver::OpenPort() {
  Logger()->Debug(fmt::format("TTCPSocketDriver.OpenPort {}:{} {}", FParams.GetHost(),
                              FParams.TCPPort, FParams.Timeout));
  try {
    // A new connection starts outside plain transfer.
    if (!FPort->GetOpened()) FProtocol->Reset();
    FPort->Open();
  } catch (...) {
    FProtocol->Reset();
    throw;
  }
}

void TTCPSocketDriver::ClosePort() {
  try {
    FPort->Close();
  } catch (...) {
    FProtocol->Reset();
    throw;
  }
}

void TTCPSocketDriver::Send(TCommandRec& Command) {
  try {
    FProtocol->Send(Command);
  } catch (...) {
    FProtocol->Reset();
    throw;
  }
}
