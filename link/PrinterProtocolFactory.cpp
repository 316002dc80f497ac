/*
 * Picks the frame protocol by its number in the settings and builds it over the given port.
 */
#include "link/PrinterProtocolFactory.h"

#include "link/PrinterProtocol.h"
#include "link/PrinterProtocol2.h"

IPrinterProtocolPtr TPrinterProtocolStdFactory::Instance(ISerialPortPtr APort,
                                                         TConnectionParams& AParams) const {
  return std::make_shared<TPrinterProtocol>(std::move(APort), AParams);
}

IPrinterProtocolPtr TPrinterProtocol2Factory::Instance(ISerialPortPtr APort,
                                                       TConnectionParams& AParams) const {
  return std::make_shared<TPrinterProtocol2>(std::move(APort), AParams);
}

// The factories are local statics, built on the first call, so the returned reference stays valid
// between calls and the caller does not own it.
const TPrinterProtocolFactory& ProtocolFactoryClassByType(int ProtocolType) {
  static const TPrinterProtocolStdFactory std1;
  static const TPrinterProtocol2Factory std2;
  if (ProtocolType == 1) return std2;
  return std1;
}
