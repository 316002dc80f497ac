#pragma once
// A serial port with a background thread that reports received bytes and
// line events as they come, for the XMODEM sender, which needs the device's
// answers the moment they come while the driver's own port is closed.
//
// The port is named "COMn"; the number maps to a device through the
// registry's SERIALCOMM key, as every port of the driver does.
//
// The event thread is the line's only reader: it takes what arrives into the
// port's input queue (so it sees the event character), and Read takes from
// that queue. Line errors, breaks and modem-line changes come from the line's
// counters (TIOCGICOUNT) and modem status, looked at every few milliseconds
// while such an event is watched; a pty keeps neither.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/serial/SerialLine.h"
#include "platform/sync/SyncObjs.h"

class TCustomComm;

// The port events, in the system's numbering.
inline constexpr uint32_t EV_RXCHAR = 0x0001;
inline constexpr uint32_t EV_RXFLAG = 0x0002;
inline constexpr uint32_t EV_TXEMPTY = 0x0004;
inline constexpr uint32_t EV_CTS = 0x0008;
inline constexpr uint32_t EV_DSR = 0x0010;
inline constexpr uint32_t EV_RLSD = 0x0020;
inline constexpr uint32_t EV_BREAK = 0x0040;
inline constexpr uint32_t EV_ERR = 0x0080;
inline constexpr uint32_t EV_RING = 0x0100;

enum TCommOption { coParityCheck, coDsrSensitivity, coIgnoreXOff, coErrorChar, coNullStrip };
using TCommOptions = std::set<TCommOption>;
enum TFlowControl { fcNone, fcCTS, fcDTR, fcSoftware, fcDefault };

using TNotifyEvent = std::function<void(TCustomComm& Sender)>;
using TCommRxCharEvent = std::function<void(TCustomComm& Sender, int Count)>;
// Errors: the CE_ flags of the line errors since the last event.
using TCommErrorEvent = std::function<void(TCustomComm& Sender, uint32_t Errors)>;

// The port's special characters; a change rebuilds the owner's line settings.
class TCommEventChars {
 public:
  explicit TCommEventChars(TCustomComm* Owner) : FOwner(Owner) {}
  char GetXonChar() const { return FXonChar; }
  char GetXoffChar() const { return FXoffChar; }
  char GetErrorChar() const { return FErrorChar; }
  char GetEofChar() const { return FEofChar; }
  char GetEvtChar() const { return FEvtChar; }
  void SetXonChar(char Value) { SetEventChar(1, Value); }
  void SetXoffChar(char Value) { SetEventChar(2, Value); }
  void SetErrorChar(char Value) { SetEventChar(3, Value); }
  void SetEofChar(char Value) { SetEventChar(4, Value); }
  void SetEvtChar(char Value) { SetEventChar(5, Value); }
  // Index 1 to 5: XON, XOFF, error, end-of-file, event character.
  void SetEventChar(int Index, char Value);
  // Copies the five characters (the owner stays).
  void Assign(const TCommEventChars& Source);

 private:
  TCustomComm* FOwner;
  char FXonChar = 0;
  char FXoffChar = 0;
  char FErrorChar = 0;
  char FEofChar = 0;
  char FEvtChar = 0;
};

class TCustomComm {
 public:
  TCustomComm();
  // Closes the port.
  virtual ~TCustomComm();
  TCustomComm(const TCustomComm&) = delete;
  TCustomComm& operator=(const TCustomComm&) = delete;

  // Three attempts 100 ms apart; then raises "Ошибка открытия порта %s. %s".
  void Open();
  void Close();
  bool GetEnabled() const { return FLine.IsOpen(); }
  void SetEnabled(bool Value);

  // Writes every byte; opens a closed port first. Nothing for "".
  void Write(const std::string& Data);
  // The bytes that came within ReadTimeout, at most Count; "" when none came.
  std::string Read(int Count);

  // Bytes waiting in the input or output queue; -1 when the port is closed.
  int InQueCount();
  int OutQueCount();
  void PurgeIn();
  void PurgeOut();
  void SetDTRState(bool Value);
  void SetRTSState(bool Value);
  // Starts or ends a break; then both directions are purged.
  void SetBREAKState(bool Value);
  // Sending goes on (true) or stops (false) as after a received XON or XOFF.
  void SetXONState(bool Value);

  // The modem lines; all false when the port is closed.
  bool GetCTS();
  bool GetDSR();
  bool GetRING();
  bool GetRLSD();
  // Why sending waits. Only CtsHold can be known here: a terminal does not
  // tell whether an XOFF stopped it or was sent, and has no DSR or carrier
  // flow control; those read false.
  bool GetCtsHold();
  bool GetDsrHold() { return false; }
  bool GetRlsdHold() { return false; }
  bool GetXoffHold() { return false; }
  bool GetXOffSent() { return false; }
  int GetHandle() const { return FLine.Fd(); }

