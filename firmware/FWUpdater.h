#pragma once
// The firmware updater's base: the worker thread with its status and stop
// request, the run's connection settings, the device search after the
// device has restarted, the tables, the cash counter, the printed notices
// and the switch to FFD 1.2 afterwards. Each update method is a descendant
// that overrides Execute.
//
// An updater drives the device only through a private automation object of
// the driver's class, made through COM and reached through its newest
// interface, never through the object that started it.
//
// Also here: the marking-code servers of the fiscal-data operators, which the
// switch to FFD 1.2 writes into the device's OFD table. They are
// installation data, one REG_SZ value per operator under
// HKEY_LOCAL_MACHINE\SOFTWARE\Korvath\Ostvel\KMServers: the value's name is
// the operator's taxpayer number, its data "host:port". A value that is not
// text, whose host is missing, longer than 64 characters or holds blanks,
// control or non-ASCII characters, or whose port is outside 1..65535 is
// skipped and logged. None are shipped.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/EngineSeams.h"
#include "foundation/DriverTypes.h"
#include "foundation/NotifyThread.h"
#include "foundation/untLogger.h"
#include "link/ConnectionParams.h"

// The registry key of the servers, below HKEY_LOCAL_MACHINE.
inline constexpr const char* kKMServersKey = "SOFTWARE\\Korvath\\Ostvel\\KMServers";

// The marking-code server of the operator with taxpayer number INN (blanks
// around it ignored): ServerKM and PortKM, or "" and 0 when it is not known.
// Logs the request and the answer to the process log.
void GetServerKMParams(const std::string& INN, std::string& ServerKM, int32_t& PortKM);

// "ФФД 1.05" for 2, "ФФД 1.2" for 4, "" otherwise.
std::string FFDToStr(int32_t Code);

// The fixed waits of the updaters and the network address the search falls
// back to. One record for the process; tests shorten the waits and point the
// fallback at an address of their own.
struct TFWUpdaterTimings {
  // The XMODEM loader's start character.
  int SyncCharMs = 40000;
  // XMODEM: after the transfer, and after the restart that follows the
  // table restore.
  int AfterWriteMs = 30000;
  int AfterRebootMs = 10000;
  // One run of the DFU tool, and the time it has to end after SIGTERM.
  int ToolLimitMs = 10 * 60 * 1000;
  int ToolKillGraceMs = 5000;
  // The pause between two looks at the serial-port search.
  int SearchScanMs = 50;
  // The device's default network address (the driver's IPAddress default).
  std::string FallbackAddress = "127.0.0.1";
  int32_t FallbackPort = 7778;
};
TFWUpdaterTimings& FWUpdaterTimings();

// The largest firmware file sent to a device: the SD card numbers its
// 128-byte blocks in two bytes, the empty end block included.
inline constexpr size_t kMaxFirmwareFileSize = size_t{65535} * 128;

// What ends a run: its message becomes the status text.
class EFWUpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A firmware file read whole, before anything is sent to the device: one
// that is no regular file (a FIFO, a device, a folder) is refused at once
// and named ("Cannot open file ..."), one outside MinSize..
// kMaxFirmwareFileSize bytes, or that grows past it while read, with
// "Invalid file size".
std::string ReadFirmwareImage(const std::string& FileName, size_t MinSize = 0);

class TFWDriver;

enum class TFFDNeedUpdate { NoUpdateNeeded, FFD12 };

class TFWUpdater : public IFWUpdater {
 public:
  explicit TFWUpdater(const std::string& ClassName);
  // Stops a running update and waits for its thread.
  ~TFWUpdater() override;

