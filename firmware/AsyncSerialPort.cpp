/*
 * Runs a serial line with a background thread that turns arriving bytes and line changes into
 * handler calls. Open configures the line and starts EventThread, which polls the line and an
 * eventfd, moves bytes into FInput through Pull and passes events to HandleCommEvent. Read takes
 * from FInput, waiting on FInputCame, or polls the line itself when a handler calls it. Setters go
 * through Change to UpdateDataControlBlock, which rebuilds the whole configuration. FInputLock
 * guards the queue, FHandlerLock the handlers, and FLock keeps Read, Write and the closing of the
 * line apart.
 */
#include "firmware/AsyncSerialPort.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "link/ComPort.h"
#include "platform/serial/SerialPortMap.h"

namespace {

constexpr int kOpenAttempts = 3;
constexpr int kOpenPauseMs = 100;
// How often the line's counters and modem lines are looked at while an event
// of theirs is watched.
constexpr int kWatchMs = 10;
// Events that poll does not report: when one is in the mask, the event thread looks at the line
// every kWatchMs.
constexpr uint32_t kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_BREAK | EV_ERR | EV_RING;

// The number of "COMn"; 0 for any other name.
int PortNumberOf(const std::string& Name) {
  // Case matters, and at least one digit must follow: "com1" and "COM" give 0.
  if (Name.size() < 4 || Name.compare(0, 3, "COM") != 0) return 0;
  int n = 0;
  for (size_t i = 3; i < Name.size(); ++i) {
    // The bound is tested before the multiplication, so n ends at 1000009 at most and cannot
    // overflow. "COM12" goes 1, then 12; "COM1x" gives 0.
    if (Name[i] < '0' || Name[i] > '9' || n > 100000) return 0;
    n = n * 10 + (Name[i] - '0');
  }
  return n;
}

}  // namespace

// An Index outside 1 to 5 is ignored. On a closed port the character is only stored, and Open
// applies it.
void TCommEventChars::SetEventChar(int Index, char Value) {
  char* slots[] = {&FXonChar, &FXoffChar, &FErrorChar, &FEofChar, &FEvtChar};
  if (Index < 1 || Index > 5) return;
  char& slot = *slots[Index - 1];
  const char old = slot;
  slot = Value;
  if (!FOwner) return;
  try {
    FOwner->UpdateDataControlBlock();
  } catch (...) {
    slot = old;  // as a refused line setting, not kept
    throw;
  }
}

// Rebuilds the line once for all five characters, not once for each.
void TCommEventChars::Assign(const TCommEventChars& Source) {
  FXonChar = Source.FXonChar;
  FXoffChar = Source.FXoffChar;
  FErrorChar = Source.FErrorChar;
  FEofChar = Source.FEofChar;
  FEvtChar = Source.FEvtChar;
  if (FOwner) FOwner->UpdateDataControlBlock();
}

TCustomComm::TCustomComm() = default;

TCustomComm::~TCustomComm() {
  Close();
}

// Does nothing on an open port. Configuring and setting DTR and RTS belong to the attempt: a
// failure there closes the line again, so after the loop an open line means success. Otherwise the
// message carries the last attempt's error.
void TCustomComm::Open() {
  if (FLine.IsOpen()) return;
  std::string error;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kOpenPauseMs));
    // Looked up again at each attempt, so a device that appears during a pause is found.
    const std::string path = velkor::serial::ComPortPath(PortNumberOf(FPortName));
    if (path.empty()) {
      error = std::strerror(ENOENT);
      continue;
    }
    try {
      FLine.Open(path);
      UpdateDataControlBlock();
      FLine.SetDtr(true);
      FLine.SetRts(false);
      break;
    } catch (const velkor::serial::SerialError& e) {
      FLine.Close();
      error = e.what();
    }
  }
  if (!FLine.IsOpen())
    throw std::runtime_error(fmt::format("Ошибка открытия порта {}. {}", FPortName, error));
  {
    std::lock_guard<std::mutex> lock(FInputLock);
    FInput.clear();
  }
  FCounts = {};
  FHasCounts = false;
  try {
    // The starting point for WatchLine: only changes after this moment become events.
    FHasCounts = FLine.ErrorCounts(FCounts);
    FModemLines = FLine.Capabilities().modemLines;
    FModemBits = FModemLines ? FLine.ModemStatus() : 0;
  } catch (const velkor::serial::SerialError&) {
    FModemLines = false;
  }
  FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Close left this true; the new thread would end at once. The thread starts last because it uses
  // FWakeFd, FCounts and FModemBits without a lock.
  FStopEvents = false;
  FTxPending = false;
  FEventThread = std::thread([this] { EventThread(); });
}

