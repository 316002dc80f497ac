#include "services/base/SerialPort.h"

#include <cerrno>
#include <charconv>

#include "platform/serial/SerialPortMap.h"

using velkor::serial::LineSettings;
using velkor::serial::SerialError;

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
  if (path.empty()) Raise(ECommError::OPEN_ERROR, ENOENT);
  try {
    FLine.Open(path);
  } catch (const SerialError& E) {
    Raise(ECommError::OPEN_ERROR, E.sysError());
  }
  try {
    FLine.Configure(FDcb);
  } catch (const SerialError& E) {
    FLine.Close();
    Raise(ECommError::SET_COMM_STATE, E.sysError());
  }
  FCommOpen = true;
}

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
  if (FCommOpen) {
    try {
      FLine.Configure(Dcb);
    } catch (const SerialError& E) {
      Raise(ECommError::SET_COMM_STATE, E.sysError());
    }
  }
  FDcb = Dcb;
}

void TSerialPort::WriteBuffer(const std::string& Buffer, size_t NumBytes) {
  VerifyOpen();
  if (NumBytes == 0) return;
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
  if (got < Count) Raise(ECommError::READ_ERROR, ETIMEDOUT);
}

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
    Raise(ECommError::CLEAR_COMM_ERROR, E.sysError());
  }
}
