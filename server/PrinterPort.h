#pragma once
// The serial ports the sharing server owns for its clients: one port object
// per COM number, shared by every client that opens that number, with a
// lock that keeps the other clients' commands from the register, an
// open-receipt mark and an idle timer. Holders keep the
// process-wide list and each port alive through link objects: the list and a
// port go when their last link goes.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/untLogger.h"
#include "link/ConnectionParams.h"
#include "link/PrinterProtocolInterface.h"
#include "link/SerialPort.h"
#include "server/untTimer.h"

enum TChangeType : int32_t { ctInsert = 0, ctRemove = 1, ctChange = 2 };

struct TLockerRec {
  int32_t ID = 0;
  uint32_t AppPID = 0;
  std::string AppName;
  std::string CompName;
};

class TPrinterPort;
class TPrinterPorts;

// Whether a client's command may go to the register.
enum class TExchangeRight {
  Granted,
  Held,       // another client holds the lock, and the command does more than read
  TakenBack,  // the server took the client's lock back, and it has not locked again
};

// Told of every change; may be called on any thread, so it must not block.
using TPortListEvent = std::function<void(TPrinterPort* Sender, TChangeType ChangeType)>;

// The mode byte's offset in the status data the idle timer keeps.
inline constexpr size_t kStatusModeOffset = 13;

// How long the idle release keeps the lock of a pass that waits for the OFD:
// twice what a pass of the driver's default settings waits (5 s to connect,
// 10 s for the answer). A pass that ended without its ticket, or a holder
// that hung, keeps the other clients out no longer than this.
inline constexpr int32_t kPassKeepMs = 30000;

// A client whose LockPort was refused twice, the last time within this
// time, waits for the lock: LockPortTimeout asks again every 20 ms, so it
// stays in the queue while it waits, and one that gave up keeps a free port
// from the others no longer than this. A single refused LockPort (an OFD
// pass that finds the port taken and lets it be) is no waiting.
inline constexpr int32_t kLockWaitMs = 1000;

class TPrinterPorts {
 public:
  TPrinterPorts() = default;
  ~TPrinterPorts();
  TPrinterPorts(const TPrinterPorts&) = delete;
  TPrinterPorts& operator=(const TPrinterPorts&) = delete;

  void Lock() { FCS.lock(); }
  void Unlock() { FCS.unlock(); }
  int Count();
  // Inside Lock: ports in order of creation.
  TPrinterPort* GetItem(int Index);
  TPrinterPort* ItemByID(int32_t ID);
  TPrinterPort* ItemByPortNumber(int32_t PortNumber);
  // Kept alive for a caller that waits with them outside Lock: the port of
  // the number (none when there is none), or every port.
  std::shared_ptr<TPrinterPort> HoldByPortNumber(int32_t PortNumber);
  std::vector<std::shared_ptr<TPrinterPort>> HoldAll();
  // Every port's idle timer follows the settings again.
  void UpdateTimers();
  void SetOnChange(TPortListEvent Value);

 private:
  friend class TPrinterPort;
  friend class TPrinterPortLink;
  // The port of the number, made with the protocol type when there is none.
  std::shared_ptr<TPrinterPort> Acquire(int32_t PortNumber, int32_t ProtocolType);
  void Insert(TPrinterPort* Port, std::weak_ptr<TPrinterPort> Ref);
  void Remove(TPrinterPort* Port);
  void Changed(TPrinterPort* Port, TChangeType ChangeType);

  struct Item {
    TPrinterPort* Port;
    std::weak_ptr<TPrinterPort> Ref;
  };
  std::recursive_mutex FCS;
  std::vector<Item> FList;
  std::mutex FEventLock;
  TPortListEvent FOnChange;
};

// Keeps the process-wide list alive; the first link makes it.
class TPrinterPortsLink {
 public:
  TPrinterPortsLink();
  TPrinterPorts& Ports() const { return *FOwner; }

 private:
  std::shared_ptr<TPrinterPorts> FOwner;
};

class TPrinterPort {
 public:
  ~TPrinterPort();
  TPrinterPort(const TPrinterPort&) = delete;
  TPrinterPort& operator=(const TPrinterPort&) = delete;

  int32_t ID() const { return FID; }
  int32_t PortNumber() const { return FPortNumber; }
  // The frame protocol type the port was made with.
  int32_t ProtocolType() const { return FParams->ProtocolType; }
  bool Locked();
  int32_t LockerID();
  uint32_t AppPID();
  std::string AppName();
  std::string CompName();
  bool CheckOpened();
  void SetCheckOpened(bool Value);
  bool Opened();
  int32_t BaudRate() const { return FParams->BaudRate; }
  void SetBaudRate(int32_t Value) { FParams->BaudRate = Value; }
  int32_t Timeout() const { return FParams->Timeout; }
  void SetTimeout(int32_t Value) { FParams->Timeout = Value; }
  TTimer& IdleTimer() { return FTimer; }

  // Results of the last exchange; read inside Lock.
  int32_t ResultCode() const;
  std::string ResultDescription() const { return {}; }
  const std::string& Answer() const { return FCommand.Answer; }
  const std::string& RawAnswer() const { return FCommand.RxData; }
  const std::string& RawTxData() const { return FCommand.TxData; }

