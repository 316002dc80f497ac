#pragma once
// The marking-code scanner on a serial port: its identity, its key, the
// marking-code status it shows, and the search for it over the mapped ports.
// Every command opens the port, exchanges one frame each way and closes it.
// Failures raise EVMCScannerError (foundation/CommError.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CommError.h"

struct TVMCDeviceInfoRec {
  uint16_t FirmwareVer = 0;
  uint16_t HardwareVer = 0;
  uint8_t DeviceType = 0;

  static std::string GetDeviceName(int Code);
  std::string DeviceName() const { return GetDeviceName(DeviceType); }
};

// The text of a scanner error code.
std::string VMCErrorCodeToStr(uint8_t Code);

class TVMCScanner {
 public:
  // The read and write time-out of one exchange, ms.
  static constexpr uint32_t kTimeout = 2000;

  explicit TVMCScanner(int32_t AComNumber, uint32_t ATimeout = kTimeout);

  TVMCDeviceInfoRec GetDeviceInfo();
  // The key bytes (16 or more).
  std::string ReadKey();
  void SendMCStatus(const std::string& AStatus);

  int32_t ComNumber() const { return FComNumber; }
  int32_t Baudrate() const { return FBaudrate; }

  // The rest of one exchange, after the request went out: the answer read
  // through Read (exactly the Count bytes asked for, or a raise) and
  // checked; its payload. Secret masks the payload in the log dump.
  static std::string ReadAnswer(const std::function<std::string(size_t Count)>& Read,
                                bool Secret = false);
  // What the payloads of GetDeviceInfo and ReadKey carry.
  static TVMCDeviceInfoRec DeviceInfoOf(const std::string& Payload);
  static std::string KeyOf(const std::string& Payload);

 private:
  // One exchange; Secret masks the answer's payload in the log dump.
  std::string SendCommand(const std::string& Data, bool Secret = false);
  static uint8_t GetCRC(const std::string& Data);
  static void CheckAnswerLength(const std::string& Data, size_t Len);

  int32_t FComNumber;
  int32_t FBaudrate = 6;  // stored only: the port always runs at 115200
  uint32_t FTimeout;
};

// Probes one port on a thread of its own.
class TSearchScannerTask {
 public:
  TSearchScannerTask(int32_t AComNumber, uint32_t ATimeout);
  // Waits for the thread.
  ~TSearchScannerTask();
  TSearchScannerTask(const TSearchScannerTask&) = delete;
  TSearchScannerTask& operator=(const TSearchScannerTask&) = delete;

  void Start();
  // Found and DeviceInfo are read only after Finished.
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  bool Found() const { return FFound; }
  const TVMCDeviceInfoRec& DeviceInfo() const { return FDeviceInfo; }
  int32_t ComNumber() const { return FComNumber; }

 private:
  void ThreadProc();

  std::thread FThread;
  int32_t FComNumber;
  uint32_t FTimeout;
  TVMCDeviceInfoRec FDeviceInfo;
  bool FFound = false;
  std::atomic<bool> FFinished{false};
};

class TSearchScanner {
 public:
  explicit TSearchScanner(uint32_t ATimeout = TVMCScanner::kTimeout) : FTimeout(ATimeout) {}

  // Probes every mapped port at once; true when one answered, and then the
  // first of them by port number gives ComNumber and DeviceInfo.
  bool Search();
  int32_t ComNumber() const { return FComNumber; }
  const TVMCDeviceInfoRec& DeviceInfo() const { return FDeviceInfo; }

 private:
  uint32_t FTimeout;
  std::vector<std::unique_ptr<TSearchScannerTask>> FTasks;
  TVMCDeviceInfoRec FDeviceInfo;
  int32_t FComNumber = 0;
};

// What the engine is given to reach the scanner: a link on a COM number, and
// one search with the default time-out (true with the port and identity).
std::unique_ptr<TVMCScanner> NewVMCScanner(int32_t ComNumber);
bool SearchVMCScanner(int32_t& ComNumber, TVMCDeviceInfoRec& Info);
