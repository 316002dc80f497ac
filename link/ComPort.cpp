/*
 * Drives a serial line through FLine and turns its SerialError into log lines and the driver's own
 * errors. Open maps the COM number to a device path, configures the line and takes its error
 * counters as a baseline. Reads go through ReadSome, which empties FAhead before it waits on the
 * line; Write adds to FWritten so that the next wait covers bytes still going out. A failed Purge
 * or Write reopens the port, but a line that hung up is closed and reported.
 */
#include "link/ComPort.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/DriverError.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "foundation/ResultCodes.h"
#include "link/DevicePorts.h"
#include "platform/serial/SerialPortMap.h"

using velkor::serial::SerialError;

namespace {
// Room for the longest frame of protocol 1 and most frames of protocol 2.
constexpr size_t kReadAhead = 512;
// Between the tries of a port another open holds.
constexpr std::chrono::milliseconds kBusyRetryPause{500};
}  // namespace

// The result is never 0, and LineMs relies on that when it divides by it.
uint32_t IntToBaudRate(int32_t Code) {
  static const uint32_t kRates[] = {2400,  4800,   9600,   19200,  38400,
                                    57600, 115200, 230400, 460800, 921600};
  if (Code < 0 || Code > 9) return 4800;
  return kRates[Code];
}

// Bits tell that a counter changed, not by how much: parity going from 3 to 5 sets CE_RXPARITY
// once. Any difference counts, so a counter that wrapped to a smaller value is noticed too.
uint32_t LineErrorBits(const velkor::serial::LineErrorCounts& Before,
                       const velkor::serial::LineErrorCounts& Now) {
  uint32_t bits = 0;
  if (Now.brk != Before.brk) bits |= CE_BREAK;
  if (Now.frame != Before.frame) bits |= CE_FRAME;
  if (Now.overrun != Before.overrun) bits |= CE_OVERRUN;
  if (Now.bufOverrun != Before.bufOverrun) bits |= CE_RXOVER;
  if (Now.parity != Before.parity) bits |= CE_RXPARITY;
  return bits;
}

std::string LineErrorsText(uint32_t Errors) {
  if (Errors == 0) return {};
  static const std::pair<uint32_t, const char*> kNames[] = {
      {CE_BREAK, " CE_BREAK"},   {CE_FRAME, " CE_FRAME"},       {CE_OVERRUN, " CE_OVERRUN"},
      {CE_RXOVER, " CE_RXOVER"}, {CE_RXPARITY, " CE_RXPARITY"},
  };
  std::string names;
  for (const auto& [bit, name] : kNames)
    if (Errors & bit) names += name;
  return fmt::format("ClearCommError.Errors: 0x{:08x}, {}", Errors, names);
}

TComPort::TComPort(TConnectionParams& AParams) : FParams(AParams) {
  // The lines of a command held back so far are in the log while the device
  // works on it.
  FLine.SetBeforeWait(&FlushLog);
}

TComPort::~TComPort() {
  Close();
}

std::string TComPort::GetDeviceName() const {
  return fmt::format("COM{}", FParams.ComNumber);
}

void TComPort::Open() {
  uint32_t baud = IntToBaudRate(FParams.BaudRate);
  FLogger.DebugFmt("Open COM{}: {}", FParams.ComNumber, baud);
  // Opening an open port again does nothing; a line that hung up is closed first and then opened
  // anew.
  if (FLine.IsOpen()) {
    if (!FLine.HungUp()) return;
    DeviceRemoved();
  }
  CreateHandle();
  try {
    UpdateDCB(baud);
  } catch (...) {
    // Without this close a line that failed its configuration could still count as open, and the
    // next Open would return early.
    FLine.Close();
    throw;
  }
  // Errors counted before this opening are not this connection's.
  FErrorCounts = {};
  try {
    FLine.ErrorCounts(FErrorCounts);
  } catch (const SerialError&) {
  }
}

void TComPort::ClearPortError() {
  if (!FLine.IsOpen()) return;
  velkor::serial::LineErrorCounts now;
  try {
    if (!FLine.ErrorCounts(now)) return;
  } catch (const SerialError&) {
    FLogger.Error("ClearCommError function failed");
    return;
  }
  uint32_t bits = LineErrorBits(FErrorCounts, now);
  // The new counts become the baseline, so the next call does not log the same errors again.
  FErrorCounts = now;
  if (bits != 0) FLogger.Error(LineErrorsText(bits));
}