  bool GetStarted() override { return FStatus == 1; }
  void Start(const std::string& AFileName, int32_t AConnectionType,
             const TConnectionParams& AConnectionParams, bool ASaveTables, bool ASaveCashCounter,
             const TFFDUpdateParams& AFFDUpdateParams) override;
  void Stop() override;
  int GetStatus() override { return FStatus; }
  std::string GetStatusMessage() override;
  void SetOnFinished(TFinished Handler) override;
  // Called after every change of the status or its text with both, in the
  // order a caller could read them; under the updater's lock, so it must not
  // call back. Tests watch what a polling caller may meet.
  using TPublished = std::function<void(int Status, const std::string& Text)>;
  void SetOnPublished(TPublished Hook);
  bool GetError() const { return FError; }
  TLogger& Logger() { return FLogger; }

 protected:
  // The method's sequence, on the worker thread.
  virtual void Execute() {}

  void SetStatusMessage(const std::string& Text);
  void SetStatus(int Status);
  // The run's private object; made by Prepare, released after the run.
  TFWDriver& Drv() { return *FDriver; }

  void CheckStopFlag();
  void Delay(int Ms);
  void Check(int32_t ResultCode);
  int32_t ReadSerial(std::string& SerialNumber);
  void DiscoverDevice(const std::string& SerialNumber);
  void SetBaudrate(int32_t BaudRateCode);
  void ParamsToDrv();
  void DrvToParams();
  void CheckTechReset();
  int32_t GetModelID();
  int32_t ReadFFDVersion();
  int32_t CorrectTableNumber(int32_t Table);
  int64_t ReadTableInt(int32_t Table, int32_t Row, int32_t Field);
  std::string ReadTableStr(int32_t Table, int32_t Row, int32_t Field);
  void WriteTableInt(int32_t Table, int32_t Row, int32_t Field, int64_t Value);
  void WriteTableStr(int32_t Table, int32_t Row, int32_t Field, const std::string& Value);
  void Feed(int32_t Lines);
  void PrintText(const std::string& Text);
  TFFDNeedUpdate NeedUpdateFFD();
  void ChangeFFD(TFFDNeedUpdate Value);
  void CheckForSendedDocuments();
  void CheckAndChangeFFD();

  // The steps the methods share.
  void Prepare();
  // Preparation, serial number, notice printout and the backups of tables
  // and cash counter, with the stop request looked at between them; the
  // serial number.
  std::string PrepareAndBackUp();
  // The device's serial number, "" after error 123.
  std::string ReadSerialNumber();
  void PrintNotice();
  void BackupTables(const std::string& SerialNumber);
  void BackupCashCounter();
  void FormatSDCard();
  void SpeedStep();
  void RestoreTables();
  void RestoreCashCounter();
  void ClosingPrintout();
  // Status 0 with the success text; a closing failure, when given, follows
  // it in the same text.
  void Complete(const std::string& ClosingFailure = {});
  // Reads the run's file into FImage (ReadFirmwareImage): the first step of
  // every method, so a file it cannot take leaves the device untouched and
  // what is written is what was read.
  void ReadImage(size_t MinSize = 0);
  // True when the tables are saved and restored in this run.
  bool TablesKept() const { return !FError123 && FSaveTables; }

  bool FError123 = false;
  int32_t FFDVersionBeforeUpdate = 0;
  TFFDUpdateParams FFFDUpdateParams;
  bool FSaveTables = false;
  bool FSaveCashCounter = false;
  std::atomic<bool> FStopFlag{false};
  std::atomic<int> FStatus{0};
  std::atomic<bool> FError{false};
  std::string FFileName;
  std::string FImage;
  TConnectionParams FConnectionParams;
  int32_t FConnectionType = 0;

 private:
  void ThreadBody();
  void Finish();

  TLogger FLogger;
  std::unique_ptr<TNotifyThread> FThread;
  std::unique_ptr<TFWDriver> FDriver;
  std::mutex FMessageLock;
  std::string FStatusMessage;
  TPublished FOnPublished;
  // Wakes a delay as soon as a stop is asked.
  std::mutex FStopLock;
  std::condition_variable FStopWake;
  std::mutex FFinishLock;
  TFinished FOnFinish;
  std::string FBackupFileName;
  Currency FSavedCashCounter = 0;
};