  const std::string& GetPortName() const { return FPortName; }
  // Another name closes the port first.
  void SetPortName(const std::string& Value);
  // Line settings: a change rebuilds them on an open port.
  int GetBaudRate() const { return FBaudRate; }
  void SetBaudRate(int Value);
  // Codes 0 none, 1 odd, 2 even, 3 mark, 4 space.
  int GetParity() const { return FParity; }
  void SetParity(int Value);
  // Codes 0 one, 1 one and a half, 2 two.
  int GetStopbits() const { return FStopbits; }
  void SetStopbits(int Value);
  int GetDatabits() const { return FDatabits; }
  void SetDatabits(int Value);
  // Only coParityCheck and coIgnoreXOff (which is how this system always
  // sends) can be applied; the others make the line refuse.
  const TCommOptions& GetOptions() const { return FOptions; }
  void SetOptions(const TCommOptions& Value);
  // fcDTR cannot be applied: termios has no DTR/DSR handshake.
  TFlowControl GetFlowControl() const { return FFlowControl; }
  void SetFlowControl(TFlowControl Value);
  TCommEventChars& EventChars() { return FEventChars; }

  int GetReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int Value) { FReadTimeout = Value; }
  int GetWriteTimeout() const { return FWriteTimeout; }
  void SetWriteTimeout(int Value) { FWriteTimeout = Value; }
  // The input queue holds up to ReadBufSize bytes; beyond, the line keeps
  // them. The output queue is the line's own.
  int GetReadBufSize() const { return FReadBufSize; }
  void SetReadBufSize(int Value) { FReadBufSize = Value; }
  int GetWriteBufSize() const { return FWriteBufSize; }
  void SetWriteBufSize(int Value) { FWriteBufSize = Value; }
  // The events that wake the event thread (EV_ flags), taken at Open.
  uint32_t GetMonitorEvents() const { return FMonitorEvents; }
  void SetMonitorEvents(uint32_t Value) { FMonitorEvents = Value; }

  // The handlers run on the port's event thread.
  void SetOnRxChar(TCommRxCharEvent Value);
  void SetOnBreak(TNotifyEvent Value);
  void SetOnCts(TNotifyEvent Value);
  void SetOnDsr(TNotifyEvent Value);
  void SetOnError(TCommErrorEvent Value);
  void SetOnRing(TNotifyEvent Value);
  void SetOnRlsd(TNotifyEvent Value);
  void SetOnRxFlag(TNotifyEvent Value);
  void SetOnTxEmpty(TNotifyEvent Value);

 private:
  friend class TCommEventChars;
  struct Handlers {
    TCommRxCharEvent RxChar;
    TNotifyEvent Break, Cts, Dsr, Ring, Rlsd, RxFlag, TxEmpty;
    TCommErrorEvent Error;
  };

  template <typename F>
  void SetHandler(F Handlers::*Slot, F Value);
  void UpdateDataControlBlock();
  // Stores a line setting and rebuilds the line; puts it back when refused.
  template <typename T>
  void Change(T& Field, const T& Value);
  void EventThread();
  void StopEventThread();
  void Wake();
  // Takes what the line holds into the input queue, up to ReadBufSize;
  // adds EV_RXCHAR and EV_RXFLAG to Events. False when the line hung up.
  bool Pull(uint32_t& Events);
  // The line's errors and modem-line changes since last looked at.
  uint32_t WatchLine(uint32_t& Errors);
  void HandleCommEvent(uint32_t Events, uint32_t Errors);
  size_t InputQueued();

  velkor::serial::SerialLine FLine;
  TCriticalSection FLock;
  std::string FPortName = "COM1";
  int FBaudRate = 9600;
  int FParity = 0;
  int FStopbits = 0;
  int FDatabits = 8;
  TCommOptions FOptions;
  TFlowControl FFlowControl = fcNone;
  TCommEventChars FEventChars{this};
  int FReadTimeout = 1000;
  int FWriteTimeout = 1000;
  int FReadBufSize = 1024;
  int FWriteBufSize = 1024;
  uint32_t FMonitorEvents = 0x1FFF;

  std::mutex FHandlerLock;
  Handlers FHandlers;

  // The input queue, filled by the event thread.
  std::mutex FInputLock;
  std::condition_variable FInputCame;
  std::string FInput;

  std::thread FEventThread;
  std::atomic<bool> FStopEvents{false};
  std::atomic<bool> FTxPending{false};
  std::atomic<bool> FRxHandlerSet{false};
  int FWakeFd = -1;
  // What the event thread last saw of the line.
  velkor::serial::LineErrorCounts FCounts;
  bool FHasCounts = false;
  bool FModemLines = false;
  int FModemBits = 0;
};

// The port the XMODEM sender makes.
class TAsyncSerialPort : public TCustomComm {};
