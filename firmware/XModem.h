#pragma once
// The XMODEM-CRC sender: restarts the device into its loader with the
// restart command as a raw protocol-1 frame, waits for the loader's "C" and
// sends a file in blocks of 128 bytes, the last one unpadded, each waiting
// for its answer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "firmware/AsyncSerialPort.h"
#include "foundation/untLogger.h"

// CRC-16 most significant bit first, without reflection or final xor.
uint16_t CRCCITT16(const std::string& Data, uint16_t Polynomial, uint16_t InitialValue);

class TXModem {
 public:
  using TCancelEvent = std::function<bool(TXModem& Sender)>;
  using TNotifyEvent = std::function<void(TXModem& Sender)>;

  TXModem();
  ~TXModem();
  TXModem(const TXModem&) = delete;
  TXModem& operator=(const TXModem&) = delete;

  // The whole transfer, the restart into the loader first. The file is read
  // before the port opens: one that is not a regular file of at most
  // kMaxFirmwareFileSize bytes is refused ("Invalid file size" for the size).
  void SendFile(const std::string& FileName);
  // The same for an image already read; FileName is for the log.
  void SendImage(const std::string& FileName, const std::string& Data);
  // The transfer to a device already waiting in its loader.
  void SendFile2(const std::string& FileName);

  TAsyncSerialPort& Port() { return *FPort; }
  int GetPortNumber() const { return FPortNumber; }
  void SetPortNumber(int Value) { FPortNumber = Value; }
  int GetBaudrate() const { return FBaudrate; }
  void SetBaudrate(int Value) { FBaudrate = Value; }
  int GetTimeout() const { return FTimeout; }
  void SetTimeout(int Value) { FTimeout = Value; }
  // How long the loader's "C" is waited for.
  void SetSyncTimeout(int Value) { FSyncTimeout = Value; }
  void SetOnCancel(TCancelEvent Value) { FOnCancel = std::move(Value); }
  void SetOnPercent(TNotifyEvent Value) { FOnPercent = std::move(Value); }
  int GetPercent() const { return FPercent; }

  static uint16_t CRC16(const std::string& Data);

 private:
  void OpenPort(bool HandlerFirst);
  void Reboot();
  void WaitForDeviceReady(int LimitMs);
  void Transmit(const std::string& FileName, const std::string& Data);
  void SendPacket(const std::string& Data);
  std::string Read(int Count);
  uint8_t ReadChar();
  uint8_t ReadAckChar();
  void Write(const std::string& Data);
  void CheckCancelled();
  void OnRxChar(TCustomComm& Sender, int Count);

  std::atomic<bool> FDeviceReady{false};
  std::unique_ptr<TAsyncSerialPort> FPort;
  int FBaudrate = 115200;
  int FPortNumber = 1;
  int FTimeout = 3000;
  int FSyncTimeout = 40000;
  uint8_t FFrameNumber = 1;
  TLogger FLogger{"TXModem"};
  TCancelEvent FOnCancel;
  bool FLogOn = false;
  int FPercent = 0;
  TNotifyEvent FOnPercent;
};
