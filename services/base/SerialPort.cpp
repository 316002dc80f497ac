/*
 * Drives one serial line through SerialLine; failed opens, settings, reads and writes come out as
 * ECommError with the port name, a kind and the system's error code. The line settings live in
 * FDcb: on a closed port the setters only store them and Open applies them together, while on an
 * open port a setter reconfigures the line at once. The port name can change only while the port
 * is closed, and reading, writing, purging and querying need it open. The string and byte helpers
 * go through WriteBuffer and ReadBytes, so checks and time-outs sit in those two.
 */
#include "services/base/SerialPort.h"

#include <cerrno>
#include <charconv>

#include "platform/serial/SerialPortMap.h"

using velkor::serial::LineSettings;
using velkor::serial::SerialError;

// The "\\.\" prefix is optional and "COM" must be all upper or all lower case. "\\.\COM3" loses
// four characters and yields 3; "COM3x" fails because parsing has to end at the last character,
// and a number too big for int fails through ec.
std::string SerialPortDevicePath(const std::string& PortName) {
  std::string_view name = PortName;
  if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
  if (name.size() < 4 || (name.substr(0, 3) != "COM" && name.substr(0, 3) != "com")) return {};
  int number = 0;
  auto [end, ec] = std::from_chars(name.data() + 3, name.data() + name.size(), number);
  if (ec != std::errc() || end != name.data() + name.size()) return {};
  return velkor::serial::ComPortPath(number);
}

TSerialPort::TSerialPort(uint32_t ReadTimeout, uint32_t WriteTimeout)
    : FReadTimeOut(ReadTimeout), FWriteTimeOut(WriteTimeout) {}

TSerialPort::~TSerialPort() {
  Close();
}

void TSerialPort::Raise(ECommError::ErrorType Kind, int Code) const {
  throw ECommError(Kind, FPortName, static_cast<uint32_t>(Code));
}

void TSerialPort::Open() {
  if (FCommOpen) return;
  std::string path = SerialPortDevicePath(FPortName);
  // An unusable name fails here with the same OPEN_ERROR as a device that cannot be opened, ENOENT
  // standing in for the system's code.
  if (path.empty()) Raise(ECommError::OPEN_ERROR, ENOENT);
  try {
    FLine.Open(path);
  } catch (const SerialError& E) {
    Raise(ECommError::OPEN_ERROR, E.sysError());
  }
  try {
    FLine.Configure(FDcb);
  } catch (const SerialError& E) {
    // FCommOpen is still false at this point, so Close() would return without doing anything; the
    // line has to be closed directly.
    FLine.Close();
    Raise(ECommError::SET_COMM_STATE, E.sysError());
  }
  FCommOpen = true;
}

// Name and settings survive closing, so a later Open restores the same configuration.
void TSerialPort::Close() {
  if (!FCommOpen) return;
  FLine.Close();
  FCommOpen = false;
}

void TSerialPort::VerifyOpen() {
  if (!FCommOpen) Raise(ECommError::PORT_NOT_OPEN, 0);
}

void TSerialPort::VerifyClosed() {
  if (FCommOpen) Raise(ECommError::PORT_ALREADY_OPEN, 0);
}

void TSerialPort::SetPortName(const std::string& Port) {
  VerifyClosed();
  FPortName = Port;
}

// The setters change FDcb first and pass in the former copy. On a closed port the new value just
// waits for Open. With an open port at 9600, a refused SetBaudRate puts 9600 back into FDcb and
// raises BAD_BAUD_RATE, so the getters don't report a speed the line refused.
void TSerialPort::Apply(const LineSettings& Old, ECommError::ErrorType Kind) {
  if (!FCommOpen) return;
  try {
    FLine.Configure(FDcb);
  } catch (const SerialError& E) {
    FDcb = Old;
    Raise(Kind, E.sysError());
  }
}

void TSerialPort::SetBaudRate(uint32_t Value) {
  LineSettings old = FDcb;
  FDcb.bitsPerSecond = Value;
  Apply(old, ECommError::BAD_BAUD_RATE);
}

void TSerialPort::SetParity(uint8_t Value) {
  LineSettings old = FDcb;
  FDcb.parity = static_cast<velkor::serial::Parity>(Value);
  Apply(old, ECommError::BAD_PARITY);
}

