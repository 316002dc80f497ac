#pragma once
// Turns the protocol type of the connection settings into a protocol object.

#include "link/ConnectionParams.h"
#include "link/PrinterProtocolInterface.h"
#include "link/SerialPort.h"

class TPrinterProtocolFactory {
 public:
  virtual ~TPrinterProtocolFactory() = default;
  virtual IPrinterProtocolPtr Instance(ISerialPortPtr APort, TConnectionParams& AParams) const = 0;
};

class TPrinterProtocolStdFactory : public TPrinterProtocolFactory {
 public:
  IPrinterProtocolPtr Instance(ISerialPortPtr APort, TConnectionParams& AParams) const override;
};

class TPrinterProtocol2Factory : public TPrinterProtocolFactory {
 public:
  IPrinterProtocolPtr Instance(ISerialPortPtr APort, TConnectionParams& AParams) const override;
};

// Protocol 2 for 1, protocol 1 for every other value.
const TPrinterProtocolFactory& ProtocolFactoryClassByType(int ProtocolType);