void TCustomComm::Close() {
  if (!FLine.IsOpen()) return;
  // The thread polls and reads the line's descriptor, so it ends before the line closes. It is
  // joined before FLock is taken: a handler still running may need FLock for Read or Write, and
  // the join would then never end.
  StopEventThread();
  TCriticalSection::Guard guard(FLock);
  FLine.Close();
  std::lock_guard<std::mutex> lock(FInputLock);
  FInput.clear();
}

void TCustomComm::SetEnabled(bool Value) {
  if (Value == GetEnabled()) return;
  if (Value)
    Open();
  else
    Close();
}

// Makes the event thread's poll return. Several wakes add up in the eventfd and one read clears
// them. A failed write can be ignored: a full counter is readable already.
void TCustomComm::Wake() {
  if (FWakeFd < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(FWakeFd, &one, sizeof one);
}

// Must run on another thread than the event thread, which cannot join itself; so a handler must
// not close the port. The flag is set before the wake so that the woken thread sees it, and the
// eventfd closes only once nobody polls it.
void TCustomComm::StopEventThread() {
  if (FEventThread.joinable()) {
    FStopEvents = true;
    Wake();
    FEventThread.join();
  }
  if (FWakeFd >= 0) ::close(FWakeFd);
  FWakeFd = -1;
}

// Builds the settings afresh from the fields. On a closed port it does nothing, as Open calls it
// again.
void TCustomComm::UpdateDataControlBlock() {
  if (!FLine.IsOpen()) return;
  velkor::serial::LineSettings s;
  s.bitsPerSecond = static_cast<uint32_t>(FBaudRate);
  s.dataBits = static_cast<uint8_t>(FDatabits);
  s.parity = static_cast<velkor::serial::Parity>(FParity);
  s.stopBits = static_cast<velkor::serial::StopBits>(FStopbits);
  s.xonChar = FEventChars.GetXonChar();
  s.xoffChar = FEventChars.GetXoffChar();
  switch (FFlowControl) {
    case fcCTS:
      s.rts = velkor::serial::RtsMode::Handshake;
      break;
    case fcDTR:
      s.dtrDsr = true;
      break;
    case fcSoftware:
      s.xonXoff = true;
      break;
    default:
      break;
  }
  s.parityCheck = FOptions.contains(coParityCheck);
  // RTS stays where the caller put it unless the handshake drives it.
  if (s.rts != velkor::serial::RtsMode::Handshake)
    s.rts = (FLine.ModemStatus() & TIOCM_RTS) != 0 ? velkor::serial::RtsMode::Enable
                                                   : velkor::serial::RtsMode::Disable;
  // Thrown as a SerialError, so Change puts the old options back, and in Open it counts as a
  // failed attempt.
  if (FOptions.contains(coDsrSensitivity) || FOptions.contains(coErrorChar) ||
      FOptions.contains(coNullStrip))
    throw velkor::serial::SerialError(velkor::serial::SerialError::Kind::Io, EINVAL,
                                      "configure: option this system lacks");
  FLine.Configure(s);
}

// An equal value returns before the line is touched. On a closed port the value is only stored, so
// one the line refuses shows at Open.
template <typename T>
void TCustomComm::Change(T& Field, const T& Value) {
  if (Value == Field) return;
  T old = Field;
  Field = Value;
  try {
    UpdateDataControlBlock();
  } catch (...) {
    // A setting the line refuses is not kept: the next change would fail too.
    Field = old;
    throw;
  }
}

// The port stays closed under the new name until Open or the next Write.
void TCustomComm::SetPortName(const std::string& Value) {
  if (Value == FPortName) return;
  Close();
  FPortName = Value;
}

void TCustomComm::SetBaudRate(int Value) {
  Change(FBaudRate, Value);
}

void TCustomComm::SetParity(int Value) {
  Change(FParity, Value);
}

void TCustomComm::SetStopbits(int Value) {
  Change(FStopbits, Value);
}

void TCustomComm::SetDatabits(int Value) {
  Change(FDatabits, Value);
}

void TCustomComm::SetOptions(const TCommOptions& Value) {
  Change(FOptions, Value);
}

void TCustomComm::SetFlowControl(TFlowControl Value) {
  Change(FFlowControl, Value);
}

// A dispatch under way still uses the old handler, from the copy HandleCommEvent took.
template <typename F>
void TCustomComm::SetHandler(F Handlers::*Slot, F Value) {
  std::lock_guard<std::mutex> lock(FHandlerLock);
  FHandlers.*Slot = std::move(Value);
}

void TCustomComm::SetOnRxChar(TCommRxCharEvent Value) {
  SetHandler(&Handlers::RxChar, std::move(Value));
  // A new handler hears of the bytes already waiting.
  FRxHandlerSet = true;
  // Bytes already in FInput cause no poll event, so without the wake the thread could sleep on.
  Wake();
}
void TCustomComm::SetOnBreak(TNotifyEvent Value) {
  SetHandler(&Handlers::Break, std::move(Value));
}
void TCustomComm::SetOnCts(TNotifyEvent Value) {
  SetHandler(&Handlers::Cts, std::move(Value));
}
void TCustomComm::SetOnDsr(TNotifyEvent Value) {
  SetHandler(&Handlers::Dsr, std::move(Value));
}
void TCustomComm::SetOnError(TCommErrorEvent Value) {
  SetHandler(&Handlers::Error, std::move(Value));
}
void TCustomComm::SetOnRing(TNotifyEvent Value) {
  SetHandler(&Handlers::Ring, std::move(Value));
}
void TCustomComm::SetOnRlsd(TNotifyEvent Value) {
  SetHandler(&Handlers::Rlsd, std::move(Value));
}
void TCustomComm::SetOnRxFlag(TNotifyEvent Value) {
  SetHandler(&Handlers::RxFlag, std::move(Value));
}
void TCustomComm::SetOnTxEmpty(TNotifyEvent Value) {
  SetHandler(&Handlers::TxEmpty, std::move(Value));
}

void TCustomComm::Write(const std::string& Data) {
  if (Data.empty()) return;
  if (!FLine.IsOpen()) Open();
  TCriticalSection::Guard guard(FLock);
  FLine.Write(Data, 0);
  // Set after the write, so an output queue found empty means these bytes have left it. The wake
  // lets the thread choose its poll limit again, now with the output to watch.
  FTxPending = true;
  Wake();
}

// Returns as soon as there is any byte, without waiting for Count: with 5 bytes queued, Read(3)
// gives 3 and leaves 2. FLock is held throughout, so a Write or Close on another thread waits for
// it.
std::string TCustomComm::Read(int Count) {
  if (Count <= 0) return {};
  TCriticalSection::Guard guard(FLock);
  if (!FLine.IsOpen()) throw std::runtime_error(std::strerror(EBADF));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FReadTimeout);
  std::unique_lock<std::mutex> lock(FInputLock);
  if (std::this_thread::get_id() == FEventThread.get_id()) {
    // A handler reads on the event thread, which cannot fill the queue
    // meanwhile: it waits on the line itself.
    while (FInput.empty()) {
      lock.unlock();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{FLine.Fd(), POLLIN, 0};
      // Time already past becomes 0, since poll takes a negative limit as none. After a signal the
      // loop goes on with the time that is left.
      const int r = ::poll(&p, 1, std::max<int>(0, static_cast<int>(left.count())));
      lock.lock();
      uint32_t events = 0;
      if (r > 0 && !Pull(events)) break;  // hung up
      if (r == 0 || (r < 0 && errno != EINTR)) break;
    }
  } else {
    FInputCame.wait_until(lock, deadline, [&] { return !FInput.empty(); });
  }
  std::string data = FInput.substr(0, static_cast<size_t>(Count));
  FInput.erase(0, data.size());
  lock.unlock();
  // The queue has room again for what the line still holds.
  if (!data.empty()) Wake();
  return data;
}