  // False when another client holds the lock, or when the port is free but
  // another client has waited for it longer: a released lock goes to the
  // client that has waited longest. Blocker, when given, gets who keeps it.
  bool LockPort(const TLockerRec& ALocker, TLockerRec* Blocker = nullptr);
  // By the holder, or by 0 (the administrator and the idle timer): a lock
  // taken back so refuses its holder's commands until it locks again.
  bool UnlockPort(int32_t AID);
  // What became of a lock taken back: the lock released (not when it
  // changed hands meanwhile), the receipt left open cancelled.
  struct TTakeBack {
    bool Released = false;
    bool Cancelled = false;
    // For the log: "the lock of client 3 released, …".
    std::string Say(int32_t Holder) const;
  };
  // The idle release of a silent Holder, and the administrator's unlock of
  // another client's lock: with AutoRecCancel (and AutoPortClose) its
  // receipt is cancelled first, under the exchange lock; only Holder's lock
  // is released, not one another client took while this waited.
  TTakeBack TakeBack(int32_t Holder);
  // The client's own unlock: it no longer counts on a lock the server took
  // back, and its commands are not refused for that any more.
  void ForgetTakenBack(int32_t ClientID);
  // Under Lock: what the client may send now.
  TExchangeRight ExchangeRight(int32_t ClientID, const std::string& Data);
  // A client's end: it waits for the lock no more.
  void ForgetClient(int32_t ClientID);
  void OpenPort(int32_t ClientID);
  // A closed line is opened with the client's speed and time-out; an open
  // one, or one another client holds the lock of, keeps its own.
  void OpenPort(int32_t ClientID, int32_t BaudRate, int32_t Timeout);
  // Another client's lock keeps the line open under its holder.
  void ClosePort(int32_t ClientID);
  // The mark of an open receipt, with the password to cancel it and the
  // client that said so; a client's mark of a port another client holds
  // is not taken.
  void OpenCheck(int32_t APassword, int32_t ClientID = 0);
  void CloseCheck(int32_t ClientID = 0);
  // A client's end: with AutoRecCancel (and AutoPortClose, which it goes
  // with), the receipt the device still has open is cancelled when the
  // client held the lock, marked or not, or when it marked the receipt
  // itself while nobody held the lock. True when cancelled.
  bool CancelReceiptOfGoneClient(int32_t ClientID);
  // One exchange of the client; the caller holds Lock.
  void SendData(uint32_t CmdTimeout, const std::string& Data, int32_t ClientID);

  // The exchange lock, held around every exchange with the device.
  void Lock() { FCS.lock(); }
  void Unlock() { FCS.unlock(); }

  void ApplyTimerSettings();
  void RestartIdleTimer();
  // The idle timer's tick; public for the tests that drive it by hand.
  void IdleTimerExpired();

 private:
  friend class TPrinterPorts;
  TPrinterPort(TPrinterPorts& AOwner, int32_t PortNumber, int32_t AProtocolType);
  bool CancelReceiptIfOpen();
  // UnlockPort's; with Holder, only while Holder (0: nobody) holds the lock.
  bool Release(int32_t AID, std::optional<int32_t> Holder);
  // The idle tick's cancel, under the exchange lock: the receipt of the
  // silent Holder, or with 0 one marked open on a free port. True when
  // cancelled.
  bool CancelIdleReceipt(int32_t Holder);
  bool QueryDeviceStatus();
  bool CancelOpenReceipt();
  bool SendServiceCommand(const std::string& Data);
  void Changed(TChangeType ChangeType) { FOwner.Changed(this, ChangeType); }
  // Under FStateLock: the clients that stopped asking leave the queue; the
  // one that has waited longest, nullptr when none waits.
  const TLockerRec* FirstWaiter(std::chrono::steady_clock::time_point Now);

  TLogger FLogger{"TPrinterPort"};
  int32_t FID;
  TPrinterPorts& FOwner;
  TTimer FTimer;
  std::mutex FStateLock;  // the lock's and the mark's fields
  uint32_t FAppPID = 0;
  std::string FAppName;
  std::string FCompName;
  bool FLocked = false;
  int32_t FLockerID = 0;
  int32_t FPassword = 0;
  bool FCheckOpened = false;
  int32_t FCheckOwner = 0;     // the client that marked the receipt open
  int32_t FPassHolder = 0;     // the lock holder whose pass has a message out
  int32_t FPassKeptTicks = 0;  // idle ticks that kept the pass's lock
  struct TWaiter {
    TLockerRec Locker;
    std::chrono::steady_clock::time_point LastAsked;
    int Refusals;
  };
  std::vector<TWaiter> FWaiters;  // refused LockPort, in order of the first refusal
  // The clients whose lock the server took back.
  std::vector<int32_t> FTakenBack;
  std::array<uint8_t, 50> FStatus{};
  int32_t FPortNumber;
  std::recursive_mutex FCS;
  std::unique_ptr<TConnectionParams> FParams;
  ISerialPortPtr FPort;
  IPrinterProtocolPtr FProtocol;
  TCommandRec FCommand;
};

// A client's hold on the port of one COM number.
class TPrinterPortLink {
 public:
  TPrinterPortLink(int32_t PortNumber, int32_t AProtocolType);
  ~TPrinterPortLink();
  TPrinterPortLink(const TPrinterPortLink&) = delete;
  TPrinterPortLink& operator=(const TPrinterPortLink&) = delete;

  TPrinterPort& Port() const { return *FOwner; }

 private:
  TPrinterPortsLink FPortsLink;  // keeps the list alive while the link lives
  std::shared_ptr<TPrinterPort> FOwner;
};
