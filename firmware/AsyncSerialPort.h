#pragma once
// A serial port with a background thread that reports received bytes as
// they arrive, for the XMODEM sender, which needs the device's answers the
// moment they come while the driver's own port is closed.
//
// The port is named "COMn"; the number maps to a device through the
// registry's SERIALCOMM key, as every port of the driver does.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/serial/SerialLine.h"
#include "platform/sync/SyncObjs.h"

class TCustomComm;

using TCommRxCharEvent = std::function<void(TCustomComm& Sender, int Count)>;

class TCustomComm {
 public:
  TCustomComm() = default;
  // Closes the port.
  virtual ~TCustomComm();
  TCustomComm(const TCustomComm&) = delete;
  TCustomComm& operator=(const TCustomComm&) = delete;

  // Three attempts 100 ms apart; then raises "Ошибка открытия порта %s. %s".
  void Open();
  void Close();
  bool GetEnabled() const { return FLine.IsOpen(); }
  void SetEnabled(bool Value);

  // Writes every byte; opens a closed port first. Nothing for "".
  void Write(const std::string& Data);
  // The bytes that came within ReadTimeout, at most Count; "" when none came.
  std::string Read(int Count);

  // Bytes waiting in the input or output queue; -1 when the port is closed.
  int InQueCount();
  int OutQueCount();
  void PurgeIn();
  void PurgeOut();
  void SetDTRState(bool Value);
  void SetRTSState(bool Value);
  // Starts or ends a break; then both directions are purged.
  void SetBREAKState(bool Value);

  // The modem lines; all false when the port is closed.
  bool GetCTS();
  bool GetDSR();
  bool GetRING();
  bool GetRLSD();

  const std::string& GetPortName() const { return FPortName; }
  // Another name closes the port first.
  void SetPortName(const std::string& Value);
  int GetBaudRate() const { return FBaudRate; }
  void SetBaudRate(int Value);
  int GetReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int Value) { FReadTimeout = Value; }
  // Called on the port's event thread with the number of bytes waiting.
  void SetOnRxChar(TCommRxCharEvent Value);

 private:
  void EventThread();
  void StopEventThread();
  void Configure();

  velkor::serial::SerialLine FLine;
  TCriticalSection FLock;
  std::string FPortName = "COM1";
  int FBaudRate = 9600;
  int FReadTimeout = 1000;
  std::mutex FHandlerLock;
  TCommRxCharEvent FOnRxChar;
  std::thread FEventThread;
  std::atomic<bool> FStopEvents{false};
  int FWakeFd = -1;
};

// The port the XMODEM sender makes.
class TAsyncSerialPort : public TCustomComm {};