void TSerialPort::SetByteSize(uint8_t Value) {
  LineSettings old = FDcb;
  FDcb.dataBits = Value;
  Apply(old, ECommError::BAD_BYTESIZE);
}

void TSerialPort::SetStopBits(uint8_t Value) {
  LineSettings old = FDcb;
  FDcb.stopBits = static_cast<velkor::serial::StopBits>(Value);
  Apply(old, ECommError::BAD_STOP_BITS);
}

void TSerialPort::SetRTS(RTSMode Mode) {
  using velkor::serial::RtsMode;
  switch (Mode) {
    case RTSMode::ENABLE:
      FDcb.rts = RtsMode::Enable;
      break;
    case RTSMode::HANDSHAKE:
      FDcb.rts = RtsMode::Handshake;
      break;
    case RTSMode::TOGGLE:
      FDcb.rts = RtsMode::Toggle;
      break;
    default:
      FDcb.rts = RtsMode::Disable;
      break;
  }
  if (!FCommOpen) return;
  try {
    FLine.Configure(FDcb);  // the new mode stays stored even when refused
  } catch (const SerialError& E) {
    Raise(ECommError::WRITE_ERROR, E.sysError());
  }
}

void TSerialPort::SetCommDCBProperties(const LineSettings& Dcb) {
  // Unlike the single setters, this one configures from the argument and stores it afterwards, so
  // no rollback is needed.
  if (FCommOpen) {
    try {
      FLine.Configure(Dcb);
    } catch (const SerialError& E) {
      Raise(ECommError::SET_COMM_STATE, E.sysError());
    }
  }
  FDcb = Dcb;
}

namespace {

// The speeds with a flag of their own; the others are BAUD_USER.
struct BaudFlag {
  uint32_t bps;
  uint32_t flag;
};
constexpr BaudFlag kBaudFlags[] = {
    {75, BAUD_075},      {110, BAUD_110},       {134, BAUD_134_5},   {150, BAUD_150},
    {300, BAUD_300},     {600, BAUD_600},       {1200, BAUD_1200},   {1800, BAUD_1800},
    {2400, BAUD_2400},   {4800, BAUD_4800},     {7200, BAUD_7200},   {9600, BAUD_9600},
    {14400, BAUD_14400}, {19200, BAUD_19200},   {38400, BAUD_38400}, {56000, BAUD_56K},
    {57600, BAUD_57600}, {115200, BAUD_115200}, {128000, BAUD_128K},
};

// Looks for an exact match first: 9600 gives BAUD_9600 and 128000 gives BAUD_128K. Of the speeds
// not in the table, one above 115200, such as 230400, becomes BAUD_USER, and a lower one, such as
// 50, adds no flag.
uint32_t BaudFlagOf(uint32_t Bps) {
  for (const auto& b : kBaudFlags)
    if (b.bps == Bps) return b.flag;
  return Bps > 115200 ? BAUD_USER : 0;
}

}  // namespace

