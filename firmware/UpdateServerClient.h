#pragma once
// The update sources of automatic firmware update and the poll service that
// asks one of them on its own thread: an HTTP update server, a Quenda
// server (main or local) and a local folder of dated releases.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/untLogger.h"

// Answers true when a transfer in progress is to end ("Aborted").
using TCancelProc = std::function<bool()>;

// --- Local folder: one sub-folder "yyyymmdd" a release ---

inline constexpr char kImageWithKeys[] = "upd_app.bin";
inline constexpr char kImageWithoutKeys[] = "upd_app_for_old_frs.bin";
inline constexpr char kCriticalMarker[] = "critical.ini";

struct TLocalFolderUpdateRec {
  bool UpdateAvailable = false;
  bool Critical = false;
  // The newest release's date; 0 when none was found.
  TDateTime Version = 0;
  std::string FileName;
};

// Never raises: what ends the check is logged.
TLocalFolderUpdateRec LocalFolderCheckForUpdate(const std::string& Folder, TDateTime FirmwareDate,
                                                bool WithKeys);
// The newest release folder; raises when there is none.
std::string GetCurrentFirmwarePath(const std::string& Folder, TDateTime& ReleaseDate);
void GetDirList(const std::string& Folder, std::vector<std::string>& List);
bool CorrectFolderName(const std::string& Name);
// "yyyymmdd"; raises EConvertError for anything else.
TDateTime StrToDat(const std::string& Text);
// A folder or file others may write, or that belongs to neither root nor
// this process's user, is not trusted; Reason says why.
bool PathTrusted(const std::string& Path, std::string& Reason);

// --- HTTP update server ---

struct TUpdateServerRec {
  bool UpdateAvailable = false;
  bool Critical = false;
  int32_t Version = 0;
  std::string Description;
  std::string DownloadUrl;
  std::string DownloadUrlOld;
};

// The request body: {"build_date":"dd.mm.yyyy","serial":"..."}.
std::string USRequestBody(const std::string& Serial, TDateTime FirmwareDate);
// Raises on a transport failure, a status other than 200 or a member of the
// wrong type.
TUpdateServerRec USCheckForUpdate(const std::string& Url, const std::string& Serial,
                                  TDateTime FirmwareDate, const TCancelProc& Cancel = {});
// A body that is not a JSON object gives no update.
TUpdateServerRec ParseJson(const std::string& Body);
// What bounds an image download: fewer than LowSpeedBytes a second over
// StallMs ends it, and so does a whole transfer longer than TotalMs (the
// largest body taken at a slow line, 16 KiB a second). Tests shorten them.
struct TDownloadLimits {
  std::atomic<long> StallMs{60000};
  std::atomic<long> LowSpeedBytes{256};
  std::atomic<long> TotalMs{static_cast<long>((64u << 20) / (16u << 10)) * 1000};
};
TDownloadLimits& DownloadLimits();
// Streams the body into a temporary file beside FileName and renames it when
// whole; a failure leaves no file. A transfer ends by DownloadLimits, or at
// Cancel.
void HttpDownloadFile(const std::string& Url, const std::string& FileName,
                      const TCancelProc& Cancel = {});
// The detached signature at Url + ".sig" into FileName + ".sig": true when
// the server had one, false (and no ".sig" file) when it answered 404.
bool HttpDownloadSignature(const std::string& Url, const std::string& FileName,
                           const TCancelProc& Cancel = {});

// --- The poll service ---

class TUpdateService {
 public:
  // What the poll thread hands to the plugin, as one consistent copy.
  struct TState {
    bool UpdateAvailable = false;
    bool Critical = false;
    std::string FileName;
  };

  TUpdateService();
  ~TUpdateService();
  TUpdateService(const TUpdateService&) = delete;
  TUpdateService& operator=(const TUpdateService&) = delete;

  // Nothing while started; otherwise a new poll thread that checks at once
  // and then after every poll interval.
  void Start();
  // Asks the thread to stop and waits for it; a transfer in progress ends at
  // its next cancellation check.
  void Stop();
  bool Started() const { return FStarted; }
  bool Cancelled() const { return FStopFlag; }

  TState GetState() const;
  bool GetUpdateAvailable() const { return GetState().UpdateAvailable; }
  bool GetCritical() const { return GetState().Critical; }
  std::string GetFileName() const { return GetState().FileName; }
  int32_t GetFirmwareVersion() const { return FFirmwareVersion; }

  // The settings; written only while the thread is not running.
  int32_t UpdateSource = 0;
  std::string ServerURL;
  std::string DownloadPath;
  std::string LocalPath;
  std::string LocalQuendaServerAddress;
  int32_t LocalQuendaServerPort = 0;
  // In units of 30 s; below 1 counts as 1.
  int32_t PollInterval = 5;
  bool KKTWithKeys = true;
  std::string Serial;
  TDateTime GetKKTFirmwareVersion() const { return FKKTFirmwareVersion; }
  // Another date clears UpdateAvailable.
  void SetKKTFirmwareVersion(TDateTime Value);

  // One check of each source, as the poll thread makes it.
  void CheckUpdateServer();
  void CheckQuenda(const std::string& Host, int32_t Port);
  void CheckFolder();

  // One poll unit; tests shorten it.
  static std::atomic<int>& PollUnitMs();

 private:
  void OnExecute();
  // Waits in steps of 10 ms until Ms have passed or a stop is asked.
  void Delay(int64_t Ms);
  void SetState(const TState& Value);
  // Available only when the signature rule allows the file (logged).
  bool Verified(const std::string& FileName);

  TLogger FLogger{"TUpdateService"};
  std::thread FThread;
  std::atomic<bool> FStopFlag{false};
  std::atomic<bool> FStarted{false};
  mutable std::mutex FStateLock;
  TState FState;
  std::atomic<int32_t> FFirmwareVersion{0};
  TDateTime FKKTFirmwareVersion = 0;
};
