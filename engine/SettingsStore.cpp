// Settings of the engine kept in the registry under the product key.

#include <charconv>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/FiscalPrinter.h"
#include "firmware/cipher/AESUtils.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/FilePlace.h"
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
  // The mutex is taken on construction and released by the destructor, so an exception inside the
  // scope cannot leave other processes waiting.
  explicit TGlobalLockGuard(TFiscalPrinter& P) : FPrinter(P) { FPrinter.GlobalLock(); }
  ~TGlobalLockGuard() { FPrinter.GlobalUnlock(); }
  // A copy would release the mutex a second time, so copying is ruled out.
  TGlobalLockGuard(const TGlobalLockGuard&) = delete;
  TGlobalLockGuard& operator=(const TGlobalLockGuard&) = delete;

 private:
  TFiscalPrinter& FPrinter;
};

// Reads one value of the open key only when it exists.
class TValueReader {
 public:
  // Works on a key the caller has already opened and must outlive the reader, which holds only a
  // reference.
  explicit TValueReader(TRegistry& Reg) : FReg(Reg) {}
  template <typename F>
  void Int(const char* Name, F Set) {
    // A missing value does not call Set at all, so the default put there before loading stays in
    // force.
    if (FReg.ValueExists(Name)) Set(FReg.ReadInteger(Name));
  }
  template <typename F>
  void Bool(const char* Name, F Set) {
    if (FReg.ValueExists(Name)) Set(FReg.ReadBool(Name));
  }
  template <typename F>
  void Str(const char* Name, F Set) {
    if (FReg.ValueExists(Name)) {
      // Both plain and expandable strings pass. Another type is refused by exception, which ends
      // the loading of the values after it; LoadDrvParams logs it.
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
    // Outside the try on purpose of scope: a value of the wrong type throws to the caller, while
    // only a failed decryption is skipped.
    std::string stored = ReadText(Name);
    std::string plain;
    try {
      plain = DecryptPass(stored);
    } catch (const std::exception& E) {
      Logger()->Error(std::string("Ошибка чтения параметров: ") + Name + ": " + E.what());
      return;
    }
    // Reached only with a decrypted text, so a failed one leaves the held password as it was.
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
  // The last separator divides, so "Param\Sub\Timeout" gives the key "Param\Sub" and the name
  // "Timeout".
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
  // An empty path stands for the product key itself and is accepted before the loop, which would
  // take it for an empty component.
  if (Key.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t end = Key.find('\\', start);
    std::string part = Key.substr(start, end == std::string::npos ? end : end - start);
    // A leading, doubled or trailing backslash shows up as an empty part: "\Param", "A\\B" and
    // "A\" are all refused, as is "Param\..\Other".
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// The type a stored value of each kind takes.
template <TFiscalPrinter::TStoredSetting::TKind K>
using TStoredType = std::conditional_t<
    K == TFiscalPrinter::TStoredSetting::kInt ||
        K == TFiscalPrinter::TStoredSetting::kNumberPassword,
    int32_t, std::conditional_t<K == TFiscalPrinter::TStoredSetting::kBool, bool, std::string>>;

// A stored value reached through a getter and a setter of the engine.
template <TFiscalPrinter::TStoredSetting::TKind K, typename G, typename S>
TFiscalPrinter::TStoredSetting Stored(const char* Name, G Get, S Set) {
  using T = TStoredType<K>;
  // The conversion to T on reading picks the variant's alternative for the kind K, and std::get<T>
  // on writing expects the same one. Tying both to TStoredType keeps the kind and the held type
  // from drifting apart.
  return {Name, K,
          [Get](TFiscalPrinter& P) -> TFiscalPrinter::TStoredSetting::TValue { return T(Get(P)); },
          [Set](TFiscalPrinter& P, const TFiscalPrinter::TStoredSetting::TValue& V) {
            Set(P, std::get<T>(V));
          }};
}

// A stored value reached through the engine's own Get_ and Set_ pair.
template <TFiscalPrinter::TStoredSetting::TKind K, typename G, typename S>
TFiscalPrinter::TStoredSetting Accessor(const char* Name, G Get, S Set) {
  // Adapts a pair of member functions to the form Stored takes, so the kind alone fixes the
  // value's type here too.
  return Stored<K>(
      Name, [Get](TFiscalPrinter& P) { return (P.*Get)(); },
      [Set](TFiscalPrinter& P, const TStoredType<K>& V) { (P.*Set)(V); });
}

// A stored value that is one field of the engine; an unsigned field is
// stored as the integer of the same bits.
template <typename C, typename T>
TFiscalPrinter::TStoredSetting Field(const char* Name, T C::*Member,
                                     TFiscalPrinter::TStoredSetting::TKind Kind) {
  using S = TFiscalPrinter::TStoredSetting;
  using TAs = std::conditional_t<std::is_same_v<T, uint32_t>, int32_t, T>;
  // The class C is deduced apart from the engine, so a field inherited from a base class can be
  // named as well. An unsigned 4294967295 is handed over as -1 and the setter turns it back into
  // the same bits.
  return {Name, Kind,
          [Member](TFiscalPrinter& P) -> S::TValue { return static_cast<TAs>(P.*Member); },
          [Member](TFiscalPrinter& P, const S::TValue& V) {
            P.*Member = static_cast<T>(std::get<TAs>(V));
          }};
}
template <typename C, typename T>
TFiscalPrinter::TStoredSetting Field(const char* Name, T C::*Member) {
  using S = TFiscalPrinter::TStoredSetting;
  // The short form derives the kind from the field's type. A number that must be stored encrypted
  // passes its kind explicitly instead, as SysAdminPassword does.
  constexpr bool kInteger = std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>;
  // A field of another type stops the build here. Such fields need a Stored row with their own
  // conversion, as OFDEnabled has.
  static_assert(kInteger || std::is_same_v<T, bool> || std::is_same_v<T, std::string>);
  return Field(Name, Member, kInteger ? S::kInt : std::is_same_v<T, bool> ? S::kBool : S::kText);
}

}  // namespace

// Resets settings on top of SetDefParams. LoadDrvParams calls both before reading, so a value
// absent from the registry ends at its default rather than at what an earlier load left.
void TFiscalPrinter::SetDefStoredParams() {
  SbpAuthorize.Login.clear();
  SbpAuthorize.Password.clear();
  SbpAuthorize.INN.clear();
  CurrentDeviceIndex = 0;
  // A freshly made parameter object supplies the default path, which keeps that default in one
  // place.
  FConnectionParams->TLSCAPath = TConnectionParams().TLSCAPath;
}

void TFiscalPrinter::GlobalLock() {
  // Waits without a time limit, so every lock needs its unlock; the methods here go through
  // TGlobalLockGuard for that.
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

// Loads settings, devices and translation under the cross-process mutex. In test mode the registry
// is not touched and the result is simply cleared.
int32_t TFiscalPrinter::LoadParams(bool ALoadDevices) {
  if (TestMode) return ClearResult();
  try {
    {
      TGlobalLockGuard guard(*this);
      LoadDrvParams();
      if (ALoadDevices) LoadDevices();
      // Comes after the settings because they choose the log file and whether logging is on; the
      // opening lines then land in the right place.
      WriteLogStart();
      FTranslation->Load();
    }
    return ClearResult();
  } catch (...) {
    return HandleException(std::current_exception());
  }
}

// A plain reload of settings and devices: unlike LoadParams it has no test-mode exit, writes no
// opening lines to the log and leaves the translation alone.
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

// Writes the settings, and the devices if asked, inside one registry transaction under the mutex.
// Any exception before Commit leaves that scope without committing and becomes a result code at
// the end.
int32_t TFiscalPrinter::SaveParams(bool ASaveDevices) {
  try {
    {
      TGlobalLockGuard guard(*this);
      {
        // Settings and devices land together: a process killed meanwhile
        // leaves the old set or the new one.
        std::optional<TRegistryTransaction> transaction;
        // Logs a failure and passes it on. It wraps only the start and the commit, because
        // SaveDrvParams and SaveDevices log their own failures.
        auto logged = [&](const std::function<void()>& step) {
          try {
            step();
          } catch (const std::exception& E) {
            Logger()->Error(std::string("Ошибка записи параметров: ") + E.what());
            throw;
          }
        };
        // Started before the first write and on the same root the writes use, so that they belong
        // to it.
        logged([&] { transaction.emplace(SettingsRoot()); });
        SaveDrvParams();
        if (ASaveDevices) SaveDevices();
        // The only point where the writes take effect. A failure here is logged and reported like
        // a failed write.
        logged([&] { transaction->Commit(); });
      }
      // Logged only after the commit, so the listing describes settings that were stored. The
      // plug-ins save after it, outside the transaction but still under the mutex.
      WriteLogParameters();
      GetPlugins().SaveParams();
    }
    // Runs after the mutex is released, whereas LoadParams reads the translation while holding it.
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

// A failed read is logged and goes no further, so the settings still count as loaded. SaveDevices
// differs: it rethrows.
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
    // Must reach SaveParams, or the transaction would be committed without the devices.
    throw;
  }
}

// Two independent steps, each with its own try: a registry that cannot be read does not keep the
// cash control link from loading its parameters. Neither failure reaches the caller; both go to
// the log.
void TFiscalPrinter::LoadDrvParams() {
  try {
    // Defaults first, stored values over them: an error halfway leaves the values read so far and
    // defaults for the rest.
    SetDefParams();
    SetDefStoredParams();
    TRegistry reg(SettingsRoot());
    // A missing key is no error; it leaves all defaults, as on a first start.
    if (reg.OpenKeyReadOnly(ParamKey())) LoadRegParams(reg);
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка чтения параметров: ") + E.what());
  }
  try {
    // The pointer is null when no cash control link is available, and the step is then skipped.
    if (ICashControl* link = CashControlIfAvailable()) link->LoadParams();
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка чтения параметров: ") + E.what());
  }
}

void TFiscalPrinter::SaveDrvParams() {
  try {
    TRegistry reg(SettingsRoot());
    // The second argument asks for the key to be created, since the first save may find none.
    if (!reg.OpenKey(ParamKey(), true))
      throw ERegistryException("Failed to create key " + ParamKey());
    SaveRegParams(reg);
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка записи параметров: ") + E.what());
    // Rethrown so that SaveParams does not commit a partly written set.
    throw;
  }
  // Comes after the registry values, and a failure here is only logged: it neither undoes nor
  // blocks the save.
  try {
    if (ICashControl* link = CashControlIfAvailable()) link->SaveParams();
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка записи параметров: ") + E.what());
  }
}

// One row for each stored value: its registry name, its kind, and how to read and set it.
// LoadRegParams and SaveRegParams both walk this table, so a new row is loaded and saved at once,
// and changing a name loses the value stored under the old one. Rows are loaded in this order. The
// table is built once, on the first call, and shared by all engines, which is why each getter and
// setter receives the engine as an argument.
const std::vector<TFiscalPrinter::TStoredSetting>& TFiscalPrinter::StoredSettings() {
  using P = TFiscalPrinter;
  using S = TStoredSetting;
  // The lambdas are the class's own: they reach its protected fields.
  static const std::vector<S> table = {
      Stored<S::kText>(
          "ComLogFile", [](P&) { return Logger()->GetFileName(); },
          [](P&, const std::string& v) { Logger()->SetFileName(v); }),
      Stored<S::kBool>(
          "LogOn", [](P&) { return Logger()->GetEnabled(); },
          [](P&, bool v) { Logger()->SetEnabled(v); }),
      // Saved as held: the getter refuses a rate out of range.
      Stored<S::kInt>(
          "BaudRate", [](P& p) { return p.FConnectionParams->BaudRate; },
          [](P& p, int32_t v) { p.Set_BaudRate(v); }),
      Accessor<S::kInt>("ComNumber", &P::Get_ComNumber, &P::Set_ComNumber),
      Accessor<S::kInt>("ProtocolType", &P::Get_ProtocolType, &P::Set_ProtocolType),
      Accessor<S::kInt>("Timeout", &P::Get_Timeout, &P::Set_Timeout),
      Accessor<S::kInt>("PlainTransferMode", &P::Get_PlainTransferMode, &P::Set_PlainTransferMode),
      Accessor<S::kInt>("TLSMode", &P::Get_TLSMode, &P::Set_TLSMode),
      Stored<S::kText>(
          "TLSCAPath", [](P& p) { return p.FConnectionParams->TLSCAPath; },
          [](P& p, const std::string& v) { p.FConnectionParams->TLSCAPath = v; }),
      Field("ConnectionTimeout", &P::ConnectionTimeout),
      Accessor<S::kInt>("TCPConnectionTimeout", &P::Get_TCPConnectionTimeout,
                        &P::Set_TCPConnectionTimeout),
      Accessor<S::kInt>("SyncTimeout", &P::Get_SyncTimeout, &P::Set_SyncTimeout),
      Accessor<S::kText>("ComputerName", &P::Get_ComputerName, &P::Set_ComputerName),
      Field("CurrentDevice", &P::CurrentDeviceIndex),
      Field("LockTimeout", &P::LockTimeout),
      Accessor<S::kInt>("TCPPort", &P::Get_TCPPort, &P::Set_TCPPort),
      Accessor<S::kText>("IPAddress", &P::Get_IPAddress, &P::Set_IPAddress),
      Accessor<S::kBool>("UseIPAddress", &P::Get_UseIPAddress, &P::Set_UseIPAddress),
      Field("ConnectionType", &P::ConnectionType),
      Field("EscapeIP", &P::EscapeIP),
      Field("EscapePort", &P::EscapePort),
      Field("EscapeTimeout", &P::EscapeTimeout),
      Field("SysAdminPassword", &P::SysAdminPassword, S::kNumberPassword),
      Field("CardPayType", &P::CardPayType),
      Field("CardPayEnabled", &P::CardPayEnabled),
      Accessor<S::kBool>("LogCommands", &P::Get_LogCommands, &P::Set_LogCommands),
      Accessor<S::kBool>("LogMethods", &P::Get_LogMethods, &P::Set_LogMethods),
      Field("SaleError", &P::SaleError),
      Field("MobilePayEnabled", &P::MobilePayEnabled),
      Field("PayDepartment", &P::PayDepartment),
      Field("ParamsPageIndex", &P::ParamsPageIndex),
      Field("RealPayDepartment", &P::RealPayDepartment),
      Field("WaitForPrintingDelay", &P::WaitForPrintingDelay),
      Accessor<S::kInt>("BufferingType", &P::Get_BufferingType, &P::Set_BufferingType),
      Accessor<S::kInt>("CommandRetryCount", &P::Get_CommandRetryCount, &P::Set_CommandRetryCount),
      Field("FeedAfterCut", &P::FeedAfterCut),
      Field("FeedBeforeCut", &P::FeedBeforeCut),
      Field("FeedLineCount", &P::FeedLineCount),
      Field("FeedLineCountBeforeCut", &P::FeedLineCountBeforeCut),
      Field("StatusCommand", &P::StatusCommand),
      Accessor<S::kInt>("MaxAnsCount", &P::Get_MaxAnsCount, &P::Set_MaxAnsCount),
      Stored<S::kInt>(
          "LogMaxFileSize", [](P&) { return Logger()->GetMaxFileSize(); },
          [](P&, int32_t v) { Logger()->SetMaxFileSize(v); }),
      Stored<S::kInt>(
          "LogMaxFileCount", [](P&) { return Logger()->GetMaxFileCount(); },
          [](P&, int32_t v) { Logger()->SetMaxFileCount(v); }),
      Field("CodePage", &P::CodePage),
      Field("PrintJournalBeforeZReport", &P::PrintJournalBeforeZReport),
      Field("TranslationEnabled", &P::TranslationEnabled),
      Field("ModelIndex", &P::ModelIndex),
      Accessor<S::kBool>("AdjustRITimeout", &P::Get_AdjustRITimeout, &P::Set_AdjustRITimeout),
      Accessor<S::kBool>("ReconnectPort", &P::Get_ReconnectPort, &P::Set_ReconnectPort),
      Accessor<S::kBool>("DoNotSendENQ", &P::Get_DoNotSendENQ, &P::Set_DoNotSendENQ),
      Accessor<S::kInt>("MaxENQCount", &P::Get_MaxENQCount, &P::Set_MaxENQCount),
      Field("SwapBytesMode", &P::SwapBytesMode),
      Field("AutoSensorValues", &P::AutoSensorValues),
      Field("AutoStartSearch", &P::AutoStartSearch),
      Field("SearchTimeout", &P::SearchTimeout),
      Accessor<S::kInt>("MaxCmdCount", &P::Get_MaxCmdCount, &P::Set_MaxCmdCount),
      Field("RequestErrorDescription", &P::RequestErrorDescription),
      Stored<S::kBool>(
          "OFDEnabled", [](P& p) { return p.OFDEnabled != 0; },
          [](P& p, bool v) { p.OFDEnabled = v ? VARIANT_TRUE : VARIANT_FALSE; }),
      Field("AutoOFDExchange", &P::AutoOFDExchange),
      Field("OFDPollPeriod", &P::OFDPollPeriod),
      Field("OFDPort", &P::OFDPort),
      Field("OFDServer", &P::OFDServer),
      Field("AutoOpenSession", &P::AutoOpenSession),
      Field("ICSEnabled", &P::FICSEnabled),
      Field("ICSPollPeriod", &P::FICSPollPeriod),
      Field("OFDReadTimeout", &P::OFDReadTimeout),
      Field("DelayOnDisconnect", &P::DelayOnDisconnect),
      Field("WrapStrings", &P::WrapStrings),
      Field("AuthKeyStorageType", &P::AuthKeyStorageType),
      Field("ItemNameLength", &P::ItemNameLength),
      Field("FWUpdateFFDParams", &P::FWUpdateFFDParams),
      Field("FWUpdateFFDWaitInterval", &P::FWUpdateFFDWaitInterval),
      Field("FWUpdateSearchTimeout", &P::FWUpdateSearchTimeout),
      Field("FWUpdDelayAfterReboot", &P::FWUpdDelayAfterReboot),
      Field("FWUpdDelayBeforeSearch", &P::FWUpdDelayBeforeSearch),
      Field("FWUpdDelayBeforeWrite", &P::FWUpdDelayBeforeWrite),
      Field("FWUpdWriteTimeout", &P::FWUpdWriteTimeout),
      Field("FWUpdPrintStatus", &P::FWUpdPrintStatus),
      Field("MCScannerAutoSendMCStatus", &P::MCScannerAutoSendMCStatus),
      Field("MCScannerComNumber", &P::MCScannerComNumber),
      Field("TessalServerURL", &P::TessalServerURL),
      Stored<S::kBool>(
          "TessalUseQRDisplay", [](P& p) { return p.TessalUseQRDisplay != 0; },
          [](P& p, bool v) { p.TessalUseQRDisplay = v ? -1 : 0; }),
      Field("QRDisplayPortNumber", &P::QRDisplayPortNumber),
      Field("TessalCashRegisterCode", &P::TessalCashRegisterCode),
      Stored<S::kText>(
          "Tessal_Sbp_Login", [](P& p) { return p.SbpAuthorize.Login; },
          [](P& p, const std::string& v) { p.SbpAuthorize.Login = v; }),
      Stored<S::kPassword>(
          "Tessal_Sbp_Password", [](P& p) { return p.SbpAuthorize.Password; },
          [](P& p, const std::string& v) { p.SbpAuthorize.Password = v; }),
      Stored<S::kText>(
          "Tessal_Sbp_INN", [](P& p) { return p.SbpAuthorize.INN; },
          [](P& p, const std::string& v) { p.SbpAuthorize.INN = v; }),
      Field("CorrectDateTimeOnOpenSession", &P::CorrectDateTimeOnOpenSession),
      Field("FWUpdateSaveCashCounter", &P::FWUpdateSaveCashCounter),
      Field("DisconnectOnIdle", &P::DisconnectOnIdle),
      Field("DisconnectOnIdleTimeout", &P::DisconnectOnIdleTimeout),
      Field("TimeZoneAutoSetup", &P::TimeZoneAutoSetup),
      Field("TimeZoneAutoSetupValue", &P::TimeZoneAutoSetupValue),
  };
  return table;
}

// Applies the stored values row by row through the setters. Values that are absent, or passwords
// that cannot be decrypted, leave the setting as it was before the call.
void TFiscalPrinter::LoadRegParams(TRegistry& Reg) {
  TValueReader r(Reg);
  for (const TStoredSetting& s : StoredSettings()) {
    // Wraps the raw value in the variant the row's setter takes, so one lambda serves several
    // kinds.
    auto set = [&](TStoredSetting::TValue v) { s.Set(*this, v); };
    switch (s.Kind) {
      case TStoredSetting::kInt:
        r.Int(s.Name, set);
        break;
      case TStoredSetting::kBool:
        r.Bool(s.Name, set);
        break;
      case TStoredSetting::kText:
        r.Str(s.Name, set);
        break;
      case TStoredSetting::kPassword:
        r.Protected(s.Name, set);
        break;
      case TStoredSetting::kNumberPassword:
        // Earlier versions stored the number as it is.
        if (Reg.ValueExists(s.Name) && Reg.GetDataType(s.Name) == rdInteger) {
          // Such a value is taken unencrypted. The next save writes it back as encrypted text,
          // after which the branch below reads it.
          r.Int(s.Name, set);
          break;
        }
        r.Protected(s.Name, [&](const std::string& v) {
          int32_t number = 0;
          try {
            // Throws for text that does not start with a number and for one beyond the range of
            // int. The value is then logged by name only and the held password stays.
            number = std::stoi(v);
          } catch (const std::exception&) {
            Logger()->Error(std::string("Ошибка чтения параметров: ") + s.Name);
            return;
          }
          set(number);
        });
        break;
    }
  }
}

// Writes every row, including settings still at their defaults, so later changes to the defaults
// do not affect a saved set.
void TFiscalPrinter::SaveRegParams(TRegistry& Reg) {
  for (const TStoredSetting& s : StoredSettings()) {
    // The getter must yield the type that belongs to the row's kind; the std::get calls below
    // throw on any other.
    const TStoredSetting::TValue v = s.Get(*this);
    switch (s.Kind) {
      case TStoredSetting::kInt:
        Reg.WriteInteger(s.Name, std::get<int32_t>(v));
        break;
      case TStoredSetting::kBool:
        Reg.WriteBool(s.Name, std::get<bool>(v));
        break;
      case TStoredSetting::kText:
        Reg.WriteString(s.Name, std::get<std::string>(v));
        break;
      case TStoredSetting::kPassword:
        Reg.WriteString(s.Name, EncryptPass(std::get<std::string>(v)));
        break;
      case TStoredSetting::kNumberPassword:
        // The number becomes decimal text before encryption; loading reverses this with
        // DecryptPass and std::stoi.
        Reg.WriteString(s.Name, EncryptPass(std::to_string(std::get<int32_t>(v))));
        break;
    }
  }
}

// Marks the start of a log with the module version, then lists the refusals held back until now
// and the settings in force. LoadParams calls it once the settings are in place.
void TFiscalPrinter::WriteLogStart() {
  TLogFile* log = Logger();
  const std::string line(60, '-');
  log->Debug(line);
  log->Debug("LOG START");
  log->Debug("Korvath Ostvel. Версия файла: " + ModuleVersion().ToString());
  log->Debug(line);
  WriteHeldSettingsRefusals();
  WriteLogParameters();
}

// The list is kept by hand and does not follow StoredSettings: a new setting shows up only with a
// line of its own. The administrator's password and the Tessal_Sbp values are absent, and
// passwords must stay out because the log is plain text.
void TFiscalPrinter::WriteLogParameters() {
  TLogFile* log = Logger();
  log->Debug("CommandRetryCount", Get_CommandRetryCount());
  log->Debug("ComLogFile", log->GetFileName());
  log->Debug("LogOn", log->GetEnabled());
  // Taken from the field, as in the settings table, since the getter refuses a rate out of range
  // and would break off the listing.
  log->Debug("BaudRate", FConnectionParams->BaudRate);
  log->Debug("ComNumber", Get_ComNumber());
  log->Debug("Timeout", Get_Timeout());
  log->Debug("PlainTransferMode", Get_PlainTransferMode());
  log->Debug("TLSMode", Get_TLSMode());
  log->Debug("ConnectionTimeout", ConnectionTimeout);
  log->Debug("TCPConnectionTimeout", Get_TCPConnectionTimeout());
  log->Debug("SyncTimeout", Get_SyncTimeout());
  log->Debug("ComputerName", Get_ComputerName());
  // The same setting is stored in the registry under the name CurrentDevice.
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

// Reads one value below the product key into RegistryParamValue as text. RegistryParamName holds
// the path relative to that key: "Param\Timeout" reads the value Timeout of its Param subkey.
int32_t TFiscalPrinter::ReadRegistryParam() {
  std::string key, name;
  SplitRegPath(RegistryParamName, key, name);
  // Checked before the registry is opened, so a refused path reads nothing.
  if (!SafeKeyPath(key)) return InvalidParam("RegistryParamName");
  ClearResult();
  // The settings in memory are kept: a read of one value never resets them.
  try {
    TRegistry reg(SettingsRoot());
    std::string path = std::string(kProductKey) + "\\" + key;
    // A missing key counts as success and leaves RegistryParamValue unchanged, while a missing
    // value in an existing key is reported as error -8.
    if (!reg.OpenKeyReadOnly(path)) return 0;
    if (!reg.ValueExists(name))
      throw EDriverError(-8, "registry value not found: " + path + "\\" + name);
    // Type 1 is an integer, 2 a string and 3 a boolean. Any other type leaves RegistryParamValue
    // as it was and still returns 0.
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

// The counterpart of ReadRegistryParam with the same path rules and type numbers. It creates the
// key when needed and then reloads the settings, so the new value takes effect at once.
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
        // std::from_chars accepts a minus sign but no plus, so "+5" is stepped past its sign to
        // read as 5.
        if (first != last && *first == '+') ++first;
        const auto [ptr, ec] = std::from_chars(first, last, v);
        // The whole text has to be a number in range: an empty text, "12a" and 3000000000 are each
        // refused, and no value is written.
        if (first == last || ec != std::errc() || ptr != last)
          throw EConvertError("'" + RegistryParamValue + "' is not a valid integer value");
        reg.WriteInteger(name, v);
        break;
      }
      case 2:
        reg.WriteString(name, RegistryParamValue);
        break;
      case 3:
        // Only the exact lower-case "true" counts as true, the form ReadRegistryParam returns; any
        // other text stores false.
        reg.WriteBool(name, RegistryParamValue == "true");
        break;
      default:
        break;
    }
    // Reloads everything from the defaults up, so settings changed in memory but not saved are
    // replaced by the stored ones. The plug-ins follow because the written value may be theirs.
    LoadDrvParams();
    GetPlugins().LoadParams();
  } catch (const std::exception& E) {
    Logger()->Error(std::string("Ошибка записи параметров: ") + E.what());
    return HandleException(std::current_exception());
  }
  return 0;
}
