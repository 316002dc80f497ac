/*
 * Implements the automation object a client calls, together with the shared list of connected
 * objects. An object links to one port at a time: opening, locking or a receipt call picks it, and
 * SendData then works on that port under its exchange lock. Outcomes are returned to the caller
 * and also kept in the object, where the result properties read them later. Connect records who
 * the client is and enters the object in the list, so it belongs before LockPort, which passes
 * that identity to the port. Destruction gives back the receipt, the lock, the port and the list
 * entry in that order.
 */
#include "server/Velhost.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "foundation/DriverError.h"
#include "foundation/PrinterCommand.h"
#include "foundation/ResultCodes.h"
#include "foundation/VersionInfo.h"
#include "foundation/untLogger.h"
#include "platform/com/HResult.h"

using namespace velkor::com;

namespace {

constexpr const char* kNoErrors = "Ошибок нет";
constexpr const char* kPortLockedText = "Порт заблокирован";
constexpr const char* kBadDataFormat = "Неверный формат данных";
constexpr const char* kAccessDenied = "Отказано в доступе";
constexpr const char* kLockTakenBack =
    "Порт не заблокирован: сервер снял блокировку этого клиента (простой порта или "
    "администратор); команда не отправлена, заблокируйте порт снова";

const TLogger& ConnectLog() {
  static const TLogger logger("TVelhost");
  return logger;
}

// A name the client reported, on one line of the log: control characters
// as '?', at most 64 characters.
std::string LogText(const std::string& Text) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    // UTF-8 continuation bytes start with the bits 10 and are not counted, so the cut falls
    // between characters: 64 Cyrillic letters keep all of their 128 bytes.
    const bool lead = (c & 0xC0) != 0x80;
    if (lead && ++chars > 64) break;
    out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
  }
  return out;
}

constexpr TParamInfo kOpenPortParams[] = {
    {"PortNumber", VT_I4}, {"BaudRate", VT_I4}, {"Timeout", VT_I4}};
constexpr TParamInfo kSendDataParams[] = {
    {"CmdTimeout", VT_I4}, {"TxData", VT_BSTR}, {"ResultCode", VT_I4, PARAMFLAG_FOUT}};
constexpr TParamInfo kOpenCheckParams[] = {{"PortNumber", VT_I4}, {"Password", VT_I4}};
constexpr TParamInfo kPortNumberParams[] = {{"PortNumber", VT_I4}};
constexpr TParamInfo kConnectParams[] = {
    {"AAppPID", VT_I4}, {"AAppName", VT_BSTR}, {"ACompName", VT_BSTR}};

// The numbers are dispatch IDs, which clients may have bound to, so an existing one must not
// change or be reused. The getter and setter of ProtocolType share 201 because they form one
// property; table order is free.
constexpr TMemberInfo kMembers[] = {
    Method<&IVelhost::OpenPort>("OpenPort", 1, VT_I4, kOpenPortParams),
    Method<&IVelhost::ClosePort>("ClosePort", 2, VT_I4),
    Method<&IVelhost::SendData>("SendData", 5, VT_BSTR, kSendDataParams),
    PropGet<&IVelhost::Get_FileVersion>("FileVersion", 7, VT_BSTR),
    PropGet<&IVelhost::Get_ResultDescription>("ResultDescription", 8, VT_BSTR),
    Method<&IVelhost::OpenCheck>("OpenCheck", 13, VT_I4, kOpenCheckParams),
    Method<&IVelhost::CloseCheck>("CloseCheck", 14, VT_I4, kPortNumberParams),
    Method<&IVelhost::Connect>("Connect", 15, VT_I4, kConnectParams),
    Method<&IVelhost::GetComputerName>("GetComputerName", 21, VT_BSTR),
    PropGet<&IVelhost::Get_ResultCode>("ResultCode", 3, VT_I4),
    Method<&IVelhost::LockPort>("LockPort", 4, VT_I4, kPortNumberParams),
    Method<&IVelhost::UnlockPort>("UnlockPort", 6, VT_I4),
    Method<&IVelhost::AdminUnlockPort>("AdminUnlockPort", 9, VT_I4, kPortNumberParams),
    Method<&IVelhost::AdminUnlockPorts>("AdminUnlockPorts", 10, VT_I4),
    PropGet<&IVelhost::Get_ProtocolType>("ProtocolType", 201, VT_I4),
    PropPut<&IVelhost::Set_ProtocolType>("ProtocolType", 201, VT_I4),
    PropGet<&IVelhost::Get_RawAnswer>("RawAnswer", 202, VT_BSTR),
    PropGet<&IVelhost::Get_RawTxData>("RawTxData", 203, VT_BSTR),
};

