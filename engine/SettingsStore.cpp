// Settings of the engine kept in the registry under the product key.

#include <charconv>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/FiscalPrinter.h"
#include "firmware/cipher/AESUtils.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/Translation.h"
#include "foundation/VersionInfo.h"
#include "link/XmlDriverParams.h"
#include "platform/registry/Registry.h"

namespace {

// The root the settings-storage type chooses.
HKEY SettingsRoot() {
  return GetRegRootKey(GetStorageType());
}

std::string ParamKey() {
  return std::string(TFiscalPrinter::kProductKey) + "\\Param";
}

// Holds the cross-process settings mutex for a scope.
class TGlobalLockGuard {
 public:
  explicit TGlobalLockGuard(TFiscalPrinter& P) : FPrinter(P) { FPrinter.GlobalLock(); }
  ~TGlobalLockGuard() { FPrinter.GlobalUnlock(); }
  TGlobalLockGuard(const TGlobalLockGuard&) = delete;
  TGlobalLockGuard& operator=(const TGlobalLockGuard&) = delete;

 private:
  TFiscalPrinter& FPrinter;
};

// Reads one value of the open key only when it exists.
class TValueReader {
 public:
  explicit TValueReader(TRegistry& Reg) : FReg(Reg) {}
  template <typename F>
  void Int(const char* Name, F Set) {
    if (FReg.ValueExists(Name)) Set(FReg.ReadInteger(Name));
  }
  template <typename F>
  void Bool(const char* Name, F Set) {
    if (FReg.ValueExists(Name)) Set(FReg.ReadBool(Name));
  }
  template <typename F>
  void Str(const char* Name, F Set) {
    if (FReg.ValueExists(Name)) {
      if (FReg.GetDataType(Name) != rdString && FReg.GetDataType(Name) != rdExpandString)
        throw ERegistryException(std::string("Invalid data type for '") + Name + "'");
      Set(FReg.ReadString(Name));
    }
  }
  // A stored password: a value that does not decrypt is logged and skipped so
  // that the values after it still load.
  template <typename F>
  void Protected(const char* Name, F Set) {
    if (!FReg.ValueExists(Name)) return;
    std::string stored = ReadText(Name);
    std::string plain;
    try {
      plain = DecryptPass(stored);
    } catch (const std::exception& E) {
      Logger()->Error(std::string("Ошибка чтения параметров: ") + Name + ": " + E.what());
      return;
    }
    Set(plain);
  }
  std::string ReadText(const char* Name) {
    if (FReg.GetDataType(Name) != rdString && FReg.GetDataType(Name) != rdExpandString)
      throw ERegistryException(std::string("Invalid data type for '") + Name + "'");
    return FReg.ReadString(Name);
  }
  TRegistry& Reg() { return FReg; }