void TComPort::CreateHandle() {
  const std::vector<std::string> paths = velkor::serial::ComPortPaths(FParams.ComNumber);
  const std::string path = paths.size() == 1 ? paths.front() : std::string();
  FLogger.Debug("CreateHandle " + (path.empty() ? GetDeviceName() : path));
  // With ReconnectPort a busy port is tried at about 0, 500 and 1000 ms. Other failures use up
  // their tries without a pause. The paths were looked up before the loop, so a mapping changed
  // meanwhile is not seen.
  int attempts = FParams.ReconnectPort ? 3 : 1;
  for (int i = 1;; ++i) {
    try {
      // A number mapped twice opens neither device: the older may be gone and
      // its number reused by a device that is not ours.
      if (paths.size() > 1)
        throw SerialError(
            SerialError::Kind::Unavailable, ENOENT,
            fmt::format("{} is mapped to {}", GetDeviceName(), fmt::join(paths, " and ")));
      if (path.empty())
        throw SerialError(SerialError::Kind::Unavailable, ENOENT,
                          GetDeviceName() + " is not mapped");
      FLine.Open(path);
      return;
    } catch (const SerialError& E) {
      FLogger.Error(fmt::format("CreateFile ERROR: 0x{:08x}, {}", E.sysError(), E.what()));
      const bool busy = E.kind() == SerialError::Kind::Busy;
      if (i < attempts) {
        // A program that is closing the port lets go of it in a moment.
        if (busy) std::this_thread::sleep_for(kBusyRetryPause);
        continue;
      }
      // Only the last try gets here. An empty path can mean unmapped or mapped twice, so the
      // double mapping is tested before the path.
      if (busy) RaiseError(E_PORTBUSY, GetRes(SPortBusy));
      // Which two devices: the user has to take one of them off the name.
      if (paths.size() > 1)
        RaiseError(E_PORTUNAVAILABLE, GetRes(SPortUnavailable) + ": " +
                                          TDevicePorts::MappedTwiceText(GetDeviceName(), paths));
      // The system's reason for the mapped device: gone (unplugged, switched
      // off) or not permitted; the log may be out of the user's reach.
      if (!path.empty()) RaiseError(E_PORTUNAVAILABLE, GetRes(SPortUnavailable) + ": " + E.what());
      RaiseError(E_PORTUNAVAILABLE,
                 GetRes(SPortUnavailable) + ": " + TDevicePorts::NotMappedText(GetDeviceName()));
    }
  }
}

void TComPort::UpdateDCB(uint32_t Baud) {
  try {
    FLine.Configure(Baud);
    // Modem control lines stay down, as the line settings say.
    FLine.SetDtr(false);
    FLine.SetRts(false);
  } catch (const SerialError& E) {
    HandleLastError("SetCommState", E);
  }
}

void TComPort::Close() {
  // Stands before the check for an open line, so that read-ahead bytes go even when the line is
  // already closed.
  DropAhead();
  FLogger.Debug("Close.1");
  if (!FLine.IsOpen()) return;
  FLogger.Debug("Close.2");
  FLine.Close();
  FLogger.Debug("Close.3");
}

void TComPort::DeviceRemoved() {
  FLogger.Debug("Device closed by deviceremovecomplete");
  Close();
}

void TComPort::HandleLastError(const std::string& Operation, const SerialError& E) {
  FLogger.Error(fmt::format("{} ERROR: 0x{:08x}, {}", Operation, E.sysError(), E.what()));
  // Closing first makes ClearPortError return at once for a removed device; after other errors it
  // still logs what the line counted.
  if (E.kind() == SerialError::Kind::HungUp) DeviceRemoved();
  ClearPortError();
  RaiseError(E_NOHARDWARE, GetRes(SNoHardware));
}

// A query with a side effect: a line found hung up is closed here, and the answer is then false.
bool TComPort::GetOpened() {
  if (FLine.IsOpen() && FLine.HungUp()) DeviceRemoved();
  return FLine.IsOpen();
}

void TComPort::Purge() {
  for (int attempt = 1;; ++attempt) {
    try {
      // A closed port takes the same path as a failed purge: the handler below opens it and the
      // loop tries again.
      if (!FLine.IsOpen()) throw SerialError(SerialError::Kind::Io, EBADF, "port closed");
      if (FLine.HungUp()) throw SerialError(SerialError::Kind::HungUp, EIO, "line hung up");
      // Bytes already taken off the line are old input too; left here, they would be read as the
      // start of the next answer.
      DropAhead();
      FLine.Purge();
      return;
    } catch (const SerialError& E) {
      if (attempt >= 3 || E.kind() == SerialError::Kind::HungUp) HandleLastError("PurgeComm", E);
      ClearPortError();
      Close();
      Open();
    }
  }
}

