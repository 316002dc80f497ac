#pragma once
// A small synchronous serial port: opened by its name ("\\.\COM3", mapped
// through SERIALCOMM like every port), fixed total time-outs, blocking reads
// and writes. Every failure raises ECommError naming the port and the kind.

#include <cstdint>
#include <string>

#include "foundation/CommError.h"
#include "platform/serial/SerialLine.h"

enum class RTSMode : uint8_t { DISABLE, ENABLE, HANDSHAKE, TOGGLE };

class TSerialPort {
 public:
  TSerialPort(uint32_t ReadTimeout, uint32_t WriteTimeout);
  ~TSerialPort();
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  void Open();
  void Close();

  void SetPortName(const std::string& Port);
  const std::string& GetPortName() const { return FPortName; }
  void SetBaudRate(uint32_t Value);
  uint32_t GetBaudRate() const { return FDcb.bitsPerSecond; }
  // Codes 0 none, 1 odd, 2 even, 3 mark, 4 space.
  void SetParity(uint8_t Value);
  uint8_t GetParity() const { return static_cast<uint8_t>(FDcb.parity); }
  void SetByteSize(uint8_t Value);
  uint8_t GetByteSize() const { return FDcb.dataBits; }
  // Codes 0 one, 1 one and a half, 2 two stop bits.
  void SetStopBits(uint8_t Value);
  uint8_t GetStopBits() const { return static_cast<uint8_t>(FDcb.stopBits); }
  // A value outside the four modes is DISABLE. TOGGLE cannot be applied.
  void SetRTS(RTSMode Mode);
  // All line settings at once; when open they are applied first and nothing
  // is stored when the line refuses them.
  void SetCommDCBProperties(const velkor::serial::LineSettings& Dcb);
  void GetCommDCBProperties(velkor::serial::LineSettings& Dcb) const { Dcb = FDcb; }

  // The first NumBytes bytes of Buffer.
  void WriteBuffer(const std::string& Buffer, size_t NumBytes);
  void WriteString(const std::string& S);
  void PutByte(uint8_t B);
  // Exactly Count bytes within the read time-out, else READ_ERROR.
  void ReadBytes(std::string& Buffer, uint32_t Count);
  std::string ReadString(uint32_t MaxBytes);
  uint8_t ReadByte();
  // Drops what waits to be read.
  void Purge();
  // Waits until what was written has left the line.
  void Flush();
  uint32_t BytesAvailable();

  bool GetConnected() const { return FCommOpen; }
  int GetHandle() const { return FLine.Fd(); }

 private:
  void VerifyOpen();
  void VerifyClosed();
  // Applies FDcb to the open line; on refusal puts Old back and raises Kind.
  void Apply(const velkor::serial::LineSettings& Old, ECommError::ErrorType Kind);
  [[noreturn]] void Raise(ECommError::ErrorType Kind, int Code) const;

  bool FCommOpen = false;
  std::string FPortName = "\\\\.\\COM1";
  velkor::serial::LineSettings FDcb;
  velkor::serial::SerialLine FLine;
  uint32_t FReadTimeOut;
  uint32_t FWriteTimeOut;
};

// The device of a port name "\\.\COMn" or "COMn" through SERIALCOMM; empty
// for any other name and for a number nobody mapped.
std::string SerialPortDevicePath(const std::string& PortName);