 private:
  TRegistry& FReg;
};

// Splits at the last backslash; both parts are empty without one.
void SplitRegPath(const std::string& Path, std::string& Key, std::string& Name) {
  size_t pos = Path.rfind('\\');
  if (pos == std::string::npos) {
    Key.clear();
    Name.clear();
    return;
  }
  Key = Path.substr(0, pos);
  Name = Path.substr(pos + 1);
}

// A caller's key path stays below the product key: no empty, "." or ".."
// component and no leading separator.
bool SafeKeyPath(const std::string& Key) {
  if (Key.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t end = Key.find('\\', start);
    std::string part = Key.substr(start, end == std::string::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

}  // namespace

void TFiscalPrinter::SetDefStoredParams() {
  SbpAuthorize.Login.clear();
  SbpAuthorize.Password.clear();
  SbpAuthorize.INN.clear();
  CurrentDeviceIndex = 0;
  FConnectionParams->TLSCAPath = TConnectionParams().TLSCAPath;
}

void TFiscalPrinter::GlobalLock() {
  GetMutex().Lock(INFINITE);
}

void TFiscalPrinter::GlobalUnlock() {
  GetMutex().Unlock();
}

std::string TFiscalPrinter::Get_ComLogFile() {
  return Logger()->GetFileName();
}

void TFiscalPrinter::Set_ComLogFile(const std::string& Value) {
  Logger()->SetFileName(Value);
}

int32_t TFiscalPrinter::LoadParams(bool ALoadDevices) {
  if (TestMode) return ClearResult();
  try {
    {
      TGlobalLockGuard guard(*this);
      LoadDrvParams();
      if (ALoadDevices) LoadDevices();
      WriteLogStart();
      FTranslation->Load();
    }
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::ReadParams() {
  try {
    {
      TGlobalLockGuard guard(*this);
      LoadDrvParams();
      LoadDevices();
    }
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::SaveParams(bool ASaveDevices) {
  try {
    {
      TGlobalLockGuard guard(*this);
      {
        // Settings and devices land together: a process killed meanwhile
        // leaves the old set or the new one.
        std::optional<TRegistryTransaction> transaction;
        auto logged = [&](const std::function<void()>& step) {
          try {
            step();
          } catch (const std::exception& E) {
            Logger()->Error(std::string("Ошибка записи параметров: ") + E.what());
            throw;
          }
        };
        logged([&] { transaction.emplace(SettingsRoot()); });
        SaveDrvParams();
        if (ASaveDevices) SaveDevices();
        logged([&] { transaction->Commit(); });
      }
      WriteLogParameters();
      GetPlugins().SaveParams();
    }
    FTranslation->Save();
    return ClearResult();
  } catch (const ERegistryException& E) {
    // The store refused the write (a read-only file, a full disk): said so,
    // with the store's own reason after it.
    return HandleException(std::make_exception_ptr(
        EDriverError(E_UNKNOWN, GetRes("Ошибка записи параметров") + ": " + E.what())));
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

void TFiscalPrinter::LoadDevices() {
  try {
    GetDevices().Load(GetStorageType());
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка чтения устройств из реестра: ") + E.what());
  }
}

void TFiscalPrinter::SaveDevices() {
  try {
    GetDevices().Save(GetStorageType());
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка записи устройств в реестр: ") + E.what());
    throw;
  }
}

void TFiscalPrinter::LoadDrvParams() {
  try {
    SetDefParams();
    SetDefStoredParams();
    TRegistry reg(SettingsRoot());
    if (reg.OpenKeyReadOnly(ParamKey())) LoadRegParams(reg);
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка чтения параметров: ") + E.what());
  }
  try {
    if (ICashControl* link = CashControlIfAvailable()) link->LoadParams();
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка чтения параметров: ") + E.what());
  }
}

void TFiscalPrinter::SaveDrvParams() {
  try {
    TRegistry reg(SettingsRoot());
    if (!reg.OpenKey(ParamKey(), true))
      throw ERegistryException("Failed to create key " + ParamKey());
    SaveRegParams(reg);
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка записи параметров: ") + E.what());
    throw;
  }
  try {
    if (ICashControl* link = CashControlIfAvailable()) link->SaveParams();
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка записи параметров: ") + E.what());
  }
}

void TFiscalPrinter::LoadRegParams(TRegistry& Reg) {
  TValueReader r(Reg);
  TLogFile* log = Logger();
  r.Str("ComLogFile", [&](const std::string& v) { log->SetFileName(v); });
  r.Bool("LogOn", [&](bool v) { log->SetEnabled(v); });
  r.Int("BaudRate", [&](int32_t v) { Set_BaudRate(v); });
  r.Int("ComNumber", [&](int32_t v) { Set_ComNumber(v); });
  r.Int("ProtocolType", [&](int32_t v) { Set_ProtocolType(v); });
  r.Int("Timeout", [&](int32_t v) { Set_Timeout(v); });
  r.Int("PlainTransferMode", [&](int32_t v) { Set_PlainTransferMode(v); });
  r.Int("TLSMode", [&](int32_t v) { Set_TLSMode(v); });
  r.Str("TLSCAPath", [&](const std::string& v) { FConnectionParams->TLSCAPath = v; });
  r.Int("ConnectionTimeout", [&](int32_t v) { ConnectionTimeout = static_cast<uint32_t>(v); });
  r.Int("TCPConnectionTimeout", [&](int32_t v) { Set_TCPConnectionTimeout(v); });
  r.Int("SyncTimeout", [&](int32_t v) { Set_SyncTimeout(v); });
  r.Str("ComputerName", [&](const std::string& v) { Set_ComputerName(v); });
  r.Int("CurrentDevice", [&](int32_t v) { CurrentDeviceIndex = v; });
  r.Int("LockTimeout", [&](int32_t v) { LockTimeout = static_cast<uint32_t>(v); });
  r.Int("TCPPort", [&](int32_t v) { Set_TCPPort(v); });
  r.Str("IPAddress", [&](const std::string& v) { Set_IPAddress(v); });
  r.Bool("UseIPAddress", [&](bool v) { Set_UseIPAddress(v); });
  r.Int("ConnectionType", [&](int32_t v) { ConnectionType = v; });
  r.Str("EscapeIP", [&](const std::string& v) { EscapeIP = v; });
  r.Int("EscapePort", [&](int32_t v) { EscapePort = v; });
  r.Int("EscapeTimeout", [&](int32_t v) { EscapeTimeout = v; });
  if (Reg.ValueExists("SysAdminPassword")) {
    if (Reg.GetDataType("SysAdminPassword") == rdInteger) {
      SysAdminPassword = Reg.ReadInteger("SysAdminPassword");
    } else {
      r.Protected("SysAdminPassword", [&](const std::string& v) {
        try {
          SysAdminPassword = std::stoi(v);
        } catch (const std::exception&) {
          log->Error("Ошибка чтения параметров: SysAdminPassword");
        }
      });
    }
  }
  r.Int("CardPayType", [&](int32_t v) { CardPayType = v; });
  r.Bool("CardPayEnabled", [&](bool v) { CardPayEnabled = v; });
  r.Bool("LogCommands", [&](bool v) { Set_LogCommands(v); });
  r.Bool("LogMethods", [&](bool v) { Set_LogMethods(v); });
  r.Bool("SaleError", [&](bool v) { SaleError = v; });
  r.Bool("MobilePayEnabled", [&](bool v) { MobilePayEnabled = v; });
  r.Int("PayDepartment", [&](int32_t v) { PayDepartment = v; });
  r.Int("ParamsPageIndex", [&](int32_t v) { ParamsPageIndex = v; });
  r.Int("RealPayDepartment", [&](int32_t v) { RealPayDepartment = v; });
  r.Int("WaitForPrintingDelay", [&](int32_t v) { WaitForPrintingDelay = v; });
  r.Int("BufferingType", [&](int32_t v) { Set_BufferingType(v); });
  r.Int("CommandRetryCount", [&](int32_t v) { Set_CommandRetryCount(v); });
  r.Bool("FeedAfterCut", [&](bool v) { FeedAfterCut = v; });
  r.Bool("FeedBeforeCut", [&](bool v) { FeedBeforeCut = v; });
  r.Int("FeedLineCount", [&](int32_t v) { FeedLineCount = v; });
  r.Int("FeedLineCountBeforeCut", [&](int32_t v) { FeedLineCountBeforeCut = v; });
  r.Int("StatusCommand", [&](int32_t v) { StatusCommand = v; });
  r.Int("MaxAnsCount", [&](int32_t v) { Set_MaxAnsCount(v); });
  r.Int("LogMaxFileSize", [&](int32_t v) { log->SetMaxFileSize(v); });
  r.Int("LogMaxFileCount", [&](int32_t v) { log->SetMaxFileCount(v); });
  r.Int("CodePage", [&](int32_t v) { CodePage = v; });
  r.Bool("PrintJournalBeforeZReport", [&](bool v) { PrintJournalBeforeZReport = v; });
  r.Bool("TranslationEnabled", [&](bool v) { TranslationEnabled = v; });
  r.Int("ModelIndex", [&](int32_t v) { ModelIndex = v; });
  r.Bool("AdjustRITimeout", [&](bool v) { Set_AdjustRITimeout(v); });
  r.Bool("ReconnectPort", [&](bool v) { Set_ReconnectPort(v); });
  r.Bool("DoNotSendENQ", [&](bool v) { Set_DoNotSendENQ(v); });
  r.Int("MaxENQCount", [&](int32_t v) { Set_MaxENQCount(v); });
  r.Int("SwapBytesMode", [&](int32_t v) { SwapBytesMode = v; });
  r.Bool("AutoSensorValues", [&](bool v) { AutoSensorValues = v; });
  r.Bool("AutoStartSearch", [&](bool v) { AutoStartSearch = v; });
  r.Int("SearchTimeout", [&](int32_t v) { SearchTimeout = v; });
  r.Int("MaxCmdCount", [&](int32_t v) { Set_MaxCmdCount(v); });
  r.Bool("RequestErrorDescription", [&](bool v) { RequestErrorDescription = v; });
  r.Bool("OFDEnabled", [&](bool v) { OFDEnabled = v ? VARIANT_TRUE : VARIANT_FALSE; });
  r.Bool("AutoOFDExchange", [&](bool v) { AutoOFDExchange = v; });
  r.Int("OFDPollPeriod", [&](int32_t v) { OFDPollPeriod = v; });
  r.Int("OFDPort", [&](int32_t v) { OFDPort = v; });
  r.Str("OFDServer", [&](const std::string& v) { OFDServer = v; });
  r.Bool("AutoOpenSession", [&](bool v) { AutoOpenSession = v; });
  r.Bool("ICSEnabled", [&](bool v) { FICSEnabled = v; });
  r.Int("ICSPollPeriod", [&](int32_t v) { FICSPollPeriod = v; });
  r.Int("OFDReadTimeout", [&](int32_t v) { OFDReadTimeout = v; });
  r.Int("DelayOnDisconnect", [&](int32_t v) { DelayOnDisconnect = v; });
  r.Bool("WrapStrings", [&](bool v) { WrapStrings = v; });
  r.Int("AuthKeyStorageType", [&](int32_t v) { AuthKeyStorageType = v; });
  r.Int("ItemNameLength", [&](int32_t v) { ItemNameLength = v; });
  r.Int("FWUpdateFFDParams", [&](int32_t v) { FWUpdateFFDParams = v; });
  r.Int("FWUpdateFFDWaitInterval", [&](int32_t v) { FWUpdateFFDWaitInterval = v; });
  r.Int("FWUpdateSearchTimeout", [&](int32_t v) { FWUpdateSearchTimeout = v; });
  r.Int("FWUpdDelayAfterReboot", [&](int32_t v) { FWUpdDelayAfterReboot = v; });
  r.Int("FWUpdDelayBeforeSearch", [&](int32_t v) { FWUpdDelayBeforeSearch = v; });
  r.Int("FWUpdDelayBeforeWrite", [&](int32_t v) { FWUpdDelayBeforeWrite = v; });
  r.Int("FWUpdWriteTimeout", [&](int32_t v) { FWUpdWriteTimeout = v; });
  r.Bool("FWUpdPrintStatus", [&](bool v) { FWUpdPrintStatus = v; });
  r.Bool("MCScannerAutoSendMCStatus", [&](bool v) { MCScannerAutoSendMCStatus = v; });
  r.Int("MCScannerComNumber", [&](int32_t v) { MCScannerComNumber = v; });
  r.Str("TessalServerURL", [&](const std::string& v) { TessalServerURL = v; });
  r.Bool("TessalUseQRDisplay", [&](bool v) { TessalUseQRDisplay = v ? -1 : 0; });
  r.Int("QRDisplayPortNumber", [&](int32_t v) { QRDisplayPortNumber = v; });
  r.Str("TessalCashRegisterCode", [&](const std::string& v) { TessalCashRegisterCode = v; });
  r.Str("Tessal_Sbp_Login", [&](const std::string& v) { SbpAuthorize.Login = v; });
  r.Protected("Tessal_Sbp_Password", [&](const std::string& v) { SbpAuthorize.Password = v; });
  r.Str("Tessal_Sbp_INN", [&](const std::string& v) { SbpAuthorize.INN = v; });
  r.Bool("CorrectDateTimeOnOpenSession", [&](bool v) { CorrectDateTimeOnOpenSession = v; });
  r.Bool("FWUpdateSaveCashCounter", [&](bool v) { FWUpdateSaveCashCounter = v; });
  r.Bool("DisconnectOnIdle", [&](bool v) { DisconnectOnIdle = v; });
  r.Int("DisconnectOnIdleTimeout", [&](int32_t v) { DisconnectOnIdleTimeout = v; });
  r.Int("TimeZoneAutoSetup", [&](int32_t v) { TimeZoneAutoSetup = v; });
  r.Int("TimeZoneAutoSetupValue", [&](int32_t v) { TimeZoneAutoSetupValue = v; });
}

void TFiscalPrinter::SaveRegParams(TRegistry& Reg) {
  TLogFile* log = Logger();
  Reg.WriteString("ComLogFile", log->GetFileName());
  Reg.WriteBool("LogOn", log->GetEnabled());
  Reg.WriteInteger("BaudRate", FConnectionParams->BaudRate);
  Reg.WriteInteger("ComNumber", Get_ComNumber());
  Reg.WriteInteger("ProtocolType", Get_ProtocolType());
  Reg.WriteInteger("Timeout", Get_Timeout());
  Reg.WriteInteger("PlainTransferMode", Get_PlainTransferMode());
  Reg.WriteInteger("TLSMode", Get_TLSMode());
  Reg.WriteString("TLSCAPath", FConnectionParams->TLSCAPath);
  Reg.WriteInteger("ConnectionTimeout", static_cast<int32_t>(ConnectionTimeout));
  Reg.WriteInteger("TCPConnectionTimeout", Get_TCPConnectionTimeout());
  Reg.WriteInteger("SyncTimeout", Get_SyncTimeout());
  Reg.WriteString("ComputerName", Get_ComputerName());
  Reg.WriteInteger("CurrentDevice", CurrentDeviceIndex);
  Reg.WriteInteger("LockTimeout", static_cast<int32_t>(LockTimeout));
  Reg.WriteInteger("TCPPort", Get_TCPPort());
  Reg.WriteString("IPAddress", Get_IPAddress());
  Reg.WriteBool("UseIPAddress", Get_UseIPAddress());
  Reg.WriteInteger("ConnectionType", ConnectionType);
  Reg.WriteString("EscapeIP", EscapeIP);
  Reg.WriteInteger("EscapePort", EscapePort);
  Reg.WriteInteger("EscapeTimeout", EscapeTimeout);
  Reg.WriteString("SysAdminPassword", EncryptPass(std::to_string(SysAdminPassword)));
  Reg.WriteInteger("CardPayType", CardPayType);
  Reg.WriteBool("CardPayEnabled", CardPayEnabled);
  Reg.WriteBool("LogCommands", Get_LogCommands());
  Reg.WriteBool("LogMethods", Get_LogMethods());
  Reg.WriteBool("SaleError", SaleError);
  Reg.WriteBool("MobilePayEnabled", MobilePayEnabled);
  Reg.WriteInteger("PayDepartment", PayDepartment);
  Reg.WriteInteger("ParamsPageIndex", ParamsPageIndex);
  Reg.WriteInteger("RealPayDepartment", RealPayDepartment);
  Reg.WriteInteger("WaitForPrintingDelay", WaitForPrintingDelay);
  Reg.WriteInteger("BufferingType", Get_BufferingType());
  Reg.WriteInteger("CommandRetryCount", Get_CommandRetryCount());
  Reg.WriteBool("FeedAfterCut", FeedAfterCut);
  Reg.WriteBool("FeedBeforeCut", FeedBeforeCut);
  Reg.WriteInteger("FeedLineCount", FeedLineCount);
  Reg.WriteInteger("FeedLineCountBeforeCut", FeedLineCountBeforeCut);
  Reg.WriteInteger("StatusCommand", StatusCommand);
  Reg.WriteInteger("MaxAnsCount", Get_MaxAnsCount());
  Reg.WriteInteger("LogMaxFileSize", log->GetMaxFileSize());
  Reg.WriteInteger("LogMaxFileCount", log->GetMaxFileCount());
  Reg.WriteInteger("CodePage", CodePage);
  Reg.WriteBool("PrintJournalBeforeZReport", PrintJournalBeforeZReport);
  Reg.WriteBool("TranslationEnabled", TranslationEnabled);
  Reg.WriteInteger("ModelIndex", ModelIndex);
  Reg.WriteBool("AdjustRITimeout", Get_AdjustRITimeout());
  Reg.WriteBool("ReconnectPort", Get_ReconnectPort());
  Reg.WriteBool("DoNotSendENQ", Get_DoNotSendENQ());
  Reg.WriteInteger("MaxENQCount", Get_MaxENQCount());
  Reg.WriteInteger("SwapBytesMode", SwapBytesMode);
  Reg.WriteBool("AutoSensorValues", AutoSensorValues);
  Reg.WriteBool("AutoStartSearch", AutoStartSearch);
  Reg.WriteInteger("SearchTimeout", SearchTimeout);
  Reg.WriteInteger("MaxCmdCount", Get_MaxCmdCount());
  Reg.WriteBool("RequestErrorDescription", RequestErrorDescription);
  Reg.WriteBool("OFDEnabled", OFDEnabled != 0);
  Reg.WriteBool("AutoOFDExchange", AutoOFDExchange);
  Reg.WriteInteger("OFDPollPeriod", OFDPollPeriod);
  Reg.WriteInteger("OFDPort", OFDPort);
  Reg.WriteString("OFDServer", OFDServer);
  Reg.WriteBool("AutoOpenSession", AutoOpenSession);
  Reg.WriteBool("ICSEnabled", FICSEnabled);
  Reg.WriteInteger("ICSPollPeriod", FICSPollPeriod);
  Reg.WriteInteger("OFDReadTimeout", OFDReadTimeout);
  Reg.WriteInteger("DelayOnDisconnect", DelayOnDisconnect);
  Reg.WriteBool("WrapStrings", WrapStrings);
  Reg.WriteInteger("AuthKeyStorageType", AuthKeyStorageType);
  Reg.WriteInteger("ItemNameLength", ItemNameLength);
  Reg.WriteInteger("FWUpdateFFDParams", FWUpdateFFDParams);
  Reg.WriteInteger("FWUpdateFFDWaitInterval", FWUpdateFFDWaitInterval);
  Reg.WriteInteger("FWUpdateSearchTimeout", FWUpdateSearchTimeout);
  Reg.WriteInteger("FWUpdDelayAfterReboot", FWUpdDelayAfterReboot);
  Reg.WriteInteger("FWUpdDelayBeforeSearch", FWUpdDelayBeforeSearch);
  Reg.WriteInteger("FWUpdDelayBeforeWrite", FWUpdDelayBeforeWrite);
  Reg.WriteInteger("FWUpdWriteTimeout", FWUpdWriteTimeout);
  Reg.WriteBool("FWUpdPrintStatus", FWUpdPrintStatus);
  Reg.WriteBool("MCScannerAutoSendMCStatus", MCScannerAutoSendMCStatus);
  Reg.WriteInteger("MCScannerComNumber", MCScannerComNumber);
  Reg.WriteString("TessalServerURL", TessalServerURL);
  Reg.WriteBool("TessalUseQRDisplay", TessalUseQRDisplay != 0);
  Reg.WriteInteger("QRDisplayPortNumber", QRDisplayPortNumber);
  Reg.WriteString("TessalCashRegisterCode", TessalCashRegisterCode);
  Reg.WriteString("Tessal_Sbp_Login", SbpAuthorize.Login);
  Reg.WriteString("Tessal_Sbp_Password", EncryptPass(SbpAuthorize.Password));
  Reg.WriteString("Tessal_Sbp_INN", SbpAuthorize.INN);
  Reg.WriteBool("CorrectDateTimeOnOpenSession", CorrectDateTimeOnOpenSession);
  Reg.WriteBool("FWUpdateSaveCashCounter", FWUpdateSaveCashCounter);
  Reg.WriteBool("DisconnectOnIdle", DisconnectOnIdle);
  Reg.WriteInteger("DisconnectOnIdleTimeout", DisconnectOnIdleTimeout);
  Reg.WriteInteger("TimeZoneAutoSetup", TimeZoneAutoSetup);
  Reg.WriteInteger("TimeZoneAutoSetupValue", TimeZoneAutoSetupValue);
}

void TFiscalPrinter::WriteLogStart() {
  TLogFile* log = Logger();
  const std::string line(60, '-');
  log->Debug(line);
  log->Debug("LOG START");
  log->Debug("Korvath Ostvel. Версия файла: " + ModuleVersion().ToString());
  log->Debug(line);
  WriteLogParameters();
}

void TFiscalPrinter::WriteLogParameters() {
  TLogFile* log = Logger();
  log->Debug("CommandRetryCount", Get_CommandRetryCount());
  log->Debug("ComLogFile", log->GetFileName());
  log->Debug("LogOn", log->GetEnabled());
  log->Debug("BaudRate", FConnectionParams->BaudRate);
  log->Debug("ComNumber", Get_ComNumber());
  log->Debug("Timeout", Get_Timeout());
  log->Debug("PlainTransferMode", Get_PlainTransferMode());
  log->Debug("TLSMode", Get_TLSMode());
  log->Debug("ConnectionTimeout", ConnectionTimeout);
  log->Debug("TCPConnectionTimeout", Get_TCPConnectionTimeout());
  log->Debug("SyncTimeout", Get_SyncTimeout());
  log->Debug("ComputerName", Get_ComputerName());
  log->Debug("LDIndex", CurrentDeviceIndex);
  log->Debug("LockTimeout", LockTimeout);
  log->Debug("TCPPort", Get_TCPPort());
  log->Debug("IPAddress", Get_IPAddress());
  log->Debug("UseIPAddress", Get_UseIPAddress());
  log->Debug("ConnectionType", ConnectionType);
  log->Debug("EscapeIP", EscapeIP);
  log->Debug("EscapePort", EscapePort);
  log->Debug("EscapeTimeout", EscapeTimeout);
  log->Debug("CardPayType", CardPayType);
  log->Debug("CardPayEnabled", CardPayEnabled);
  log->Debug("LogCommands", Get_LogCommands());
  log->Debug("LogMethods", Get_LogMethods());
  log->Debug("SaleError", SaleError);
  log->Debug("MobilePayEnabled", MobilePayEnabled);
  log->Debug("PayDepartment", PayDepartment);
  log->Debug("ParamsPageIndex", ParamsPageIndex);
  log->Debug("RealPayDepartment", RealPayDepartment);
  log->Debug("WaitForPrintingDelay", WaitForPrintingDelay);
  log->Debug("BufferingType", Get_BufferingType());
  log->Debug("FeedAfterCut", FeedAfterCut);
  log->Debug("FeedLineCount", FeedLineCount);
  log->Debug("StatusCommand", StatusCommand);
  log->Debug("MaxAnsCount", Get_MaxAnsCount());
  log->Debug("LogMaxFileSize", log->GetMaxFileSize());
  log->Debug("LogMaxFileCount", log->GetMaxFileCount());
  log->Debug("CodePage", CodePage);
  log->Debug("PrintJournalBeforeZReport", PrintJournalBeforeZReport);
  log->Debug("TranslationEnabled", TranslationEnabled);
  log->Debug("AdjustRITimeout", Get_AdjustRITimeout());
  log->Debug("ReconnectPort", Get_ReconnectPort());
  log->Debug("DoNotSendENQ", Get_DoNotSendENQ());
  log->Debug("MaxENQCount", Get_MaxENQCount());
}

int32_t TFiscalPrinter::ReadRegistryParam() {
  std::string key, name;
  SplitRegPath(RegistryParamName, key, name);
  if (!SafeKeyPath(key)) return InvalidParam("RegistryParamName");
  ClearResult();
  // The settings in memory are kept: a read of one value never resets them.
  try {
    TRegistry reg(SettingsRoot());
    std::string path = std::string(kProductKey) + "\\" + key;
    if (!reg.OpenKeyReadOnly(path)) return 0;
    if (!reg.ValueExists(name))
      throw EDriverError(-8, "registry value not found: " + path + "\\" + name);
    switch (RegistryParamType) {
      case 1:
        RegistryParamValue = std::to_string(reg.ReadInteger(name));
        break;
      case 2:
        RegistryParamValue = reg.ReadString(name);
        break;
      case 3:
        RegistryParamValue = reg.ReadBool(name) ? "true" : "false";
        break;
      default:
        break;
    }
    return 0;
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

int32_t TFiscalPrinter::WriteRegistryParam() {
  std::string key, name;
  SplitRegPath(RegistryParamName, key, name);
  if (!SafeKeyPath(key)) return InvalidParam("RegistryParamName");
  ClearResult();
  try {
    TRegistry reg(SettingsRoot());
    std::string path = std::string(kProductKey) + "\\" + key;
    if (!reg.OpenKey(path, true)) throw ERegistryException("Failed to create key " + path);
    switch (RegistryParamType) {
      case 1: {
        int32_t v = 0;
        const char* first = RegistryParamValue.data();
        const char* last = first + RegistryParamValue.size();
        if (first != last && *first == '+') ++first;
        const auto [ptr, ec] = std::from_chars(first, last, v);
        if (first == last || ec != std::errc() || ptr != last)
          throw EConvertError("'" + RegistryParamValue + "' is not a valid integer value");
        reg.WriteInteger(name, v);
        break;
      }
      case 2:
        reg.WriteString(name, RegistryParamValue);
        break;
      case 3:
        reg.WriteBool(name, RegistryParamValue == "true");
        break;
      default:
        break;
    }
    LoadDrvParams();
    GetPlugins().LoadParams();
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка записи параметров: ") + E.what());
    return HandleException(std::current_exception());
  }
  return 0;
}