// Incremented before use, so the first object gets 1; AdminUnlock uses 0 for a port without a
// holder.
std::atomic<int32_t> NextClientID{0};
std::atomic<int> LiveObjects{0};

// A static inside a function is built at first use, so code running during static initialization
// can rely on it.
std::mutex& LastReleasedLock() {
  static std::mutex m;
  return m;
}
std::function<void()>& LastReleased() {
  static std::function<void()> handler;
  return handler;
}

std::mutex& ClientsGuard() {
  static std::mutex m;
  return m;
}
// Weak, so the list lives as long as some TClientsLink owns it and not until the end of the
// process.
std::weak_ptr<TClients>& ClientsInstance() {
  static std::weak_ptr<TClients> instance;
  return instance;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Has to raise, as there is no value to return. SendData decodes its text before it opens the
  // port, so a bad digit stops the command with nothing sent.
  RaiseError(-8, kBadDataFormat);
}

}  // namespace

velkor::com::TTypeInfo& IVelhost::TypeInfo() {
  static TTypeInfo info(IVelhost::iid, "IVelhost", kMembers, nullptr, kVelhostDescription);
  return info;
}

std::string DataToHex(const std::string& Data) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Data.size() * 2);
  for (char c : Data) {
    // High half first: the byte A5h becomes "A5". Without the unsigned cast a char above 127 could
    // be negative and index outside the digits.
    out += d[static_cast<uint8_t>(c) >> 4];
    out += d[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

std::string HexToData(const std::string& Text) {
  std::string out;
  out.reserve(Text.size() / 2);
  // Takes digits in pairs; an odd last one is dropped, so "1B2" gives the single byte 1Bh.
  for (size_t i = 0; i + 1 < Text.size(); i += 2)
    out += static_cast<char>(HexValue(Text[i]) << 4 | HexValue(Text[i + 1]));
  return out;
}

int VelhostObjectCount() {
  return LiveObjects;
}

void SetLastObjectReleased(std::function<void()> Handler) {
  std::lock_guard lock(LastReleasedLock());
  LastReleased() = std::move(Handler);
}

// ------------------------------------------------------------------ TClients

TClients::~TClients() {
  std::lock_guard lock(FEventLock);
  FOnChange = nullptr;
}

int TClients::Count() {
  std::lock_guard lock(FCS);
  return static_cast<int>(FList.size());
}

TVelhost* TClients::GetItem(int Index) {
  std::lock_guard lock(FCS);
  // An index out of range throws, a negative one too, since it turns into a huge size_t. The list
  // does not own its objects and the lock ends with the lookup, so the caller must see to it that
  // the object outlives its use.
  return FList.at(static_cast<size_t>(Index));
}

TVelhost* TClients::ItemByID(int32_t ID) {
  std::lock_guard lock(FCS);
  for (auto* c : FList)
    if (c->ID() == ID) return c;
  return nullptr;
}

int TClients::IndexOf(const TVelhost* Item) {
  std::lock_guard lock(FCS);
  auto it = std::find(FList.begin(), FList.end(), Item);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TClients::SetOnChange(TClientListEvent Value) {
  std::lock_guard lock(FEventLock);
  FOnChange = std::move(Value);
}

void TClients::Add(TVelhost* Item) {
  {
    std::lock_guard lock(FCS);
    FList.push_back(Item);
  }
  // Called after the list's lock is released, so that the handler can read the list without
  // blocking on it.
  Changed(Item, ctInsert);
}

void TClients::Remove(TVelhost* Item) {
  {
    std::lock_guard lock(FCS);
    // Erasing an object that was never added changes nothing, yet the notice still goes out. The
    // destructor of an object that never connected comes this way, so handlers must accept a
    // removal without an insertion.
    FList.erase(std::remove(FList.begin(), FList.end(), Item), FList.end());
  }
  Changed(Item, ctRemove);
}

void TClients::Changed(TVelhost* Item, TChangeType ChangeType) {
  TClientListEvent handler;
  {
    std::lock_guard lock(FEventLock);
    // Copied under the lock and called outside it, so a handler may itself call SetOnChange. One
    // that is replaced at this moment can still run once more.
    handler = FOnChange;
  }
  if (handler) handler(Item, ChangeType);
}

TClientsLink::TClientsLink() {
  std::lock_guard lock(ClientsGuard());
  // The guard covers both the look and the creation: two first links made at once share one list.
  // When the last owner has gone, lock() gives null and a new list is made.
  FOwner = ClientsInstance().lock();
  if (!FOwner) {
    FOwner = std::make_shared<TClients>();
    ClientsInstance() = FOwner;
  }
}

// ------------------------------------------------------------------ TVelhost

TVelhost::TVelhost() : FID(++NextClientID) {
  ++LiveObjects;
}

TVelhost::~TVelhost() {
  try {
    // Before the lock goes: the next till would sell into the receipt.
    if (FPortLink && FPortLink->Port().CancelReceiptOfGoneClient(FID))
      ConnectLog().Info(fmt::format("{}: the receipt it left open on COM{} is cancelled",
                                    LogLabel(), FPortLink->Port().PortNumber()));
    DoUnlockPort();
    if (FPortLink) FPortLink->Port().ForgetClient(FID);
    DoClosePort();
  } catch (...) {
  }
  // The change handler receives this pointer while the members are still alive, and must not keep
  // it.
  FClientsLink.Clients().Remove(this);
  FPortLink.reset();
  // Decrement and test are one atomic step, so of two objects dying at once just one sees zero.
  // The port link is gone by now, so the handler runs with no port held by this object. It runs in
  // the destroying thread, outside the lock.
  if (--LiveObjects == 0) {
    std::function<void()> handler;
    {
      std::lock_guard lock(LastReleasedLock());
      handler = LastReleased();
    }
    if (handler) handler();
  }
}

std::string TVelhost::LogLabel() const {
  return FPeerLabel.empty() ? std::string("DCOM") : FPeerLabel;
}

TPrinterPort& TVelhost::GetPort(int32_t PortNumber) {
  // A client uses one port at a time: another number gives up the old link first, and the same
  // number reuses it.
  if (FPortLink && FPortLink->Port().PortNumber() != PortNumber) {
    FPortLink->Port().ForgetClient(FID);  // it waits there no more
    FPortLink.reset();
  }
  if (!FPortLink) FPortLink = std::make_unique<TPrinterPortLink>(PortNumber, FProtocolType);
  return FPortLink->Port();
}

int32_t TVelhost::SetSuccess() {
  FResultCode = 0;
  FResultDescription = kNoErrors;
  return 0;
}

int32_t TVelhost::SetError(const std::exception& E) {
  const auto* driverError = dynamic_cast<const EDriverError*>(&E);
  // An exception that is not an EDriverError carries no code of its own and is reported as -8.
  FResultCode = driverError ? driverError->ErrorCode : -8;
  FResultDescription = E.what();
  return FResultCode;
}

int32_t TVelhost::SetLockedError(TPrinterPort& Port) {
  return SetLockedError(
      TLockerRec{Port.LockerID(), Port.AppPID(), Port.AppName(), Port.CompName()});
}

int32_t TVelhost::SetLockedError(const TLockerRec& Holder) {
  // A holder on computer TILL1 with pid 42 and application Shop adds " TILL1.42.'Shop'" to the
  // text.
  FResultDescription = std::string(kPortLockedText) + " " + Holder.CompName + "." +
                       std::to_string(Holder.AppPID) + ".'" + Holder.AppName + "'";
  FResultCode = E_PORTLOCKED;
  return E_PORTLOCKED;
}

HRESULT TVelhost::OpenPort(int32_t PortNumber, int32_t BaudRate, int32_t Timeout, int32_t* Res) {
  try {
    GetPort(PortNumber).OpenPort(FID, BaudRate, Timeout);
    *Res = SetSuccess();
  } catch (const std::exception& e) {
    // Must come before SetError: closing stores its own outcome in the result fields and would
    // overwrite the reason for the failure. The caller finds that reason in Res, as the HRESULT
    // stays S_OK.
    DoClosePort();
    *Res = SetError(e);
  }
  return S_OK;
}

int32_t TVelhost::DoClosePort() {
  try {
    // With no port linked there is nothing to close, and that counts as success.
    if (FPortLink) FPortLink->Port().ClosePort(FID);
    return SetSuccess();
  } catch (const std::exception& e) {
    return SetError(e);
  }
}

HRESULT TVelhost::ClosePort(int32_t* Res) {
  *Res = DoClosePort();
  return S_OK;
}

HRESULT TVelhost::SendData(int32_t CmdTimeout, const std::string& TxData, int32_t* ResultCode,
                           std::string* Res) {
  Res->clear();
  *ResultCode = SetSuccess();
  // Before a call has picked a port nothing is sent: the answer is empty and the result code 0.
  if (!FPortLink) return S_OK;
  TPrinterPort& port = FPortLink->Port();
  try {
    const std::string data = HexToData(TxData);
    port.OpenPort(FID);
    // The exchange and the reading of its results under the port's lock.
    struct TExchangeLock {
      TPrinterPort& Port;
      explicit TExchangeLock(TPrinterPort& P) : Port(P) { Port.Lock(); }
      // Runs on every way out, including the returns of the refusals and a throw from the
      // exchange.
      ~TExchangeLock() { Port.Unlock(); }
    } lock(port);
    // Looked at under the exchange lock: no other client's lock is taken
    // between the look and the exchange.
    const TExchangeRight right = port.ExchangeRight(FID, data);
    if (right != TExchangeRight::Granted) {
      // Nothing went: no frames of an earlier exchange pass for this one's.
      FRawAnswer.clear();
      FRawTxData.clear();
    }
    const uint16_t code = CommandCodeOf(data);
    switch (right) {
      case TExchangeRight::Held:
        *ResultCode = SetLockedError(port);
        ConnectLog().Info(fmt::format("{}: command {:X}h on COM{} refused: the port is locked by "
                                      "client {}",
                                      LogLabel(), code, port.PortNumber(), port.LockerID()));
        return S_OK;
      // Same code as for a port held by someone else, but another text: the client has to lock the
      // port again before it goes on.
      case TExchangeRight::TakenBack:
        FResultDescription = kLockTakenBack;
        *ResultCode = FResultCode = E_PORTLOCKED;
        ConnectLog().Info(fmt::format("{}: command {:X}h on COM{} refused: the server took its "
                                      "lock back",
                                      LogLabel(), code, port.PortNumber()));
        return S_OK;
      case TExchangeRight::Granted:
        break;
    }
    port.SendData(static_cast<uint32_t>(CmdTimeout), data, FID);
    // Copied out before the exchange lock goes; after that another client's exchange could replace
    // the port's answer, frames and result code.
    std::string answer = DataToHex(port.Answer());
    FRawAnswer = DataToHex(port.RawAnswer());
    FRawTxData = DataToHex(port.RawTxData());
    *ResultCode = FResultCode = port.ResultCode();
    FResultDescription = port.ResultDescription();
    *Res = std::move(answer);
  } catch (const std::exception& e) {
    Res->clear();
    *ResultCode = SetError(e);
  }
  return S_OK;
}

HRESULT TVelhost::Get_FileVersion(std::string* Value) {
  *Value = ModuleVersion().ToString();
  return S_OK;
}

HRESULT TVelhost::Get_ResultDescription(std::string* Value) {
  *Value = FResultDescription;
  return S_OK;
}

// Unlike OpenPort, a failure here goes out as a COM error through the HRESULT, without SetError.
// CloseCheck and LockPort report exceptions the same way.
HRESULT TVelhost::OpenCheck(int32_t PortNumber, int32_t Password, int32_t* Res) {
  try {
    GetPort(PortNumber).OpenCheck(Password, FID);
    *Res = SetSuccess();
    return S_OK;
  } catch (...) {
    return SafeCallException(std::current_exception(), kVelhostProgID);
  }
}

HRESULT TVelhost::CloseCheck(int32_t PortNumber, int32_t* Res) {
  try {
    GetPort(PortNumber).CloseCheck(FID);
    *Res = SetSuccess();
    return S_OK;
  } catch (...) {
    return SafeCallException(std::current_exception(), kVelhostProgID);
  }
}

HRESULT TVelhost::Connect(int32_t AAppPID, const std::string& AAppName,
                          const std::string& ACompName, int32_t* Res) {
  FAppPID = static_cast<uint32_t>(AAppPID);
  FAppName = AAppName;
  FCompName = ACompName;
  ConnectLog().Info(fmt::format("{}: Connect (pid {}, computer '{}', application '{}')",
                                LogLabel(), FAppPID, LogText(ACompName), LogText(AAppName)));
  // A repeated Connect updates the identity but adds no second entry and sends no second notice.
  // The fields are filled before Add, so the change handler already finds the names.
  if (!FConnected) {
    FConnected = true;
    FClientsLink.Clients().Add(this);
  }
  *Res = SetSuccess();
  return S_OK;
}

HRESULT TVelhost::GetComputerName(std::string* Res) {
  char name[256] = {};
  // The buffer is zeroed and its last byte held back, so the name stays terminated even if it is
  // cut. A failure gives an empty name, still with S_OK.
  if (gethostname(name, sizeof(name) - 1) != 0) {
    Res->clear();
    return S_OK;
  }
  *Res = std::string(name).substr(0, 15);
  return S_OK;
}

HRESULT TVelhost::Get_ResultCode(int32_t* Value) {
  *Value = FResultCode;
  return S_OK;
}

HRESULT TVelhost::LockPort(int32_t PortNumber, int32_t* Res) {
  try {
    TPrinterPort& port = GetPort(PortNumber);
    TLockerRec locker{FID, FAppPID, FAppName, FCompName};
    // Filled by the refusing call itself; asking the port afterwards could name a later holder. A
    // refusal is an ordinary answer, E_PORTLOCKED in Res.
    TLockerRec blocker;
    *Res = port.LockPort(locker, &blocker) ? SetSuccess() : SetLockedError(blocker);
    return S_OK;
  } catch (...) {
    return SafeCallException(std::current_exception(), kVelhostProgID);
  }
}

int32_t TVelhost::DoUnlockPort() {
  if (!FPortLink) return SetSuccess();
  TPrinterPort& port = FPortLink->Port();
  // It counts on no lock now: a lock taken back from it is told no more.
  port.ForgetTakenBack(FID);
  // A port that nobody holds counts as unlocked. If another client holds it, the result is
  // E_PORTLOCKED with that holder's name.
  if (!port.Locked()) return SetSuccess();
  return port.UnlockPort(FID) ? SetSuccess() : SetLockedError(port);
}

HRESULT TVelhost::UnlockPort(int32_t* Res) {
  *Res = DoUnlockPort();
  return S_OK;
}

void TVelhost::AdminUnlock(TPrinterPort& Port) {
  // Its own lock it merely gives up; anyone else's is taken back, with the
  // receipt left open as the idle release takes it.
  if (Port.UnlockPort(FID)) return;
  const int32_t holder = Port.Locked() ? Port.LockerID() : 0;
  if (holder == 0) {
    Port.UnlockPort(0);  // its change notice
    return;
  }
  const TPrinterPort::TTakeBack r = Port.TakeBack(holder);
  // An unlock that neither released a lock nor cancelled a receipt leaves no line in the log.
  if (r.Released || r.Cancelled)
    ConnectLog().Info(
        fmt::format("{}: the administrator's unlock of COM{}: {}", LogLabel(), Port.PortNumber(),
                    r.Say(holder)));
}

// The ports are held, not the list: a cancel waits for the exchange under
// way, and the list's lock would keep every other client from its port.
HRESULT TVelhost::AdminUnlockPort(int32_t PortNumber, int32_t* Res) {
  // Checked before any port is looked up, so a refused client changes nothing. MakeRemoteServer
  // sets the flag for peers that are not on loopback.
  if (FRemotePeer) return Error(E_ACCESSDENIED, kVelhostProgID, kAccessDenied);
  // A port not in the list is not created for this, as GetPort would do; the call then simply
  // succeeds.
  if (auto port = FPortsLink.Ports().HoldByPortNumber(PortNumber)) AdminUnlock(*port);
  *Res = SetSuccess();
  return S_OK;
}

HRESULT TVelhost::AdminUnlockPorts(int32_t* Res) {
  if (FRemotePeer) return Error(E_ACCESSDENIED, kVelhostProgID, kAccessDenied);
  // Each port is held through its own unlock, even if its last client leaves meanwhile.
  for (const auto& port : FPortsLink.Ports().HoldAll()) AdminUnlock(*port);
  *Res = SetSuccess();
  return S_OK;
}

HRESULT TVelhost::Get_ProtocolType(int32_t* Value) {
  *Value = FProtocolType;
  return S_OK;
}

// Takes effect with the next link GetPort makes; a port already linked keeps the type it was made
// with.
HRESULT TVelhost::Set_ProtocolType(int32_t Value) {
  FProtocolType = Value;
  return S_OK;
}

// Hex text kept from SendData: a refused exchange empties it, while opening or locking a port
// leaves it as it was.
HRESULT TVelhost::Get_RawAnswer(std::string* Value) {
  *Value = FRawAnswer;
  return S_OK;
}

HRESULT TVelhost::Get_RawTxData(std::string* Value) {
  *Value = FRawTxData;
  return S_OK;
}