// Reads until the line has no more or the queue is full: with 1000 of 1024 bytes queued it asks
// for 24.
bool TCustomComm::Pull(uint32_t& Events) {
  // Called with FInputLock held.
  const size_t room = static_cast<size_t>(std::max(FReadBufSize, 1));
  bool flag = false;
  while (FInput.size() < room) {
    char buf[4096];
    const size_t want = std::min(sizeof buf, room - FInput.size());
    const ssize_t n = ::read(FLine.Fd(), buf, want);
    if (n > 0) {
      const char evt = FEventChars.GetEvtChar();
      // Only the new bytes are searched. The event character is 0 by default, so a zero byte then
      // raises EV_RXFLAG.
      flag = flag || std::memchr(buf, evt, static_cast<size_t>(n)) != nullptr;
      FInput.append(buf, static_cast<size_t>(n));
      Events |= EV_RXCHAR;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN) break;
    return false;  // EIO: the other end went away
  }
  if (flag) Events |= EV_RXFLAG;
  if ((Events & EV_RXCHAR) != 0) FInputCame.notify_all();
  return true;
}

size_t TCustomComm::InputQueued() {
  std::lock_guard<std::mutex> lock(FInputLock);
  return FInput.size();
}

uint32_t TCustomComm::WatchLine(uint32_t& Errors) {
  uint32_t events = 0;
  try {
    velkor::serial::LineErrorCounts now;
    if (FHasCounts && FLine.ErrorCounts(now)) {
      const uint32_t bits = LineErrorBits(FCounts, now);
      // Added to, not replaced: flags from a round without a reported event wait for the next one.
      Errors |= bits;
      if ((bits & CE_BREAK) != 0) events |= EV_BREAK;
      if ((bits & (CE_FRAME | CE_OVERRUN | CE_RXPARITY)) != 0) events |= EV_ERR;
      // Counters show a pulse that ended between two looks, which leaves the modem bits as they
      // were.
      if (now.cts != FCounts.cts) events |= EV_CTS;
      if (now.dsr != FCounts.dsr) events |= EV_DSR;
      if (now.ring != FCounts.ring) events |= EV_RING;
      if (now.carrier != FCounts.carrier) events |= EV_RLSD;
      FCounts = now;
    }
    if (FModemLines) {
      // Lines without counters still show their modem status.
      const int bits = FLine.ModemStatus();
      // A set bit is a line that differs from the last look, so going on and going off both count.
      const int changed = bits ^ FModemBits;
      if ((changed & TIOCM_CTS) != 0) events |= EV_CTS;
      if ((changed & TIOCM_DSR) != 0) events |= EV_DSR;
      if ((changed & TIOCM_RI) != 0) events |= EV_RING;
      if ((changed & TIOCM_CD) != 0) events |= EV_RLSD;
      FModemBits = bits;
    }
  } catch (const velkor::serial::SerialError&) {
    // A line gone away shows in the read.
  }
  return events;
}

