#pragma once
// A small synchronous serial port: opened by its name ("\\.\COM3", mapped
// through SERIALCOMM like every port), fixed total time-outs, blocking reads
// and writes. Every failure raises ECommError naming the port and the kind.

#include <cstdint>
#include <string>

#include "foundation/CommError.h"
#include "platform/serial/SerialLine.h"

enum class RTSMode : uint8_t { DISABLE, ENABLE, HANDSHAKE, TOGGLE };

// The port's properties in the system's own layout and numbering.
struct COMMPROP {
  uint16_t wPacketLength;
  uint16_t wPacketVersion;
  uint32_t dwServiceMask;
  uint32_t dwReserved1;
  uint32_t dwMaxTxQueue;
  uint32_t dwMaxRxQueue;
  uint32_t dwMaxBaud;
  uint32_t dwProvSubType;
  uint32_t dwProvCapabilities;
  uint32_t dwSettableParams;
  uint32_t dwSettableBaud;
  uint16_t wSettableData;
  uint16_t wSettableStopParity;
  uint32_t dwCurrentTxQueue;
  uint32_t dwCurrentRxQueue;
  uint32_t dwProvSpec1;
  uint32_t dwProvSpec2;
  char16_t wcProvChar[1];
};
static_assert(sizeof(COMMPROP) == 64);

inline constexpr uint32_t SP_SERIALCOMM = 0x1;
inline constexpr uint32_t PST_RS232 = 0x1;
inline constexpr uint32_t PCF_DTRDSR = 0x1, PCF_RTSCTS = 0x2, PCF_RLSD = 0x4,
                          PCF_PARITY_CHECK = 0x8, PCF_XONXOFF = 0x10, PCF_SETXCHAR = 0x20,
                          PCF_TOTALTIMEOUTS = 0x40, PCF_INTTIMEOUTS = 0x80,
                          PCF_SPECIALCHARS = 0x100, PCF_16BITMODE = 0x200;
inline constexpr uint32_t SP_PARITY = 0x1, SP_BAUD = 0x2, SP_DATABITS = 0x4, SP_STOPBITS = 0x8,
                          SP_HANDSHAKING = 0x10, SP_PARITY_CHECK = 0x20, SP_RLSD = 0x40;
inline constexpr uint32_t BAUD_075 = 0x1, BAUD_110 = 0x2, BAUD_134_5 = 0x4, BAUD_150 = 0x8,
                          BAUD_300 = 0x10, BAUD_600 = 0x20, BAUD_1200 = 0x40, BAUD_1800 = 0x80,
                          BAUD_2400 = 0x100, BAUD_4800 = 0x200, BAUD_7200 = 0x400,
                          BAUD_9600 = 0x800, BAUD_14400 = 0x1000, BAUD_19200 = 0x2000,
                          BAUD_38400 = 0x4000, BAUD_56K = 0x8000, BAUD_128K = 0x10000,
                          BAUD_115200 = 0x20000, BAUD_57600 = 0x40000, BAUD_USER = 0x10000000;
inline constexpr uint16_t DATABITS_5 = 0x1, DATABITS_6 = 0x2, DATABITS_7 = 0x4, DATABITS_8 = 0x8;
inline constexpr uint16_t STOPBITS_10 = 0x1, STOPBITS_15 = 0x2, STOPBITS_20 = 0x4,
                          PARITY_NONE = 0x100, PARITY_ODD = 0x200, PARITY_EVEN = 0x400,
                          PARITY_MARK = 0x800, PARITY_SPACE = 0x1000;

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
  // What the open line offers: the speeds termios has, the sizes and
  // parities the line keeps, the tty layer's queue sizes.
  void GetCommProp(COMMPROP& Prop);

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