// The answer is built in a local structure and copied out last, so Prop keeps its old content when
// the port is not open.
void TSerialPort::GetCommProp(COMMPROP& Prop) {
  VerifyOpen();
  COMMPROP p{};
  velkor::serial::LineCapabilities caps;
  bool known = true;
  try {
    caps = FLine.Capabilities();
  } catch (const SerialError&) {
    known = false;  // the system's answer is not checked: the structure stays zeroed
  }
  if (known) {
    p.wPacketLength = sizeof(COMMPROP);
    p.wPacketVersion = 2;
    p.dwServiceMask = SP_SERIALCOMM;
    p.dwMaxTxQueue = caps.outputQueue;
    p.dwMaxRxQueue = caps.inputQueue;
    p.dwCurrentTxQueue = caps.outputQueue;
    p.dwCurrentRxQueue = caps.inputQueue;
    p.dwProvSubType = PST_RS232;
    // Flags add up: speeds of 9600 and 19200 give 0x800 | 0x2000 = 0x2800.
    for (uint32_t bps : caps.speeds) p.dwSettableBaud |= BaudFlagOf(bps);
    // Takes the last speed as the highest, which relies on the list being in ascending order.
    p.dwMaxBaud = !caps.speeds.empty() ? BaudFlagOf(caps.speeds.back()) : 0;
    // Timeouts are ours (poll); XON/XOFF and its characters are termios'.
    p.dwProvCapabilities =
        PCF_PARITY_CHECK | PCF_XONXOFF | PCF_SETXCHAR | PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS;
    p.dwSettableParams = SP_BAUD | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK;
    // Eight data bits without parity is the base set; the branches below only add to it what the
    // line reports.
    p.wSettableData = DATABITS_8;
    p.wSettableStopParity = STOPBITS_10 | STOPBITS_20 | PARITY_NONE;
    if (caps.modemLines) {
      p.dwProvCapabilities |= PCF_RTSCTS | PCF_RLSD;
      p.dwSettableParams |= SP_RLSD;
    }
    if (caps.otherDataBits) {
      p.dwSettableParams |= SP_DATABITS;
      p.wSettableData |= DATABITS_5 | DATABITS_6 | DATABITS_7;
    }
    if (caps.parity) {
      p.dwSettableParams |= SP_PARITY;
      p.wSettableStopParity |= PARITY_ODD | PARITY_EVEN | PARITY_MARK | PARITY_SPACE;
    }
  }
  Prop = p;
}

void TSerialPort::WriteBuffer(const std::string& Buffer, size_t NumBytes) {
  VerifyOpen();
  // Checked after VerifyOpen, so even an empty write raises on a closed port.
  if (NumBytes == 0) return;
  // A count beyond the buffer is cut to its size instead of raising.
  if (NumBytes > Buffer.size()) NumBytes = Buffer.size();
  try {
    FLine.Write(std::string_view(Buffer).substr(0, NumBytes), static_cast<int>(FWriteTimeOut));
  } catch (const SerialError& E) {
    Raise(ECommError::WRITE_ERROR, E.sysError());
  }
}

void TSerialPort::WriteString(const std::string& S) {
  WriteBuffer(S, S.size());
}

void TSerialPort::PutByte(uint8_t B) {
  WriteBuffer(std::string(1, static_cast<char>(B)), 1);
}

// Buffer is emptied before the open check, so a closed port leaves it empty. It is then sized to
// Count and filled in place; after a failed read it still has that size, so its content counts
// only when the call returns normally.
void TSerialPort::ReadBytes(std::string& Buffer, uint32_t Count) {
  Buffer.clear();
  VerifyOpen();
  Buffer.resize(Count);
  if (Count == 0) return;
  size_t got = 0;
  try {
    got = FLine.Read(Buffer.data(), Count, static_cast<int>(FReadTimeOut));
  } catch (const SerialError& E) {
    Raise(ECommError::READ_ERROR, E.sysError());
  }
  // A short read is an error, reported as a time-out; the bytes that did arrive are not put back
  // for the next read.
  if (got < Count) Raise(ECommError::READ_ERROR, ETIMEDOUT);
}

// Despite the parameter's name this waits for exactly MaxBytes bytes and raises when fewer come.
std::string TSerialPort::ReadString(uint32_t MaxBytes) {
  std::string s;
  ReadBytes(s, MaxBytes);
  return s;
}

uint8_t TSerialPort::ReadByte() {
  std::string s;
  ReadBytes(s, 1);
  return static_cast<uint8_t>(s[0]);
}

void TSerialPort::Purge() {
  VerifyOpen();
  try {
    FLine.Purge();
  } catch (const SerialError& E) {
    Raise(ECommError::PURGE_COMM, E.sysError());
  }
}

void TSerialPort::Flush() {
  VerifyOpen();
  try {
    FLine.Drain();
  } catch (const SerialError& E) {
    Raise(ECommError::FLUSH_FILE_BUFFERS, E.sysError());
  }
}

uint32_t TSerialPort::BytesAvailable() {
  VerifyOpen();
  try {
    return static_cast<uint32_t>(FLine.BytesWaiting());
  } catch (const SerialError& E) {
    // Raise is declared noreturn, so this path needs no return value.
    Raise(ECommError::CLEAR_COMM_ERROR, E.sysError());
  }
}