void TCustomComm::EventThread() {
  const uint32_t mask = FMonitorEvents;
  const bool watchLine = (mask & kLineEvents) != 0 && (FHasCounts || FModemLines);
  // A hung-up line would make every poll return at once, so it is then left out and only the
  // eventfd is polled.
  bool lineGone = false;
  uint32_t errors = 0;
  while (!FStopEvents) {
    bool full;
    {
      std::lock_guard<std::mutex> lock(FInputLock);
      // A full queue also takes the line out of the poll, or unread bytes would keep the loop
      // spinning. The wake in Read brings it back.
      full = FInput.size() >= static_cast<size_t>(std::max(FReadBufSize, 1));
    }
    const bool watchTx = (mask & EV_TXEMPTY) != 0 && FTxPending;
    pollfd p[2] = {{FWakeFd, POLLIN, 0}, {FLine.Fd(), POLLIN, 0}};
    const int r = ::poll(p, full || lineGone ? 1 : 2, watchLine || watchTx ? kWatchMs : -1);
    if (r < 0 && errno != EINTR) break;
    if (FStopEvents) break;
    if ((p[0].revents & POLLIN) != 0) {
      // Resets the eventfd's counter; otherwise the next poll would return at once.
      uint64_t n = 0;
      [[maybe_unused]] ssize_t got = ::read(FWakeFd, &n, sizeof n);
    }
    uint32_t events = 0;
    if (!full && !lineGone && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      std::lock_guard<std::mutex> lock(FInputLock);
      lineGone = !Pull(events) || (p[1].revents & POLLIN) == 0;
    }
    if (FRxHandlerSet.exchange(false) && InputQueued() > 0) events |= EV_RXCHAR;
    if (watchLine) events |= WatchLine(errors);
    if (watchTx) {
      int queued = 0;
      if (::ioctl(FLine.Fd(), TIOCOUTQ, &queued) == 0 && queued == 0) {
        // Cleared so that EV_TXEMPTY comes once, until another Write.
        FTxPending = false;
        events |= EV_TXEMPTY;
      }
    }
    events &= mask;
    if (events != 0) {
      HandleCommEvent(events, errors);
      errors = 0;
    }
  }
}

