#pragma once
// Frame protocol 2: 8Fh, 16-bit length, 16-bit frame number, data, CRC-16,
// with 8Fh and 9Fh escaped; the device answers each frame with the same
// number, and a frame-number synchronisation starts over after a mismatch.

#include <cstdint>
#include <string>

#include "foundation/untLogger.h"
#include "link/ConnectionParams.h"
#include "link/PrinterProtocolInterface.h"
#include "link/SerialPort.h"

class TPrinterProtocol2 : public IPrinterProtocol {
 public:
  // LEN holds the data length + 2 in 16 bits.
  static constexpr size_t MaxDataLength = 0xFFFF - 2;

  TPrinterProtocol2(ISerialPortPtr APort, TConnectionParams& AParams);

  void Send(TCommandRec& Command) override;
  std::string Encode(const std::string& Data) override;
  void Sync() override;
  void Reset() override {}

  int32_t GetFrameNumber() const { return FFrameNumber; }
  void SetFrameNumber(int32_t Value) { FFrameNumber = Value & 0xFFFF; }
  bool GetSynchronized() const { return FSynchronized; }

  static std::string Stuffing(const std::string& S);
  // Unescapes S; LoneEscape tells that S ended in a 9Fh whose pair is missing.
  static std::string DeStuffing(const std::string& S, bool& LoneEscape);

 private:
  void SendCommand(const std::string& Data);
  void SynchronizeFrames();
  int32_t ReadAnswer();
  void ReadSignature();
  uint16_t ReadWord();
  bool ReadChar(uint8_t& B);
  bool ReadEscChar(uint8_t& B);
  std::string ReadRaw(uint32_t Count);
  void StepFrameNumber();
  void Write(const std::string& Data);
  void FlushRxLog();
  [[noreturn]] void NoHardwareError();

  TLogger FLogger{"TPrinterProtocol2"};
  ISerialPortPtr FPort;
  int32_t FFrameNumber = 0;
  // The number the last synchronisation answered with.
  int32_t FDeviceFrameNumber = -1;
  bool FSynchronized = false;
  TConnectionParams& FParams;
  std::string FOutput;
  std::string FRawInput;
  std::string FRawOutput;
  // The command being sent and the bytes of the frame being read, so that the
  // log shows each received frame once, with its passwords hidden.
  std::string FCommand;
  std::string FRxLog;
};
