// Logical-device members of the engine: the profile list, switching the
// engine's connection to a profile, and the server connection members.

#include <fmt/format.h>

#include "engine/FiscalPrinter.h"
#include "foundation/DriverError.h"
#include "foundation/untUtil.h"

// Keeps the engine's list of connection profiles, created on first use, and applies a chosen
// profile to the engine. The list operations go through one helper that turns exceptions into
// result codes. SetActiveLD finds the profile by LDNumber, checks it, drops the connection if the
// profile changes, and then has DeviceToParams copy its settings. The connection methods return
// result codes too, while the indexed accessors let their exceptions reach the caller.
TLogicDevices& TFiscalPrinter::GetDevices() {
  if (!FDevices) FDevices = std::make_unique<TLogicDevices>();
  return *FDevices;
}

namespace {

// The list operations raise -9 naming the property at fault; the exception
// mapping makes that the result.
int32_t ListOperation(TFiscalPrinter& Printer, void (TLogicDevices::*Operation)()) {
  // The list is fetched inside the try block, so a failure to create it on first use also becomes
  // a result code.
  try {
    (Printer.GetDevices().*Operation)();
    return Printer.ClearResult();
  } catch (...) {
    return Printer.HandleException(std::current_exception());
  }
}

}  // namespace

int32_t TFiscalPrinter::AddLD() {
  return ListOperation(*this, &TLogicDevices::AddLD);
}
int32_t TFiscalPrinter::DeleteLD() {
  return ListOperation(*this, &TLogicDevices::DeleteLD);
}
int32_t TFiscalPrinter::EnumLD() {
  return ListOperation(*this, &TLogicDevices::EnumLD);
}
int32_t TFiscalPrinter::GetActiveLD() {
  return ListOperation(*this, &TLogicDevices::GetActiveLD);
}
int32_t TFiscalPrinter::GetParamLD() {
  return ListOperation(*this, &TLogicDevices::GetParamLD);
}
int32_t TFiscalPrinter::SetParamLD() {
  return ListOperation(*this, &TLogicDevices::SetParamLD);
}

int32_t TFiscalPrinter::GetCountLD() {
  return ClearResult();
}

// Returns the number itself, not a result code, and an exception passes through to the caller.
int32_t TFiscalPrinter::GetFreeLDNumber() {
  return GetDevices().GetFreeNumber();
}

int32_t TFiscalPrinter::SetActiveLD() {
  try {
    TLogicDevices& devices = GetDevices();
    GetLogger().Debug(fmt::format("SetActive LD {}", devices.LDNumber));
    GetLogger().Debug(fmt::format("Current LD {}", devices.ActiveLDNumber()));
    TLogicDevice* device = devices.ItemByNumber(devices.LDNumber);
    // An unknown number ends the call here, with the active profile, the connection and the
    // settings as they were.
    if (device == nullptr) return InvalidParam("LDNumber");
    // A profile loaded from the registry may hold any value: refused whole,
    // before the connection or any setting changes.
    TLogicDevices::CheckProfile(*device);
    // Another profile: the next command connects with its settings.
    if (devices.ActiveLDNumber() != devices.LDNumber) Disconnect();
    // Stored after the comparison above, which needs the old number. Choosing the active profile
    // again skips that disconnect but still applies its settings.
    devices.SetActiveLDNumber(devices.LDNumber);
    DeviceToParams(*device);
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

// The values are logged before the first one is applied, so the log is complete even if a setter
// throws. The administrator's password is copied but not logged.
void TFiscalPrinter::DeviceToParams(const TLogicDevice& Device) {
  TLogger& log = GetLogger();
  log.Debug("Apply LD params");
  log.Debug(fmt::format("Set COM {}", Device.LDComNumber));
  log.Debug(fmt::format("Set Baudrate {}", Device.LDBaudRate));
  log.Debug(fmt::format("Set ConnectionType {}", Device.LDConnectionType));
  log.Debug(fmt::format("Set ProtocolType {}", Device.LDProtocolType));
  log.Debug(fmt::format("Set IPAddress {}", Device.LDIPAddress));
  log.Debug(fmt::format("Set ComputerName{}", Device.LDComputerName));
  log.Debug(fmt::format("Set UseIPAddress{}", Device.LDUseIPAddress ? "1" : "0"));
  log.Debug(fmt::format("Set Timeout{}", Device.LDTimeout));
  Set_Timeout(Device.LDTimeout);
  Set_BaudRate(Device.LDBaudRate);
  Set_ComNumber(Device.LDComNumber);
  Set_ComputerName(Device.LDComputerName);
  Set_TCPPort(Device.LDTCPPort);
  Set_IPAddress(Device.LDIPAddress);
  Set_UseIPAddress(Device.LDUseIPAddress);
  ConnectionType = Device.LDConnectionType;
  EscapeIP = Device.LDEscapeIP;
  EscapePort = Device.LDEscapePort;
  EscapeTimeout = Device.LDEscapeTimeout;
  SysAdminPassword = Device.LDSysAdminPassword;
  FConnectionParams->TLSCAPath = Device.LDTLSCAPath;
  Set_ProtocolType(Device.LDProtocolType);
}

// Lets exceptions out, so a caller that returns a result code must catch them, as ServerConnect
// does. FLock is held until Connect returns, and other threads that need it wait that long.
void TFiscalPrinter::DriverConnect() {
  GetLogger().Debug("DriverConnect");
  TCriticalSection::Guard guard(FLock);
  GetDriver()->Connect();
}

int32_t TFiscalPrinter::ServerConnect() {
  try {
    // Connecting comes after this, so that a new computer name is not left with the connection
    // made under the old one.
    if (FComputerNameChanged) GetDriver()->Disconnect();
    DriverConnect();
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::Connect2() {
  try {
    OpenPort();
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::Get_LD1CTax(int Index) {
  // The check must come before the cast, which would turn -1 into a huge index. Indexes 0 to 3
  // pass; InvalidProp must not return for the others.
  if (Index < 0 || Index > 3) InvalidProp("LD1CTax");
  return GetDevices().LD1CTax[static_cast<size_t>(Index)];
}

void TFiscalPrinter::Set_LD1CTax(int Index, int32_t Value) {
  if (Index < 0 || Index > 3) InvalidProp("LD1CTax");
  GetDevices().LD1CTax[static_cast<size_t>(Index)] = Value;
}

std::string TFiscalPrinter::Get_LD1CPayNames(int Index) {
  // There are three names, indexes 0 to 2, one fewer than the taxes.
  if (Index < 0 || Index > 2) InvalidProp("LD1CPayNames");
  return GetDevices().LD1CPayNames[static_cast<size_t>(Index)];
}

void TFiscalPrinter::Set_LD1CPayNames(int Index, const std::string& Value) {
  if (Index < 0 || Index > 2) InvalidProp("LD1CPayNames");
  GetDevices().LD1CPayNames[static_cast<size_t>(Index)] = Value;
}