void TCustomComm::HandleCommEvent(uint32_t Events, uint32_t Errors) {
  Handlers h;
  {
    std::lock_guard<std::mutex> lock(FHandlerLock);
    // Copied so that no lock is held while handlers run: a handler may itself set handlers.
    h = FHandlers;
  }
  const size_t waiting = InputQueued();
  // Depends on the queue, not on EV_RXCHAR: bytes left unread are announced again with any later
  // event, and bytes already taken by Read are not announced.
  if (waiting > 0 && h.RxChar) h.RxChar(*this, static_cast<int>(waiting));
  if ((Events & EV_BREAK) != 0 && h.Break) h.Break(*this);
  if ((Events & EV_CTS) != 0 && h.Cts) h.Cts(*this);
  if ((Events & EV_DSR) != 0 && h.Dsr) h.Dsr(*this);
  if ((Events & EV_ERR) != 0 && h.Error) h.Error(*this, Errors);
  if ((Events & EV_RING) != 0 && h.Ring) h.Ring(*this);
  if ((Events & EV_RLSD) != 0 && h.Rlsd) h.Rlsd(*this);
  if ((Events & EV_RXFLAG) != 0 && h.RxFlag) h.RxFlag(*this);
  if ((Events & EV_TXEMPTY) != 0 && h.TxEmpty) h.TxEmpty(*this);
}

int TCustomComm::InQueCount() {
  if (!FLine.IsOpen()) return -1;
  // Counts both places: 1024 in FInput and 200 still on the line give 1224.
  return static_cast<int>(InputQueued() + FLine.BytesWaiting());
}

int TCustomComm::OutQueCount() {
  if (!FLine.IsOpen()) return -1;
  return static_cast<int>(FLine.BytesQueued());
}

void TCustomComm::PurgeIn() {
  if (!FLine.IsOpen()) return;
  // Held over both steps, so Pull cannot move bytes from the line into the queue between them.
  std::lock_guard<std::mutex> lock(FInputLock);
  FLine.Purge();
  FInput.clear();
}

void TCustomComm::PurgeOut() {
  if (FLine.IsOpen()) FLine.PurgeOutput();
}

void TCustomComm::SetDTRState(bool Value) {
  if (FLine.IsOpen()) FLine.SetDtr(Value);
}

void TCustomComm::SetRTSState(bool Value) {
  if (FLine.IsOpen()) FLine.SetRts(Value);
}

void TCustomComm::SetBREAKState(bool Value) {
  if (!FLine.IsOpen()) return;
  FLine.SetBreak(Value);
  PurgeIn();
  PurgeOut();
}

void TCustomComm::SetXONState(bool Value) {
  if (FLine.IsOpen()) FLine.SetOutputFlow(Value);
}

bool TCustomComm::GetCTS() {
  // Asks the line itself, not FModemBits, which can be one look old.
  return FLine.IsOpen() && (FLine.ModemStatus() & TIOCM_CTS) != 0;
}
bool TCustomComm::GetDSR() {
  return FLine.IsOpen() && (FLine.ModemStatus() & TIOCM_DSR) != 0;
}
bool TCustomComm::GetRING() {
  return FLine.IsOpen() && (FLine.ModemStatus() & TIOCM_RI) != 0;
}
bool TCustomComm::GetRLSD() {
  return FLine.IsOpen() && (FLine.ModemStatus() & TIOCM_CD) != 0;
}

bool TCustomComm::GetCtsHold() {
  if (!FLine.IsOpen() || FFlowControl != fcCTS || !FModemLines) return false;
  try {
    // Sending is held only if CTS is off and bytes are waiting to go out.
    return (FLine.ModemStatus() & TIOCM_CTS) == 0 && FLine.BytesQueued() > 0;
  } catch (const velkor::serial::SerialError&) {
    return false;
  }
}
