// The connection driver, connecting and disconnecting, the device identity
// read once per connection, the idle disconnect and the device search.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/FiscalPrinter.h"
#include "engine/PrinterDevice.h"
#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "foundation/VersionInfo.h"
#include "foundation/untUtil.h"
#include "link/DevicePorts.h"
#include "link/LocalDriver.h"
#include "link/PPPDriver.h"
#include "link/TCPDriver.h"
#include "link/TCPSocketDriver.h"

namespace {

// Milliseconds of the steady clock: the deadline a finishing stop gives a pass.
int64_t OFDSteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(int64_t Ms) {
  if (Ms <= 0) return;
  FlushLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

// Remote and PPP connections answer so until their drivers exist.
[[noreturn]] void RaiseNotSupportedConnection() {
  throw std::runtime_error("Не  поддерживается");
}

}  // namespace

IPrinterDriverPtr TFiscalPrinter::CreateDriver() {
  GetLogger().Debug(fmt::format("CreateDriver: {}", ConnectionType));
  FConnectionParams->UseTCP = false;
  IPrinterDriverPtr driver;
  switch (ConnectionType) {
    case 1:
      driver = std::make_shared<TTCPDriver>(*FConnectionParams);
      break;
    case 2:
      driver = std::make_shared<TDCOMDriver>(*FConnectionParams);
      break;
    case 3:
    case 4:
    case 5:
      RaiseNotSupportedConnection();
    case 6:
      FConnectionParams->UseTCP = true;
      driver = std::make_shared<TTCPSocketDriver>(*FConnectionParams);
      break;
    case 7:
      driver = std::make_shared<TPPPDriver>(*FConnectionParams);
      break;
    default:
      driver = std::make_shared<TLocalDriver>(*FConnectionParams);
      break;
  }
  FCurrentProtocolType = FConnectionParams->ProtocolType;
  return driver;
}

IPrinterDriverPtr TFiscalPrinter::GetDriver() {
  if (!FDriver) {
    FDriver = CreateDriver();
    if (!FLostReceipt.empty()) FDriver->KeepLostReceipt(std::exchange(FLostReceipt, {}));
  }
  return FDriver;
}

void TFiscalPrinter::DropDriver() {
  // The OFD thread reads both under the lock; HandleException comes here
  // after the caller's guard is gone. Waits for no other thread within.
  TCriticalSection::Guard guard(FLock);
  // A receipt lost with the port's lock stays refused by the next driver.
  if (FDriver) {
    std::string lost = FDriver->LostReceipt();
    if (!lost.empty()) FLostReceipt = std::move(lost);
  }
  FDriver.reset();
}

void TFiscalPrinter::OpenPort() {
  GetLogger().Debug("OpenPort");
  TCriticalSection::Guard guard(FLock);
  GetDriver()->OpenPort();
}

void TFiscalPrinter::ClosePort() {
  GetLogger().Debug("ClosePort");
  TCriticalSection::Guard guard(FLock);
  GetDriver()->ClosePort();
}

std::string TFiscalPrinter::GetServerVersion() {
  GetLogger().Debug("GetServerVersion");
  TCriticalSection::Guard guard(FLock);
  return GetDriver()->ServerVersion();
}

int32_t TFiscalPrinter::LockPort() {
  try {
    GetLogger().Debug("LockPort");
    TCriticalSection::Guard guard(FLock);
    GetDriver()->LockPort();
    // The same client as the pass that holds the port: kept after the pass.
    if (FOFDHoldsPort) FOFDCallerHoldsPort = true;
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::UnlockPort() {
  try {
    GetLogger().Debug("UnlockPort");
    TCriticalSection::Guard guard(FLock);
    // A pass holds the port until its ticket is written: it gives it back then.
    if (FOFDHoldsPort) {
      FOFDCallerHoldsPort = false;
      return ClearResult();
    }
    GetDriver()->UnlockPort();
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::AdminUnlockPort() {
  try {
    TCriticalSection::Guard guard(FLock);
    GetDriver()->AdminUnlockPort(Get_ComNumber());
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::AdminUnlockPorts() {
  try {
    TCriticalSection::Guard guard(FLock);
    GetDriver()->AdminUnlockPorts();
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::DoLockPortTimeout() {
  uint32_t start = GetTickCount();
  int32_t r = LockPort();
  bool timeUp = false;
  while (r == E_PORTLOCKED && !timeUp) {
    SleepMs(20);
    // The elapsed time, not start + LockTimeout: that sum wraps for a large
    // timeout (or near the tick count's own wrap) and would end the wait at once.
    timeUp = GetTickCount() - start > LockTimeout;
    r = LockPort();
  }
  return r;
}

void TFiscalPrinter::DrvOpenCheck() {
  GetLogger().Debug("DrvOpenCheck");
  if (ResultCode != 0) return;
  TCriticalSection::Guard guard(FLock);
  GetDriver()->OpenCheck(Get_ComNumber(), FPassword);
}

void TFiscalPrinter::DrvCloseCheck() {
  GetLogger().Debug("DrvCloseCheck");
  if (ResultCode != 0) return;
  TCriticalSection::Guard guard(FLock);
  GetDriver()->CloseCheck(Get_ComNumber());
}

std::string TFiscalPrinter::GetPortNames() {
  try {
    std::string names = GetDriver()->GetPortNames();
    ClearResult();
    return names;
  } catch (...) {
    HandleException(std::current_exception());
    return {};
  }
}

int32_t TFiscalPrinter::DoConnect() {
  int32_t r = GetDeviceMetrics();
  if (r == 0) r = GetECRStatus();
  if (r < 0) {
    try {
      ClosePort();
    } catch (...) {
    }
  }
  StoreFlag(FConnected, r == 0);
  if (LoadFlag(FConnected)) {
    GetLogger().Debug("Connected");
    if (PluginsEnabled) {
      auto saved = std::make_unique<TDriverState>();
      saved->Assign(*this);
      // Goes back with SerialNumber: the plugins' reads leave the register's
      // number in another form, which would then name a database.
      const std::string registerSerial = FRegisterSerialNumber;
      GetLogger().Debug("Plugins.connect.begin");
      // The state is put back under the lock: the OFD exchange thread,
      // started by the identity reads, reads it under the lock too.
      auto restore = [&] {
        TCriticalSection::Guard guard(FLock);
        Assign(*saved);
        FRegisterSerialNumber = registerSerial;
      };
      try {
        GetPlugins().Connect();
      } catch (...) {
        restore();
        GetLogger().Debug("Plugins.connect.end");
        throw;
      }
      restore();
      GetLogger().Debug("Plugins.connect.end");
    }
  }
  return r;
}

int32_t TFiscalPrinter::Connect() {
  try {
    ClearResult();
    if (LoadFlag(FConnected)) return 0;
    Disconnect();
    return DoConnect();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::WaitConnection() {
  uint32_t start = GetTickCount();
  int32_t r = 0;
  do {
    Disconnect();
    r = Connect();
  } while (r == E_NOHARDWARE && GetTickCount() - start < ConnectionTimeout);
  return r;
}

void TFiscalPrinter::ForgetConnection() {
  ECRInput.clear();
  ECROutput.clear();
  FSummFactor = 0;
  QuantityFactor = 0;
  FPrintStringWidth = 0;
  FDefaultFont = 0;
  FECRFlagsValid = false;
  FDeviceContext.Loaded = false;
  FCashControlINN.clear();
  FCachedFieldStruct.clear();
}

void TFiscalPrinter::SleepOnDisconnect(bool ModelType2) {
  if (ModelType2) SleepMs(DelayOnDisconnect);
}

int32_t TFiscalPrinter::Disconnect() {
  try {
    GetLogger().Debug("Disconnect");
    bool type2 = FDeviceContext.Loaded && IsModelType2(FDeviceContext.ModelId);
    // Asked before the link is marked down: a pass whose message is out
    // takes that for the finishing stop, not for a lost link.
    OFDAskFinish();
    StoreFlag(FConnected, false);
    ServerDisconnect();
    // The ticket written meanwhile marked the link up again.
    StoreFlag(FConnected, false);
    ForgetConnection();
    SleepOnDisconnect(type2);
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::ServerDisconnect() {
  GetLogger().Debug("ServerDisconnect");
  // The driver stays until the pass has written its ticket.
  OFDStopPoll(true);
  DropDriver();
  return ClearResult();
}

TDeviceContext TFiscalPrinter::GetDevicecontext() {
  if (FDeviceContext.Loaded) return FDeviceContext;
  int32_t savedPassword = FPassword;
  int32_t savedENQCount = Get_MaxENQCount();
  Set_MaxENQCount(1);
  struct TRestore {
    TFiscalPrinter& P;
    int32_t Password;
    int32_t ENQCount;
    ~TRestore() {
      P.FPassword = Password;
      P.Set_MaxENQCount(ENQCount);
    }
  } restore{*this, savedPassword, savedENQCount};

  GetLogger().Debug("GetDeviceContext");
  FPrinterDevice->SetSysAdminPassword(SysAdminPassword);
  // A device error leaves that part of the identity empty and the command
  // goes on; a driver error (no link) ends the command.
  auto guarded = [](auto&& Read) {
    try {
      Read();
    } catch (const EDriverError& e) {
      if (e.ErrorCode < 0) throw;
    }
  };
  TModelParamsRec params{};
  guarded([&] { FPrinterDevice->ReadModelParams(params); });
  FDeviceContext.ModelParams = params;

  FDeviceContext.ModelId = 0;
  FDeviceContext.ModelName.clear();
  guarded([&] {
    FPrinterDevice->ReadDeviceMetrics(FDeviceContext.ModelId, FDeviceContext.ModelName,
                                      FDeviceContext.ProtocolMajorVersion,
                                      FDeviceContext.ProtocolMinorVersion);
  });
  FPrinterModel->ModelID = FDeviceContext.ModelId;
  FPrinterModel->Name = FDeviceContext.ModelName;
  SetModelParams(params);

  FDeviceContext.Serial.clear();
  guarded([&] {
    FDeviceContext.Serial = FPrinterDevice->ReadTableStr(params.FSTableNumber, 1, 1);
    while (!FDeviceContext.Serial.empty() && FDeviceContext.Serial.back() == ' ')
      FDeviceContext.Serial.pop_back();
  });
  FDeviceContext.Loaded = true;

  std::string line(60, '-');
  GetLogger().Debug(line);
  GetLogger().Debug("Mirelda: Ostvel v" + ModuleVersion().ToString() + " " + BitVersionStr());
  GetLogger().Debug(
      fmt::format("Модель  : {}, {} ", FDeviceContext.ModelId, FDeviceContext.ModelName));
  GetLogger().Debug(fmt::format("SN      : {} ", FDeviceContext.Serial));
  GetLogger().Debug(fmt::format("Protocol: {}.{} ", FDeviceContext.ProtocolMajorVersion,
                                FDeviceContext.ProtocolMinorVersion));
  if (params.CapVazuRovo) GetLogger().Debug("VazuRovo: True");
  GetLogger().Debug(line);
  return FDeviceContext;
}

void TFiscalPrinter::SetModelParams(const TModelParamsRec& Rec) {
  TPrinterModel& m = *FPrinterModel;
  // Each record field goes to the model parameter of the same name; the
  // record's fields the model keeps no parameter for stay in the record.
  m.SetCapJrnSensor(Rec.CapJrnSensor);
  m.SetCapRecSensor(Rec.CapRecSensor);
  m.SetCapJrnOpticalSensor(Rec.CapJrnOpticalSensor);
  m.SetCapRecOpticalSensor(Rec.CapRecOpticalSensor);
  m.SetCapCoverSensor(Rec.CapCoverSensor);
  m.SetCapJrnLeverSensor(Rec.CapJrnLeverSensor);
  m.SetCapRecLeverSensor(Rec.CapRecLeverSensor);
  m.SetCapSlpDocumentHiSensor(Rec.CapSlpDocumentHiSensor);
  m.SetCapSlpDocumentLoSensor(Rec.CapSlpDocumentLoSensor);
  m.SetCapPresenter(Rec.CapPresenter);
  m.SetCapPresenterCommands(Rec.CapPresenterCommands);
  m.SetCapEKLZOverflowSensor(Rec.CapEKLZOverflowSensor);
  m.SetCapCashDrawerAsPresenter(Rec.CapCashDrawerAsPresenter);
  m.SetCapCashDrawerSensor(Rec.CapCashDrawerSensor);
  m.SetCapPrsPaperInSensor(Rec.CapPrsPaperInSensor);
  m.SetCapPrsPaperOutSensor(Rec.CapPrsPaperOutSensor);
  m.SetCapBillAcceptor(Rec.CapBillAcceptor);
  m.SetCapTaxKeyboard(Rec.CapTaxKeyboard);
  m.SetCapJournal(Rec.CapJournal);
  m.SetCapSlip(Rec.CapSlip);
  m.SetCapNonfiscalDocument(Rec.CapNonfiscalDocument);
  m.SetCapVazuRovo(Rec.CapVazuRovo);
  m.SetCapInnLeadingZeros(Rec.CapInnLeadingZeros);
  m.SetCapRnmLeadingZeros(Rec.CapRnmLeadingZeros);
  m.SetSwapLineBytes(Rec.SwapLineBytes);
  m.SetCapTaxPasswordLock(Rec.CapTaxPasswordLock);
  m.SetCapAltProtocol(Rec.CapAltProtocol);
  m.SetCapWrapNonFiscalString(Rec.CapWrapNonFiscalString);
  m.SetCapWrapWithFontNonFiscapString(Rec.CapWrapWithFontNonFiscapString);
  m.SetCapWrapFiscalString(Rec.CapWrapFiscalString);
  m.SetCapWrapWithFontFiscalString(Rec.CapWrapWithFontFiscalString);
  m.SetCapChiefCashier(Rec.CapChiefCashier);
  m.SetCapLastPrintResult(Rec.CapLastPrintResult);
  m.SetCapLoadBlockGraphics(Rec.CapLoadBlockGraphics);
  m.SetCapErrorDescription(Rec.CapErrorDescription);
  m.SetCapPrintFlagsGraphics(Rec.CapPrintFlagsGraphics);
  m.SetCapSKNO(Rec.CapSKNO);
  m.SetCapMFP(Rec.CapMFP);
  m.SetCapEJ5(Rec.CapEJ5);
  m.SetCapDrawScale(Rec.CapDrawScale);
  m.SetCapGraphics512(Rec.CapGraphics512);
  m.SetCapFN(Rec.CapFN);
  m.SetCapEoD(Rec.CapEoD);
  m.SetCapAuthorization(Rec.CapAuthorization);
  m.SetFont1Width(Rec.Font1Width);
  m.SetFont2Width(Rec.Font2Width);
  m.SetFirstDrawLine(Rec.FirstDrawLine);
  m.SetInnDigitCount(Rec.InnDigitCount);
  m.SetRnmDigitCount(Rec.RnmDigitCount);
  m.SetLongRnmDigitCount(Rec.LongRnmDigitCount);
  m.SetLongSerialDigitCount(Rec.LongSerialDigitCount);
  m.SetDefaultTaxPassword(static_cast<int>(Rec.DefaultTaxPassword));
  m.SetDefaultSysPassword(static_cast<int>(Rec.DefaultSysPassword));
  m.SetTaxCalcField(Rec.TaxCalcField);
  m.SetMaxCmdLength(Rec.MaxCmdLength);
  m.SetMaxLineWidth(Rec.MaxLineWidth);
  m.SetMaxLineWidth512(Rec.MaxLineWidth512);
  m.SetMaxLineCount512(Rec.MaxLineCount512);
  m.SetFSTableNumber(Rec.FSTableNumber);
  m.SetOFDTableNumber(Rec.OFDTableNumber);
  StoreFlag(FEODEnabled, Rec.CapEoD);
}

TPrinterModel& TFiscalPrinter::GetPrinterModel() {
  GetDevicecontext();
  return *FPrinterModel;
}

void TFiscalPrinter::OnDisconnectTimer() {
  try {
    if (FDisconnectTimerLastCommandTime == 0 || !DisconnectOnIdle) return;
    bool disconnected = false;
    bool type2 = false;
    {
      // Only the check and the port close run under the lock; waiting for
      // the OFD exchange thread and the pause after a disconnect come after.
      TCriticalSection::Guard guard(FLock);
      uint32_t stamp = FDisconnectTimerLastCommandTime;
      if (stamp == 0) return;
      uint32_t now = GetTickCount();
      uint32_t diff = now >= stamp ? now - stamp : stamp - now;
      if (diff > static_cast<uint32_t>(DisconnectOnIdleTimeout)) {
        FDisconnectTimer->SetEnabled(false);
        FDisconnectTimerLastCommandTime = 0;
        GetLogger().Debug("On Disconnect Timer event");
        GetLogger().Debug("Disconnect");
        type2 = FDeviceContext.Loaded && IsModelType2(FDeviceContext.ModelId);
        StoreFlag(FConnected, false);
        GetLogger().Debug("ServerDisconnect");
        // The exchange thread checks the flag after taking the lock, so it
        // does not touch the port again once this block has dropped it.
        FOFDStopFlag = true;
        DropDriver();
        ForgetConnection();
        ClearResult();
        disconnected = true;
      }
    }
    if (disconnected) {
      OFDStopPoll();
      SleepOnDisconnect(type2);
    }
  } catch (...) {
  }
}

int32_t TFiscalPrinter::FindDevice() {
  int32_t savedTimeout = Get_Timeout();
  int32_t savedBaudRate = FConnectionParams->BaudRate;
  int32_t savedComNumber = Get_ComNumber();
  try {
    ClosePort();
  } catch (...) {
  }
  Disconnect();
  int32_t r = ClearResult();
  TDevicePortList ports;
  std::vector<std::string> skipped;
  // Only the ports somebody mapped: a search never writes to other devices.
  TDevicePorts::GetSearchPorts(ports, &skipped);
  static constexpr int32_t kBaudOrder[] = {6, 1, 3, 2, 4, 5, 7, 8, 9, 0};
  for (const auto& port : ports) {
    Set_ComNumber(port.Number);
    for (int32_t code : kBaudOrder) {
      Set_Timeout(200);
      Set_BaudRate(code);
      r = GetDeviceMetrics();
      int32_t rc = ResultCode;
      std::string text = ResultCodeDescription;
      Disconnect();
      ResultCode = rc;
      ResultCodeDescription = text;
      if (r == 0) {
        Set_Timeout(savedTimeout);
        SaveParams(true);
        return 0;
      }
    }
  }
  Set_Timeout(savedTimeout);
  Set_BaudRate(savedBaudRate);
  Set_ComNumber(savedComNumber);
  // A search that probed nothing found nothing: the caller learns why.
  if (ports.empty() || !skipped.empty()) {
    if (ports.empty()) {
      r = E_NOHARDWARE;
      ResultCode = r;
      ResultCodeDescription = GetRes(SNoHardware);
    }
    std::vector<std::string> reasons = std::move(skipped);
    if (ports.empty() && reasons.empty())
      reasons.push_back(GetRes("не назначено ни одного COM-порта для поиска"));
    ResultCodeDescription += ": " + fmt::format("{}", fmt::join(reasons, "; "));
  }
  return r;
}

int32_t TFiscalPrinter::CheckConnection() {
  int32_t r = 0;
  if (CheckFMConnection) r = GetShortECRStatus();
  if (!CheckFMConnection && !CheckEJConnection) r = GetDeviceMetrics();
  if (r == 0 && CheckEJConnection) {
    // The decoder of the EKLZ report keeps its fields while the check runs.
    FCheckEJConnStatus = true;
    try {
      r = GetEKLZCode1Status();
    } catch (...) {
      FCheckEJConnStatus = false;
      throw;
    }
    FCheckEJConnStatus = false;
  }
  return r;
}

int32_t TFiscalPrinter::ChangeProtocol() {
  int32_t wanted = Get_ProtocolType();
  FConnectionParams->ProtocolType = FCurrentProtocolType;
  int32_t savedTimeout = Get_Timeout();
  int32_t savedTCPPort = Get_TCPPort();
  int32_t r = GetECRStatus();
  if (r == 0) r = GetExchangeParam();
  if (r == 0) r = SetExchangeParam();
  if (r == 0) {
    Set_ProtocolType(wanted);
    r = Disconnect();
  }
  bool ok = r == 0;
  Set_Timeout(savedTimeout);
  Set_TCPPort(savedTCPPort);
  if (ok) r = GetDeviceMetrics();
  return r;
}

int32_t TFiscalPrinter::PlainTransferEnable() {
  FECode = 5;
  return Send(std::string("\xFE\x05", 2));
}

int32_t TFiscalPrinter::PlainTransferDisable() {
  FECode = 6;
  return Send(std::string("\xFE\x06", 2));
}

// --- Connection properties ---

int32_t TFiscalPrinter::Get_Timeout() const {
  return FConnectionParams->Timeout;
}
void TFiscalPrinter::Set_Timeout(int32_t Value) {
  FConnectionParams->Timeout = Value;
}
bool TFiscalPrinter::Get_ReconnectPort() const {
  return FConnectionParams->ReconnectPort;
}
void TFiscalPrinter::Set_ReconnectPort(bool Value) {
  FConnectionParams->ReconnectPort = Value;
}
bool TFiscalPrinter::Get_AdjustRITimeout() const {
  return FConnectionParams->AdjustRITimeout;
}
void TFiscalPrinter::Set_AdjustRITimeout(bool Value) {
  FConnectionParams->AdjustRITimeout = Value;
}
bool TFiscalPrinter::Get_DoNotSendENQ() const {
  return FConnectionParams->DoNotSendENQ;
}
void TFiscalPrinter::Set_DoNotSendENQ(bool Value) {
  FConnectionParams->DoNotSendENQ = Value;
}
int32_t TFiscalPrinter::Get_MaxCmdCount() const {
  return FConnectionParams->MaxCmdCount;
}
void TFiscalPrinter::Set_MaxCmdCount(int32_t Value) {
  if (Value > 0) FConnectionParams->MaxCmdCount = Value;
}
int32_t TFiscalPrinter::Get_MaxAnsCount() const {
  return FConnectionParams->MaxAnsCount;
}
void TFiscalPrinter::Set_MaxAnsCount(int32_t Value) {
  FConnectionParams->MaxAnsCount = Value > 0 ? Value : 1;
}
int32_t TFiscalPrinter::Get_MaxENQCount() const {
  return FConnectionParams->MaxENQCount;
}
void TFiscalPrinter::Set_MaxENQCount(int32_t Value) {
  FConnectionParams->MaxENQCount = Value;
}
int32_t TFiscalPrinter::Get_NakCount() const {
  return FConnectionParams->NakCount;
}
void TFiscalPrinter::Set_NakCount(int32_t Value) {
  FConnectionParams->NakCount = Value;
}
int32_t TFiscalPrinter::Get_ProtocolType() const {
  return FConnectionParams->ProtocolType;
}
void TFiscalPrinter::Set_ProtocolType(int32_t Value) {
  if (Value == FConnectionParams->ProtocolType) return;
  if (Value != 0 && Value != 1) InvalidProp("ProtocolType");
  FConnectionParams->ProtocolType = Value;
}
int32_t TFiscalPrinter::Get_BaudRate() const {
  if (FConnectionParams->BaudRate < 0 || FConnectionParams->BaudRate > 9) InvalidProp("BaudRate");
  return FConnectionParams->BaudRate;
}
void TFiscalPrinter::Set_BaudRate(int32_t Value) {
  FConnectionParams->BaudRate = Value;
}
int32_t TFiscalPrinter::Get_ComNumber() const {
  return FConnectionParams->ComNumber;
}
void TFiscalPrinter::Set_ComNumber(int32_t Value) {
  FConnectionParams->ComNumber = Value;
}
std::string TFiscalPrinter::Get_ComputerName() const {
  return FConnectionParams->ComputerName;
}
void TFiscalPrinter::Set_ComputerName(const std::string& Value) {
  // A new server computer: the next server connection renews the driver.
  if (Value == FConnectionParams->ComputerName) return;
  FConnectionParams->ComputerName = Value;
  FComputerNameChanged = true;
}
int32_t TFiscalPrinter::Get_TCPPort() const {
  return FConnectionParams->TCPPort;
}
void TFiscalPrinter::Set_TCPPort(int32_t Value) {
  FConnectionParams->TCPPort = Value;
}
std::string TFiscalPrinter::Get_IPAddress() const {
  return FConnectionParams->IPAddress;
}
void TFiscalPrinter::Set_IPAddress(const std::string& Value) {
  FConnectionParams->IPAddress = Value;
}
bool TFiscalPrinter::Get_UseIPAddress() const {
  return FConnectionParams->UseIPAddress;
}
void TFiscalPrinter::Set_UseIPAddress(bool Value) {
  FConnectionParams->UseIPAddress = Value;
}
int32_t TFiscalPrinter::Get_BufferingType() const {
  return FConnectionParams->BufferingType;
}
void TFiscalPrinter::Set_BufferingType(int32_t Value) {
  FConnectionParams->BufferingType = Value;
}
int32_t TFiscalPrinter::Get_TCPConnectionTimeout() const {
  return FConnectionParams->TCPConnectionTimeout;
}
void TFiscalPrinter::Set_TCPConnectionTimeout(int32_t Value) {
  FConnectionParams->TCPConnectionTimeout = Value;
}
int32_t TFiscalPrinter::Get_SyncTimeout() const {
  return FConnectionParams->SyncTimeout;
}
void TFiscalPrinter::Set_SyncTimeout(int32_t Value) {
  FConnectionParams->SyncTimeout = Value;
}
int32_t TFiscalPrinter::Get_PlainTransferMode() const {
  return FConnectionParams->PlainTransferMode;
}
void TFiscalPrinter::Set_PlainTransferMode(int32_t Value) {
  FConnectionParams->PlainTransferMode = Value;
}
int32_t TFiscalPrinter::Get_TLSMode() const {
  return FConnectionParams->TLSMode;
}
void TFiscalPrinter::Set_TLSMode(int32_t Value) {
  FConnectionParams->TLSMode = Value;
}
int32_t TFiscalPrinter::Get_CommandRetryCount() const {
  return FCommandRetryCount;
}
void TFiscalPrinter::Set_CommandRetryCount(int32_t Value) {
  FCommandRetryCount = Value;
  FConnectionParams->CommandRetryCount = Value;
}

// --- Background OFD exchange ---

bool TFiscalPrinter::OFDNeedCancel() {
  bool wanted = (LoadFlag(FEODEnabled) && LoadFlag(AutoOFDExchange)) || LoadFlag(OFDEnabled) != 0;
  return !wanted || LoadFlag(OFDExchangeSuspended) || FOFDStopFlag || FOFDFinishFlag ||
         !LoadFlag(FConnected) || !FOFDThreadProc;
}

bool TFiscalPrinter::OFDTicketCancel() {
  bool wanted = (LoadFlag(FEODEnabled) && LoadFlag(AutoOFDExchange)) || LoadFlag(OFDEnabled) != 0;
  if (!wanted || LoadFlag(OFDExchangeSuspended) || FOFDStopFlag || !FOFDThreadProc) return true;
  // A finishing stop marks the link down while it waits for this ticket.
  if (!FOFDFinishFlag) return !LoadFlag(FConnected);
  return OFDSteadyMs() > FOFDFinishDeadline;
}

void TFiscalPrinter::OFDAskFinish() {
  if (!FOFDStarted || FOFDFinishFlag) return;
  // The answer time-out is the caller's setting, read on the caller's thread.
  const int64_t wait =
      std::max<int64_t>(0, std::min<int64_t>(OFDReadTimeout, kOFDTicketWaitOnStop));
  FOFDFinishDeadline = OFDSteadyMs() + wait;
  FOFDFinishFlag = true;
}

void TFiscalPrinter::OFDStartPoll() {
  std::lock_guard<std::mutex> guard(FOFDLock);
  if (FOFDStarted) return;
  // No thread runs: a stop asked for while none ran (the idle disconnect
  // raises the flag whether or not one does) must not keep the next away.
  FOFDStopFlag = false;
  FOFDFinishFlag = false;
  if (OFDNeedCancel()) return;
  GetLogger().Debug("OFDStartPoll");
  FOFDStarted = true;
  // A thread that ended by itself is released here; it has left its loop.
  FOFDThread.reset();
  FOFDThread = std::make_unique<TNotifyThread>(FOFDThreadProc);
  FOFDThread->Start();
}

void TFiscalPrinter::OFDStopPoll(bool FinishPass) {
  if (!FOFDStarted) {
    FOFDFinishFlag = false;
    return;
  }
  // The thread takes the engine's lock for its FN reads and writes, and it
  // cannot wait for itself: there only the flag is raised, and the thread
  // ends on its own at its next look, its pass cancelled.
  if (FLock.HeldByCurrentThread() || FOFDThreadId.load() == std::this_thread::get_id()) {
    FOFDStopFlag = true;
    return;
  }
  std::lock_guard<std::mutex> guard(FOFDLock);
  if (!FOFDStarted) {
    FOFDFinishFlag = false;
    return;
  }
  GetLogger().Debug("OFDStopPoll");
  if (FinishPass)
    OFDAskFinish();
  else
    FOFDStopFlag = true;
  if (FOFDThread) {
    FOFDThread->Terminate();
    FOFDThread->WaitFor();
    FOFDThread.reset();
  }
  FOFDFinishFlag = false;
  FOFDStarted = false;
}

void TFiscalPrinter::ChangeConnected(bool AConnected) {
  StoreFlag(FConnected, AConnected);
}
