#pragma once
// The byte port over a serial line of this computer, named by its COM number.

#include <cstdint>
#include <string>

#include "foundation/untLogger.h"
#include "link/ConnectionParams.h"
#include "link/SerialPort.h"
#include "platform/serial/SerialLine.h"

// Bits per second for a baud-rate code 0..9; any other code is 4800.
uint32_t IntToBaudRate(int32_t Code);

// Line error bits, as the system names them.
inline constexpr uint32_t CE_RXOVER = 0x0001;
inline constexpr uint32_t CE_OVERRUN = 0x0002;
inline constexpr uint32_t CE_RXPARITY = 0x0004;
inline constexpr uint32_t CE_FRAME = 0x0008;
inline constexpr uint32_t CE_BREAK = 0x0010;

// The error bits of the counters that rose from Before to Now.
uint32_t LineErrorBits(const velkor::serial::LineErrorCounts& Before,
                       const velkor::serial::LineErrorCounts& Now);
// The log line of a set of error bits; empty for none.
std::string LineErrorsText(uint32_t Errors);

class TComPort : public ISerialPort {
 public:
  explicit TComPort(TConnectionParams& AParams);
  ~TComPort() override;

  void Open() override;
  void Close() override;
  void Purge() override;
  void Write(const std::string& Data) override;
  void SetCmdTimeout(uint32_t Value) override;
  bool GetOpened() override;
  std::string Read(uint32_t Count) override;
  std::string ReadEx(uint32_t Count, int32_t Limit) override;
  bool ReadChar(uint8_t& C) override;
  bool ReadChar2(uint8_t& C) override;

  std::string GetDeviceName() const;
  // Logs the line errors counted since the last call (or the opening); a
  // line without counters logs nothing.
  void ClearPortError();

 private:
  void CreateHandle();
  void UpdateDCB(uint32_t Baud);
  // What Bytes take on the line at its speed, and a millisecond for the
  // clock's step: no wait is shorter, whatever the time-outs.
  int LineMs(size_t Bytes) const;
  // Reads with the time-outs in force; returns the count read.
  size_t ReadSome(char* Buf, size_t Count);
  void DropAhead();
  // A line that hung up (device removed) is closed before anything else.
  void DeviceRemoved();
  [[noreturn]] void HandleLastError(const std::string& Operation,
                                    const velkor::serial::SerialError& E);

  TLogger FLogger{"TComPort"};
  velkor::serial::SerialLine FLine;
  TConnectionParams& FParams;
  uint32_t FReadTotal = 0;                       // total time-out of a read, ms
  uint32_t FReadInterval = 0;                    // gap between bytes that ends a read, ms
  size_t FWritten = 0;                           // written since the last read, ahead of its bytes
  velkor::serial::LineErrorCounts FErrorCounts;  // as last seen
  // Bytes one read gave beyond the count asked for, taken before the line's:
  // a frame's head and body then come in one read. Dropped with the input.
  std::string FAhead;
  size_t FAheadPos = 0;
};
