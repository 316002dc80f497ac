#pragma once
// Frame protocol 1: STX, length, data, XOR checksum, with the ENQ/ACK/NAK
// handshake; over a socket optionally plain transfer (length and data only).

#include <cstdint>
#include <string>

#include "foundation/untLogger.h"
#include "link/ConnectionParams.h"
#include "link/FrameLog.h"
#include "link/PrinterProtocolInterface.h"
#include "link/SerialPort.h"

class TPrinterProtocol : public IPrinterProtocol {
 public:
  static constexpr uint8_t STX = 0x02;
  static constexpr uint8_t ENQ = 0x05;
  static constexpr uint8_t ACK = 0x06;
  static constexpr uint8_t NAK = 0x15;
  // The length field holds one byte.
  static constexpr size_t MaxDataLength = 255;

  TPrinterProtocol(ISerialPortPtr APort, TConnectionParams& AParams);

  void Send(TCommandRec& Command) override;
  std::string Encode(const std::string& Data) override { return EncodeFrame(Data); }
  void Sync() override {}
  void Reset() override { FPlainTransferMode = false; }

  bool GetPlainTransferMode() const { return FPlainTransferMode; }
  static uint8_t GetCRC(const std::string& S);

 private:
  std::string EncodeFrame(const std::string& Data) const;
  void SwitchToPlainTransfer();
  void ReadAnswer(bool Drop);
  // The frame, and again only when the device says it did not take it.
  void SendCommand(const std::string& Frame, bool Answered, int32_t AnswerTimeout);
  // After a NAK or no ACK for a frame: true when the device has its answer.
  bool FrameTaken(int32_t AnswerTimeout);
  bool ReadAnswerData();
  std::string Read(uint32_t Count, int32_t Limit);
  bool ReadChar(uint8_t& B);
  bool ReadAckChar(uint8_t& B);
  void ReadBadAnswer();
  void Write(const std::string& Data);
  void SetCmdTimeout(uint32_t Value);
  [[noreturn]] void NoHardwareError();

  bool FSwitchingToPlain = false;
  std::string FOutput;
  std::string FRawInput;
  std::string FRawOutput;
  TLogger FLogger{"TPrinterProtocol"};
  ISerialPortPtr FPort;
  TConnectionParams& FParams;
  bool FFakeDataFlag = false;
  bool FPlainTransferMode = false;
  // A byte we asked for did not come: it may still come, as the reply to a
  // later question.
  bool FRepliesOwed = false;
  // The command being sent, for hiding its passwords in the log.
  std::string FCommand;
  // Single bytes read out of turn may be a late answer with a password.
  TStrayByteFilter FStray;
};
