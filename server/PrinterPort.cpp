#include "server/PrinterPort.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "foundation/PrinterCommand.h"
#include "link/ComPort.h"
#include "link/PrinterProtocolFactory.h"
#include "server/ServerSettings.h"

namespace {

std::atomic<int32_t> NextPortID{0};

std::mutex& ListGuard() {
  static std::mutex m;
  return m;
}

std::weak_ptr<TPrinterPorts>& ListInstance() {
  static std::weak_ptr<TPrinterPorts> instance;
  return instance;
}

std::shared_ptr<TPrinterPorts> GetPrinterPorts() {
  std::lock_guard lock(ListGuard());
  auto list = ListInstance().lock();
  if (!list) {
    list = std::make_shared<TPrinterPorts>();
    ListInstance() = list;
  }
  return list;
}

std::string Password4(int32_t Password) {
  std::string out(4, '\0');
  auto v = static_cast<uint32_t>(Password);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A command that opens a receipt or adds to it: its password is the one the
// receipt's cancel takes.
bool FormsReceipt(uint16_t Code) {
  return (Code >= 0x80 && Code <= 0x87) || Code == 0x8D || Code == 0xFF0D || Code == 0xFF46;
}

}  // namespace

// ------------------------------------------------------------- TPrinterPorts

TPrinterPorts::~TPrinterPorts() {
  std::lock_guard lock(FEventLock);
  FOnChange = nullptr;
}

int TPrinterPorts::Count() {
  std::lock_guard lock(FCS);
  return static_cast<int>(FList.size());
}

TPrinterPort* TPrinterPorts::GetItem(int Index) {
  std::lock_guard lock(FCS);
  return FList.at(static_cast<size_t>(Index)).Port;
}

TPrinterPort* TPrinterPorts::ItemByID(int32_t ID) {
  std::lock_guard lock(FCS);
  for (const auto& i : FList)
    if (i.Port->ID() == ID) return i.Port;
  return nullptr;
}

TPrinterPort* TPrinterPorts::ItemByPortNumber(int32_t PortNumber) {
  std::lock_guard lock(FCS);
  for (const auto& i : FList)
    if (i.Port->PortNumber() == PortNumber) return i.Port;
  return nullptr;
}

std::shared_ptr<TPrinterPort> TPrinterPorts::HoldByPortNumber(int32_t PortNumber) {
  std::lock_guard lock(FCS);
  for (const auto& i : FList)
    if (i.Port->PortNumber() == PortNumber)
      if (auto port = i.Ref.lock()) return port;
  return nullptr;
}

std::vector<std::shared_ptr<TPrinterPort>> TPrinterPorts::HoldAll() {
  std::lock_guard lock(FCS);
  std::vector<std::shared_ptr<TPrinterPort>> out;
  for (const auto& i : FList)
    if (auto port = i.Ref.lock()) out.push_back(std::move(port));
  return out;
}

void TPrinterPorts::UpdateTimers() {
  std::lock_guard lock(FCS);
  for (const auto& i : FList) i.Port->ApplyTimerSettings();
}

void TPrinterPorts::SetOnChange(TPortListEvent Value) {
  std::lock_guard lock(FEventLock);
  FOnChange = std::move(Value);
}

std::shared_ptr<TPrinterPort> TPrinterPorts::Acquire(int32_t PortNumber, int32_t ProtocolType) {
  std::lock_guard lock(FCS);
  for (const auto& i : FList)
    if (i.Port->PortNumber() == PortNumber)
      if (auto port = i.Ref.lock()) return port;
  std::shared_ptr<TPrinterPort> port(new TPrinterPort(*this, PortNumber, ProtocolType));
  Insert(port.get(), port);
  return port;
}

void TPrinterPorts::Insert(TPrinterPort* Port, std::weak_ptr<TPrinterPort> Ref) {
  {
    std::lock_guard lock(FCS);
    FList.push_back({Port, std::move(Ref)});
  }
  Changed(Port, ctInsert);
}

void TPrinterPorts::Remove(TPrinterPort* Port) {
  std::lock_guard lock(FCS);
  Changed(Port, ctRemove);
  FList.erase(
      std::remove_if(FList.begin(), FList.end(), [Port](const Item& i) { return i.Port == Port; }),
      FList.end());
}

void TPrinterPorts::Changed(TPrinterPort* Port, TChangeType ChangeType) {
  TPortListEvent handler;
  {
    std::lock_guard lock(FEventLock);
    handler = FOnChange;
  }
  if (handler) handler(Port, ChangeType);
}

TPrinterPortsLink::TPrinterPortsLink() : FOwner(GetPrinterPorts()) {}

// -------------------------------------------------------------- TPrinterPort

TPrinterPort::TPrinterPort(TPrinterPorts& AOwner, int32_t PortNumber, int32_t AProtocolType)
    : FID(++NextPortID), FOwner(AOwner), FPortNumber(PortNumber) {
  FParams = std::make_unique<TConnectionParams>();
  FParams->ComNumber = PortNumber;
  FParams->ProtocolType = AProtocolType;
  FPort = std::make_shared<TComPort>(*FParams);
  FProtocol = ProtocolFactoryClassByType(AProtocolType).Instance(FPort, *FParams);
  FTimer.SetOnTimer([this](TTimer*) { IdleTimerExpired(); });
  ApplyTimerSettings();
}

TPrinterPort::~TPrinterPort() {
  // Out of the list first: nobody finds a port that is being taken apart.
  FOwner.Remove(this);
  FTimer.SetEnabled(false);
  try {
    FPort->Close();
  } catch (const std::exception& e) {
    FLogger.Error("Close", e);
  }
  FProtocol.reset();
}

bool TPrinterPort::Locked() {
  std::lock_guard l(FStateLock);
  return FLocked;
}
int32_t TPrinterPort::LockerID() {
  std::lock_guard l(FStateLock);
  return FLockerID;
}
uint32_t TPrinterPort::AppPID() {
  std::lock_guard l(FStateLock);
  return FAppPID;
}
std::string TPrinterPort::AppName() {
  std::lock_guard l(FStateLock);
  return FAppName;
}
std::string TPrinterPort::CompName() {
  std::lock_guard l(FStateLock);
  return FCompName;
}
bool TPrinterPort::CheckOpened() {
  std::lock_guard l(FStateLock);
  return FCheckOpened;
}
void TPrinterPort::SetCheckOpened(bool Value) {
  std::lock_guard l(FStateLock);
  FCheckOpened = Value;
}

bool TPrinterPort::Opened() {
  return FPort->GetOpened();
}

int32_t TPrinterPort::ResultCode() const {
  const std::string& a = FCommand.Answer;
  if (a.size() >= 3) return static_cast<uint8_t>(a[0]) == 0xFF ? static_cast<uint8_t>(a[2]) : 0;
  if (a.size() == 2) return static_cast<uint8_t>(a[0]) != 0xFF ? static_cast<uint8_t>(a[1]) : 0;
  return 0;
}

bool TPrinterPort::LockPort(const TLockerRec& ALocker, TLockerRec* Blocker) {
  {
    std::lock_guard l(FStateLock);
    const auto now = std::chrono::steady_clock::now();
    const TLockerRec* first = FirstWaiter(now);
    // A free port goes to the client that has waited longest: without that a
    // holder that takes the lock again right after UnlockPort would always
    // win against a till waiting in LockPortTimeout.
    const bool held = FLocked && FLockerID != ALocker.ID;
    const bool queued = !FLocked && first != nullptr && first->ID != ALocker.ID;
    if (held || queued) {
      if (Blocker) *Blocker = held ? TLockerRec{FLockerID, FAppPID, FAppName, FCompName} : *first;
      auto it = std::find_if(FWaiters.begin(), FWaiters.end(),
                             [&](const TWaiter& w) { return w.Locker.ID == ALocker.ID; });
      if (it == FWaiters.end()) {
        FWaiters.push_back({ALocker, now, 1});
      } else {
        it->LastAsked = now;
        ++it->Refusals;
      }
      return false;
    }
    std::erase_if(FWaiters, [&](const TWaiter& w) { return w.Locker.ID == ALocker.ID; });
    std::erase(FTakenBack, ALocker.ID);
  }
  RestartIdleTimer();
  {
    std::lock_guard l(FStateLock);
    FLocked = true;
    FLockerID = ALocker.ID;
    FAppPID = ALocker.AppPID;
    FAppName = ALocker.AppName;
    FCompName = ALocker.CompName;
  }
  Changed(ctChange);
  return true;
}

const TLockerRec* TPrinterPort::FirstWaiter(std::chrono::steady_clock::time_point Now) {
  const auto stale = Now - std::chrono::milliseconds(kLockWaitMs);
  std::erase_if(FWaiters, [&](const TWaiter& w) { return w.LastAsked < stale; });
  for (const TWaiter& w : FWaiters)
    if (w.Refusals >= 2) return &w.Locker;
  return nullptr;
}

void TPrinterPort::ForgetClient(int32_t ClientID) {
  std::lock_guard l(FStateLock);
  std::erase_if(FWaiters, [&](const TWaiter& w) { return w.Locker.ID == ClientID; });
  std::erase(FTakenBack, ClientID);
}

void TPrinterPort::ForgetTakenBack(int32_t ClientID) {
  std::lock_guard l(FStateLock);
  std::erase(FTakenBack, ClientID);
}

bool TPrinterPort::UnlockPort(int32_t AID) {
  return Release(AID, std::nullopt);
}

bool TPrinterPort::Release(int32_t AID, std::optional<int32_t> Holder) {
  {
    std::lock_guard l(FStateLock);
    if (AID != 0 && AID != FLockerID) return false;
    if (Holder && (FLocked ? FLockerID : 0) != *Holder) return false;
    // Its commands would go on as if it held the register: it is told.
    if (AID == 0 && FLocked && FLockerID != 0 &&
        std::find(FTakenBack.begin(), FTakenBack.end(), FLockerID) == FTakenBack.end())
      FTakenBack.push_back(FLockerID);
    FLockerID = 0;
    FLocked = false;
    FPassHolder = 0;
    FPassKeptTicks = 0;
  }
  Changed(ctChange);
  return true;
}

void TPrinterPort::OpenPort(int32_t ClientID) {
  if (Locked() && LockerID() == ClientID) RestartIdleTimer();
  FPort->Open();
  FTimer.SetEnabled(ServerSettings.AutoPortClose);
}

void TPrinterPort::OpenPort(int32_t ClientID, int32_t BaudRate, int32_t Timeout) {
  // Not while an exchange reads them.
  std::lock_guard lock(FCS);
  bool other;
  {
    std::lock_guard l(FStateLock);
    other = FLocked && FLockerID != ClientID;
  }
  if (!other && !Opened()) {
    FParams->BaudRate = BaudRate;
    FParams->Timeout = Timeout;
  }
  OpenPort(ClientID);
}

void TPrinterPort::ClosePort(int32_t ClientID) {
  bool holder, other;
  {
    std::lock_guard l(FStateLock);
    holder = FLocked && FLockerID == ClientID;
    other = FLocked && FLockerID != ClientID;
  }
  // The line and the idle time are the holder's: another client's close,
  // its end included, leaves both.
  if (other) return;
  if (holder) RestartIdleTimer();
  {
    // Not in the middle of another client's exchange.
    std::lock_guard lock(FCS);
    FPort->Close();
  }
  FTimer.SetEnabled(false);
}

TExchangeRight TPrinterPort::ExchangeRight(int32_t ClientID, const std::string& Data) {
  std::lock_guard l(FStateLock);
  if (std::find(FTakenBack.begin(), FTakenBack.end(), ClientID) != FTakenBack.end())
    return TExchangeRight::TakenBack;
  if (FLocked && FLockerID != ClientID && !CommandOnlyReads(CommandCodeOf(Data)))
    return TExchangeRight::Held;
  return TExchangeRight::Granted;
}

void TPrinterPort::OpenCheck(int32_t APassword, int32_t ClientID) {
  std::lock_guard l(FStateLock);
  if (FLocked && ClientID != 0 && FLockerID != ClientID) return;
  FCheckOpened = true;
  FPassword = APassword;
  FCheckOwner = ClientID;
}

bool TPrinterPort::CancelReceiptOfGoneClient(int32_t ClientID) {
  // The window offers the cancel only with the idle release: both, as there.
  if (!ServerSettings.AutoRecCancel || !ServerSettings.AutoPortClose) return false;
  // The holder's receipt whether or not its mark came (the mark is a call
  // of its own after the item); with no lock held, the one it marked.
  auto concerns = [&] {
    std::lock_guard l(FStateLock);
    const bool held = FLocked && FLockerID == ClientID;
    const bool marked = !FLocked && FCheckOpened && FCheckOwner == ClientID;
    return held || marked;
  };
  // Nothing of its own: no wait for another client's exchange.
  if (!concerns()) return false;
  // The exchange lock from the check to the cancel: no other client's
  // exchange opens a receipt meanwhile, and none uses the line while it is
  // opened again.
  std::lock_guard lock(FCS);
  if (!concerns()) return false;
  try {
    // The client may have closed the port before it went.
    FPort->Open();
  } catch (const std::exception& e) {
    FLogger.Error("CancelReceiptOfGoneClient", e);
    return false;
  }
  return CancelReceiptIfOpen();
}

void TPrinterPort::CloseCheck(int32_t ClientID) {
  std::lock_guard l(FStateLock);
  if (FLocked && ClientID != 0 && FLockerID != ClientID) return;
  FCheckOpened = false;
}

void TPrinterPort::SendData(uint32_t CmdTimeout, const std::string& Data, int32_t ClientID) {
  bool holder, locked;
  {
    std::lock_guard l(FStateLock);
    locked = FLocked;
    holder = FLocked && FLockerID == ClientID;
  }
  // The idle release is for a holder gone silent: another client's exchange
  // (a status poll, say) says nothing of the holder.
  if (holder || !locked) RestartIdleTimer();
  // An OFD pass holds the lock from the read of the FN's message (FF31h) to
  // the writing of its ticket (FF32h); it waits for the OFD in between. A
  // new pass (FF30h) ends one that wrote no ticket. Only the holder's own
  // pass counts, and only a read the register answered.
  const uint16_t code = CommandCodeOf(Data);
  const bool passCommand = code == 0xFF30 || code == 0xFF31 || code == 0xFF32;
  if (holder && passCommand) {
    std::lock_guard l(FStateLock);
    FPassHolder = 0;
    FPassKeptTicks = 0;
  }
  // The code field follows the client's command, so the protocols treat its
  // special commands as they do locally, and no earlier answer is left over.
  FCommand.Code = code;
  FCommand.Command = Data;
  FCommand.Timeout = static_cast<int32_t>(std::min<uint32_t>(CmdTimeout, INT32_MAX));
  FCommand.Answer.clear();
  FCommand.TxData.clear();
  FCommand.RxData.clear();
  FProtocol->Send(FCommand);
  if (FormsReceipt(code) && ResultCode() == 0) {
    // The password the cancel of this receipt takes, mark or no mark.
    const size_t at = code > 0xFF ? 2 : 1;
    if (Data.size() >= at + 4) {
      int32_t password = 0;
      for (int i = 3; i >= 0; --i)
        password = static_cast<int32_t>(static_cast<uint32_t>(password) << 8 |
                                        static_cast<uint8_t>(Data[at + i]));
      std::lock_guard l(FStateLock);
      FPassword = password;
    }
  }
  if (holder && code == 0xFF31 && ResultCode() == 0) {
    std::lock_guard l(FStateLock);
    // Still its lock: the idle timer may have released it meanwhile.
    if (FLocked && FLockerID == ClientID) FPassHolder = ClientID;
  }
}

void TPrinterPort::ApplyTimerSettings() {
  FTimer.SetEnabled(ServerSettings.AutoPortClose);
  FTimer.SetInterval(static_cast<uint32_t>(std::max<int32_t>(ServerSettings.CloseTimeout, 0)));
}

void TPrinterPort::RestartIdleTimer() {
  FTimer.SetEnabled(false);
  ApplyTimerSettings();
}

void TPrinterPort::IdleTimerExpired() {
  // Released now, the lock would let another client's pass read the same
  // message and send it again; kept without bound, a pass that ended without
  // its ticket or a hung holder would keep every other client out.
  // The holder's pass waits for the OFD when the holder has read the FN's
  // message and neither written a ticket nor begun another pass.
  bool waits = false, keep = false, logged = false;
  int32_t holder = 0;
  {
    std::lock_guard l(FStateLock);
    if (FLocked) holder = FLockerID;
    waits = ServerSettings.AutoPortClose && FLocked && FPassHolder != 0 && FPassHolder == FLockerID;
    if (waits) {
      logged = FPassKeptTicks > 0;
      const int64_t kept =
          int64_t{++FPassKeptTicks} * std::max<int32_t>(ServerSettings.CloseTimeout, 0);
      keep = kept < kPassKeepMs;
    }
  }
  if (waits && keep) {
    if (!logged)
      FLogger.Info(fmt::format(
          "COM{}: idle, the lock of client {} kept: its OFD pass waits for the OFD's answer",
          FPortNumber, holder));
    return;
  }
  if (holder != 0) {
    if (!ServerSettings.AutoPortClose) return;
    const TTakeBack r = TakeBack(holder);
    if (r.Released && waits)
      FLogger.Info(fmt::format(
          "COM{}: idle, the lock of client {} released: its OFD pass wrote no ticket in {} s{}",
          FPortNumber, holder, kPassKeepMs / 1000,
          r.Cancelled ? ", the receipt it left open cancelled" : ""));
    else if (r.Released || r.Cancelled)
      FLogger.Info(fmt::format("COM{}: idle, {}", FPortNumber, r.Say(holder)));
    return;
  }
  // On a free port, a receipt marked open.
  if (ServerSettings.AutoRecCancel && CancelIdleReceipt(0))
    FLogger.Info(
        fmt::format("COM{}: idle, the receipt marked open on the free port cancelled", FPortNumber));
  // Its change notice; a lock taken meanwhile is not the silent one's.
  if (ServerSettings.AutoPortClose) Release(0, 0);
}

TPrinterPort::TTakeBack TPrinterPort::TakeBack(int32_t Holder) {
  TTakeBack r;
  if (!ServerSettings.AutoRecCancel || !ServerSettings.AutoPortClose) {
    r.Released = Release(0, Holder);
    return r;
  }
  // The cancel and the release under one exchange lock: no command of the
  // holder goes between them into a receipt of its own.
  std::lock_guard lock(FCS);
  r.Cancelled = CancelIdleReceipt(Holder);
  r.Released = Release(0, Holder);
  return r;
}

std::string TPrinterPort::TTakeBack::Say(int32_t Holder) const {
  if (!Released) return fmt::format("the receipt of client {} cancelled", Holder);
  return fmt::format("the lock of client {} released{}", Holder,
                     Cancelled ? ", the receipt it left open cancelled" : "");
}

bool TPrinterPort::CancelIdleReceipt(int32_t Holder) {
  std::lock_guard lock(FCS);
  {
    // Looked at again under the exchange lock: an exchange under way may
    // have changed it.
    std::lock_guard l(FStateLock);
    if (Holder != 0 ? !(FLocked && FLockerID == Holder) : (FLocked || !FCheckOpened)) return false;
  }
  const bool open = Opened();
  // A free line another client closed as it went holds no silent holder's
  // receipt.
  if (!open && Holder == 0) return false;
  bool cancelled = false;
  try {
    // The silent holder closed its line: opened for the cancel and closed
    // again.
    if (!open) FPort->Open();
    cancelled = CancelReceiptIfOpen();
    if (!open) FPort->Close();
  } catch (const std::exception& e) {
    FLogger.Error("IdleTimerExpired", e);
  }
  return cancelled;
}

bool TPrinterPort::CancelReceiptIfOpen() {
  std::lock_guard lock(FCS);
  try {
    if (QueryDeviceStatus() && (FStatus[kStatusModeOffset] & 0x0F) == 8) return CancelOpenReceipt();
  } catch (const std::exception& e) {
    FLogger.Error("CancelReceiptIfOpen", e);
  }
  return false;
}

bool TPrinterPort::QueryDeviceStatus() {
  int32_t password;
  {
    std::lock_guard l(FStateLock);
    password = FPassword;
  }
  return SendServiceCommand(std::string(1, '\x11') + Password4(password));
}

bool TPrinterPort::CancelOpenReceipt() {
  int32_t password;
  {
    std::lock_guard l(FStateLock);
    password = FPassword;
  }
  bool cancelled = false;
  try {
    cancelled = SendServiceCommand(std::string(1, '\x88') + Password4(password));
  } catch (...) {
    SetCheckOpened(false);
    throw;
  }
  SetCheckOpened(false);
  return cancelled;
}

bool TPrinterPort::SendServiceCommand(const std::string& Data) {
  FCommand.Code = CommandCodeOf(Data);
  FCommand.Command = Data;
  FCommand.Timeout = 10000;
  FCommand.Answer.clear();
  FCommand.TxData.clear();
  FCommand.RxData.clear();
  FProtocol->Send(FCommand);
  const std::string& a = FCommand.Answer;
  if (a.size() < 2) return false;
  uint8_t error;
  if (static_cast<uint8_t>(a[0]) == 0xFF) {
    FCommand.Code =
        static_cast<uint16_t>(static_cast<uint8_t>(a[0]) | (static_cast<uint8_t>(a[1]) << 8));
    error = a.size() >= 3 ? static_cast<uint8_t>(a[2]) : 0;
  } else {
    FCommand.Code = static_cast<uint8_t>(a[0]);
    error = static_cast<uint8_t>(a[1]);
  }
  if (error != 0) return false;
  if (FCommand.Code == 0x11) {
    const size_t n = std::min<size_t>(a.size() - 2, FStatus.size());
    std::copy_n(reinterpret_cast<const uint8_t*>(a.data()) + 2, n, FStatus.begin());
  }
  return true;
}

// ---------------------------------------------------------- TPrinterPortLink

TPrinterPortLink::TPrinterPortLink(int32_t PortNumber, int32_t AProtocolType) {
  FOwner = FPortsLink.Ports().Acquire(PortNumber, AProtocolType);
}

TPrinterPortLink::~TPrinterPortLink() {
  FOwner.reset();
}