void TComPort::Write(const std::string& Data) {
  if (Data.empty()) return;
  // Timeout counts per byte. With Timeout 1, 100 bytes at 4800 baud get 100 ms, which the next
  // line raises to the 210 ms of LineMs. Zero is passed on unchanged.
  int timeout = FParams.Timeout * static_cast<int>(Data.size());
  if (timeout > 0) timeout = std::max(timeout, LineMs(Data.size()));
  FWritten += Data.size();
  try {
    FLine.Write(Data, timeout);  // a short write goes on with the remainder
  } catch (const SerialError& E) {
    if (E.kind() == SerialError::Kind::HungUp) HandleLastError("WriteFile", E);
    FLogger.Error(fmt::format("WriteFile ERROR: 0x{:08x}, {}", E.sysError(), E.what()));
    try {
      // One fresh start for errors other than a hang-up; Data is then sent again from its first
      // byte.
      Close();
      Open();
      FLine.Write(Data, timeout);
    } catch (const SerialError& E2) {
      HandleLastError("WriteFile", E2);
    }
  }
}

void TComPort::SetCmdTimeout(uint32_t Value) {
  FLogger.DebugFmt("SetCmdTimeout {}", Value);
  FReadTotal = Value;
  FReadInterval = FParams.AdjustRITimeout ? Value : static_cast<uint32_t>(FParams.Timeout);
}

// Serves what FAhead holds and reads only the shortfall. If a request for 1 byte brings 12, 11
// stay behind and a following request for 4 does not touch the line. A count below Count is a
// normal return; the callers decide whether it is an error.
size_t TComPort::ReadSome(char* Buf, size_t Count) {
  size_t got = std::min(Count, FAhead.size() - FAheadPos);
  std::memcpy(Buf, FAhead.data() + FAheadPos, got);
  FAheadPos += got;
  if (FAheadPos == FAhead.size()) {
    FAhead.clear();
    FAheadPos = 0;
  }
  if (got == Count) return got;
  try {
    const size_t want = Count - got;
    const int total = std::max(static_cast<int>(FReadTotal), LineMs(FWritten + want));
    const int interval =
        FReadInterval > 0 ? std::max(static_cast<int>(FReadInterval), LineMs(1)) : 0;
    // Cleared before the read, so written bytes lengthen one wait only, even if that read throws.
    FWritten = 0;
    if (want >= kReadAhead) return got + FLine.Read(Buf + got, want, total, interval);
    char buf[kReadAhead];
    const size_t n = FLine.Read(buf, want, total, interval, sizeof buf);
    const size_t used = std::min(n, want);
    std::memcpy(Buf + got, buf, used);
    // Overwrites nothing: got is below Count only when FAhead was used up, and it was cleared
    // above.
    FAhead.assign(buf + used, n - used);
    return got + used;
  } catch (const SerialError& E) {
    HandleLastError("ReadFile", E);
  }
}

void TComPort::DropAhead() {
  FAhead.clear();
  FAheadPos = 0;
}

bool TComPort::ReadChar(uint8_t& C) {
  char b = 0;
  if (ReadSome(&b, 1) != 1) {
    ClearPortError();
    return false;
  }
  C = static_cast<uint8_t>(b);
  return true;
}

bool TComPort::ReadChar2(uint8_t& C) {
  try {
    return ReadChar(C);
  } catch (const EDriverError&) {
    // The caller sees silence and failure alike, but HandleLastError has already logged the error
    // and closed a line that hung up.
    return false;
  }
}

std::string TComPort::Read(uint32_t Count) {
  if (Count == 0) return {};
  std::string buf(Count, '\0');
  size_t n = ReadSome(buf.data(), Count);
  if (n < Count) {
    FLogger.Error(fmt::format("ReadFile ERROR: {} of {} bytes", n, Count));
    ClearPortError();
    RaiseError(E_NOHARDWARE, GetRes(SNoHardware));
  }
  return buf;
}

int TComPort::LineMs(size_t Bytes) const {
  // 8 data bits, a start and a stop bit.
  const uint64_t bits = uint64_t{Bytes} * 10 * 1000;
  const uint64_t bps = IntToBaudRate(FParams.BaudRate);
  // Rounds up and adds 1: 10 bytes at 9600 baud take 100000 / 9600 = 10.4 ms, so 11, and the
  // result is 12. The cap keeps a huge count within int.
  return static_cast<int>(std::min<uint64_t>((bits + bps - 1) / bps + 1, INT32_MAX));
}

std::string TComPort::ReadEx(uint32_t Count, int32_t Limit) {
  if (Count == 0) return {};
  // Less than the bytes take on the line fails every answer at this speed.
  if (Limit > 0) Limit = std::max(Limit, LineMs(Count));
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  std::string buf(Count, '\0');
  size_t got = 0;
  for (;;) {
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Checked between reads: a read begun just before Limit runs to its own time-out, and its
    // bytes are accepted if they complete the answer.
    if (elapsed >= Limit) RaiseError(E_NOHARDWARE, GetRes(SNoHardware));
    if (got == Count) break;
    got += ReadSome(buf.data() + got, Count - got);
    if (got == Count) break;
  }
  return buf;
}
