/*
 * Looks for newer firmware in a dated local folder, on an HTTP update server or on a Quenda
 * server, and publishes the result for other threads. TUpdateService::Start launches a thread in
 * which OnExecute runs the check chosen by UpdateSource, then sleeps in Delay until the next round
 * or Stop. A found or downloaded image must pass Verified before UpdateAvailable becomes true.
 * FStateLock guards only FState, which callers read as a copy through GetState.
 */
#include "firmware/UpdateServerClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "firmware/FirmwareSignature.h"
#include "firmware/QuendaClient.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FileUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/LogFile.h"
#include "platform/net/HttpClient.h"
#include "services/base/JsonObjectHelper.h"

namespace fs = std::filesystem;

namespace {

// A check's answer is a small JSON object; images keep the client's own limit.
constexpr size_t kMaxCheckAnswerSize = 64 << 10;
// What the log shows of an answer.
constexpr size_t kLoggedAnswerSize = 512;

std::string LoggedAnswer(const std::string& Body) {
  // URLs are masked before the cut, which could otherwise split one and leave it unrecognised. The
  // byte count in the log is that of the full, unmasked answer.
  const std::string masked = UrlsForLog(Body);
  if (masked.size() <= kLoggedAnswerSize) return masked;
  return fmt::format("{}... ({} bytes)", masked.substr(0, kLoggedAnswerSize), Body.size());
}

int64_t Day(TDateTime Value) {
  return static_cast<int64_t>(std::floor(Value));
}

std::string Join(const std::string& Folder, const std::string& Name) {
  if (!Folder.empty() && Folder.back() == '/') return Folder + Name;
  return Folder + "/" + Name;
}

bool Exists(const std::string& Path) {
  // With the error code overload a path that cannot be examined counts as absent instead of
  // raising.
  std::error_code ec;
  return fs::exists(Path, ec);
}

// A file descriptor closed on every way out.
struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

// GETs Url into a temporary file beside FileName, then renames it. Returns
// the status; a status other than 200 leaves no file.
long DownloadToFile(const std::string& Url, const std::string& FileName,
                    const TCancelProc& Cancel) {
  // The temporary file lies in the target's own folder, so the rename stays within one file system
  // and replaces the target in one step. mkstemp overwrites the six X in place, hence the writable
  // string.
  std::string tmp = FileName + ".XXXXXX";
  TFd fd;
  fd.Fd = ::mkstemp(tmp.data());
  if (fd.Fd < 0)
    throw std::runtime_error("Cannot create file " + FileName + ": " + std::strerror(errno));
  try {
    THttpClient http;
    const TDownloadLimits& limits = DownloadLimits();
    http.SetStallTimeoutMs(limits.StallMs);
    http.SetLowSpeedLimit(limits.LowSpeedBytes);
    http.SetTotalTimeoutMs(limits.TotalMs);
    if (Cancel) http.SetCancel(Cancel);
    THttpResponse response;
    // The body is written as it arrives, before the status is judged, so an error page also lands
    // in the temporary file and has to be removed below.
    http.GetStream(
        Url,
        [&](const char* Data, size_t Size) {
          if (!WriteAllToFd(fd.Fd, std::string_view(Data, Size)))
            throw std::runtime_error(std::string("File write error: ") + std::strerror(errno));
        },
        response);
    if (response.StatusCode != 200) {
      ::unlink(tmp.c_str());
      return response.StatusCode;
    }
    // The data is forced to disk before the rename, so that after a crash the final name does not
    // stand for a half-written file.
    if (::fsync(fd.Fd) != 0 || ::close(fd.Fd) != 0) {
      fd.Fd = -1;
      throw std::runtime_error(std::string("File write error: ") + std::strerror(errno));
    }
    // The descriptor is closed already; without this reset TFd would close the number again, by
    // then perhaps another thread's file.
    fd.Fd = -1;
    if (::rename(tmp.c_str(), FileName.c_str()) != 0)
      throw std::runtime_error("Cannot rename " + tmp + " to " + FileName + ": " +
                               std::strerror(errno));
    return 200;
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
}

}  // namespace

// --- Local folder ---

TDateTime StrToDat(const std::string& Text) {
  // Digits are checked first because std::stoi would also accept a sign or leading blanks, as in
  // "2025+3 1".
  if (Text.size() != 8 ||
      !std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw EConvertError("'" + Text + "' is not a valid date");
  return EncodeDate(std::stoi(Text.substr(0, 4)), std::stoi(Text.substr(4, 2)),
                    std::stoi(Text.substr(6, 2)));
}

// The exception from StrToDat is the answer here; the length test spares raising it for most
// unrelated folder names.
bool CorrectFolderName(const std::string& Name) {
  if (Name.size() != 8) return false;
  try {
    StrToDat(Name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void GetDirList(const std::string& Folder, std::vector<std::string>& List) {
  List.clear();
  std::error_code ec;
  // A read error ends the listing without raising, and List keeps what was found so far. The order
  // is whatever the file system yields, so the caller has to sort.
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dirError;
    if (!it->is_directory(dirError)) continue;
    const std::string name = it->path().filename().string();
    if (CorrectFolderName(name)) List.push_back(name);
  }
}

std::string GetCurrentFirmwarePath(const std::string& Folder, TDateTime& ReleaseDate) {
  std::error_code ec;
  if (!fs::is_directory(Folder, ec))
    throw std::runtime_error("Cannot find directory for firmware update " + Folder);
  std::vector<std::string> list;
  GetDirList(Folder, list);
  if (list.empty()) throw std::runtime_error("Cannot find folders with firmware in " + Folder);
  // Year, month, day with fixed widths sort as text in date order: "20241231" comes before
  // "20250325", so the last name is the newest release.
  std::sort(list.begin(), list.end());
  ReleaseDate = StrToDat(list.back());
  return Join(Folder, list.back());
}

// Accepts a path owned by root or by the effective user and not writable for group or others: mode
// 0755 passes, 0775 does not. stat follows links, so the target of a link is what is judged.
// Reason is written only on refusal.
bool PathTrusted(const std::string& Path, std::string& Reason) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) {
    Reason = Path + ": " + std::strerror(errno);
    return false;
  }
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    Reason = Path + " belongs to another user";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    Reason = Path + " may be written by others";
    return false;
  }
  return true;
}

// Each way of finding nothing, including "No update needed", is raised as an exception and logged
// as an error by the handler at the end. The caller gets a record rather than an exception, with
// Version already set if a release folder was found.
TLocalFolderUpdateRec LocalFolderCheckForUpdate(const std::string& Folder, TDateTime FirmwareDate,
                                                bool WithKeys) {
  TLocalFolderUpdateRec result;
  Logger()->Info("Check for local folder update: fwversion: " + DateToStr(FirmwareDate));
  try {
    TDateTime release = 0;
    const std::string releaseFolder = GetCurrentFirmwarePath(Folder, release);
    result.Version = release;
    // Whole days are compared, so a release of the same day is no update. An older release is not
    // offered either, unlike in TQuendaClient::GetFirmware, which takes any other day.
    if (Day(FirmwareDate) >= Day(release))
      throw std::runtime_error("Local folder update: No update needed: Last found ver: " +
                               DateToStr(release) + ". KKT ver: " + DateToStr(FirmwareDate));
    const std::string file = Join(releaseFolder, WithKeys ? kImageWithKeys : kImageWithoutKeys);
    if (!Exists(file))
      throw std::runtime_error("Local folder update: Cannot find firmware file " + file);
    std::string reason;
    // The two folders are checked along with the file, because write access to a folder is enough
    // to replace what lies in it.
    for (const std::string& path : {Folder, releaseFolder, file})
      if (!PathTrusted(path, reason))
        throw std::runtime_error("Local folder update: refused: " + reason);
    result.FileName = file;
    result.UpdateAvailable = true;
    result.Critical = Exists(Join(releaseFolder, kCriticalMarker));
    Logger()->Info("Update available " + file);
    if (result.Critical) Logger()->Info("Critical update");
  } catch (const std::exception& E) {
    Logger()->Error(E.what());
  }
  return result;
}

// --- HTTP update server ---

std::string USRequestBody(const std::string& Serial, TDateTime FirmwareDate) {
  nlohmann::ordered_json request;
  // Gives for example {"build_date":"25.03.2025","serial":"123"}.
  request["build_date"] = FormatDateTime("dd.mm.yyyy", FirmwareDate);
  request["serial"] = Serial;
  return request.dump();
}

TUpdateServerRec ParseJson(const std::string& Body) {
  TUpdateServerRec result;
  nlohmann::json json;
  // A body that is not a JSON object yields the default record, not an error. Fields that are
  // absent or null count as false or empty, while other values go through the strict-typed
  // helpers.
  if (!ParseJson(std::string_view(Body), json) || !json.is_object()) return result;
  const TJsonObjectHelper answer(json);
  auto boolean = [&](const char* Key) {
    const nlohmann::json* v = answer.Find(Key);
    return v != nullptr && !v->is_null() && JsonToBoolean(*v, answer.KeyPath(Key));
  };
  auto text = [&](const char* Key) {
    const nlohmann::json* v = answer.Find(Key);
    return v == nullptr || v->is_null() ? std::string() : JsonToString(*v, answer.KeyPath(Key));
  };
  // Without an update the remaining fields are not looked at, so a malformed one does no harm
  // then.
  if (!boolean("update_available")) return result;
  result.UpdateAvailable = true;
  result.Description = text("description");
  result.DownloadUrl = text("url");
  result.DownloadUrlOld = text("url_old_frs");
  if (const nlohmann::json* v = answer.Find("version"); v != nullptr && !v->is_null())
    result.Version = JsonToInteger(*v, answer.KeyPath("version"));
  result.Critical = boolean("critical");
  return result;
}

TUpdateServerRec USCheckForUpdate(const std::string& Url, const std::string& Serial,
                                  TDateTime FirmwareDate, const TCancelProc& Cancel) {
  const std::string body = USRequestBody(Serial, FirmwareDate);
  GlobalLogger()->Debug("USCheckForUpdate " + UrlForLog(Url) + "\r\n" + body);
  THttpClient http;
  if (Cancel) http.SetCancel(Cancel);
  // Set before the request so that an oversized answer is not collected in memory.
  http.SetMaxBodySize(kMaxCheckAnswerSize);
  THttpResponse response;
  http.Post(Url, body, "application/json; charset=utf-8", response);
  const std::string logged = LoggedAnswer(response.Body);
  GlobalLogger()->Debug(fmt::format("Update Server check firmware Response: {}: {}\r\n{}",
                                    response.StatusCode, response.StatusText, logged));
  GlobalLogger()->Debug("Update Server check frimware Response data: \r\n" + logged);
  if (response.StatusCode != 200)
    throw std::runtime_error(
        fmt::format("Update Server check firmware Invalid server response code: {} {}",
                    response.StatusCode, response.StatusText));
  return ParseJson(response.Body);
}

TDownloadLimits& DownloadLimits() {
  // One instance for the whole process, handed out for changing. Nothing locks it, so adjust it
  // before a download starts.
  static TDownloadLimits limits;
  return limits;
}

void HttpDownloadFile(const std::string& Url, const std::string& FileName,
                      const TCancelProc& Cancel) {
  GlobalLogger()->Debug("HTTP download file:" + UrlForLog(Url) + ", to: " + FileName);
  const long status = DownloadToFile(Url, FileName, Cancel);
  if (status != 200)
    throw std::runtime_error(fmt::format("HTTP download failed: {} {}", status, UrlForLog(Url)));
}

bool HttpDownloadSignature(const std::string& Url, const std::string& FileName,
                           const TCancelProc& Cancel) {
  const std::string sigName = FileName + kSignatureSuffix;
  GlobalLogger()->Debug("HTTP download file:" + UrlForLog(Url) + kSignatureSuffix +
                        ", to: " + sigName);
  const long status = DownloadToFile(Url + kSignatureSuffix, sigName, Cancel);
  // Any status but 200 deletes the signature kept from an earlier check, so that an old one is not
  // paired with the image. Only 404 means that the server has none and gives false; other codes
  // raise.
  if (status == 200) return true;
  ::unlink(sigName.c_str());
  if (status == 404) return false;
  throw std::runtime_error(
      fmt::format("HTTP download failed: {} {}{}", status, UrlForLog(Url), kSignatureSuffix));
}

// --- The poll service ---

std::atomic<int>& TUpdateService::PollUnitMs() {
  // With the default unit a PollInterval of 10 means 300 seconds between checks.
  static std::atomic<int> unit{30000};
  return unit;
}

TUpdateService::TUpdateService() : DownloadPath(GetUserBrenvikPath() + "Firmware") {}

TUpdateService::~TUpdateService() {
  // The thread works on this object's members, so it must have ended before they are destroyed.
  Stop();
  if (FThread.joinable()) FThread.join();
}

void TUpdateService::SetKKTFirmwareVersion(TDateTime Value) {
  if (Value == FKKTFirmwareVersion) return;
  // An update found for the former version says nothing about the new one, so the offer is
  // withdrawn until the next check.
  FKKTFirmwareVersion = Value;
  std::lock_guard<std::mutex> lock(FStateLock);
  FState.UpdateAvailable = false;
}

TUpdateService::TState TUpdateService::GetState() const {
  std::lock_guard<std::mutex> lock(FStateLock);
  return FState;
}

void TUpdateService::SetState(const TState& Value) {
  std::lock_guard<std::mutex> lock(FStateLock);
  FState = Value;
}

void TUpdateService::Start() {
  if (FStarted) return;
  // A thread that has run to its end is still joinable, and assigning over a joinable std::thread
  // terminates the program.
  if (FThread.joinable()) FThread.join();
  FStopFlag = false;
  {
    std::lock_guard<std::mutex> lock(FStateLock);
    FState.UpdateAvailable = false;
  }
  // Set before the thread exists; set afterwards, it could overwrite the false that a quickly
  // ending thread stores.
  FStarted = true;
  FThread = std::thread([this] {
    OnExecute();
    FStarted = false;
  });
}

void TUpdateService::Stop() {
  if (!FThread.joinable()) return;
  FStopFlag = true;
  // Waits for a check in progress to end, so it must not be called from the poll thread itself,
  // which would wait for its own end.
  FThread.join();
}

void TUpdateService::Delay(int64_t Ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  // Sleeping in steps of 10 ms lets Stop end a wait of minutes almost at once.
  while (!FStopFlag && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void TUpdateService::OnExecute() {
  do {
    // Read anew in each round; a value outside 0 to 3 checks nothing and just waits for the next
    // one.
    switch (UpdateSource) {
      case 0:
        CheckUpdateServer();
        break;
      case 1:
        // The empty host makes CheckQuenda take the main server and its standard port.
        CheckQuenda({}, 0);
        break;
      case 2:
        CheckFolder();
        break;
      case 3:
        CheckQuenda(LocalQuendaServerAddress, LocalQuendaServerPort);
        break;
      default:
        break;
    }
    // The lower bound of one unit keeps a zero or negative interval from turning the loop into a
    // busy one. The product is formed in 64 bits, since 100000 units of 30000 ms already exceed
    // 32.
    Delay(static_cast<int64_t>(std::max(PollInterval, 1)) * PollUnitMs());
  } while (!FStopFlag);
}

bool TUpdateService::Verified(const std::string& FileName) {
  const TFirmwareCheck check = CheckFirmwareFile(FileName);
  if (!check.Allowed) {
    FLogger.Error(kSignatureFailedText + check.Reason + " (" + FileName + ")");
    return false;
  }
  if (check.Unsigned)
    FLogger.Info("Unsigned firmware allowed by FirmwareUnsignedAllowed: " + FileName);
  return true;
}

void TUpdateService::CheckFolder() {
  const TLocalFolderUpdateRec rec =
      LocalFolderCheckForUpdate(LocalPath, FKKTFirmwareVersion, KKTWithKeys);
  TState state;
  // Verified runs only when a file was found, as FileName is not filled otherwise.
  state.UpdateAvailable = rec.UpdateAvailable && Verified(rec.FileName);
  state.Critical = rec.Critical;
  state.FileName = rec.FileName;
  SetState(state);
}

void TUpdateService::CheckUpdateServer() {
  FLogger.Info("Check for server update: " + UrlForLog(ServerURL) + " fwversion " +
               DateToStr(FKKTFirmwareVersion));
  // Starts from the published state. If the request itself fails, nothing is stored and the result
  // of the previous check stands.
  TState state = GetState();
  try {
    const TCancelProc cancel = [this] { return Cancelled(); };
    const TUpdateServerRec answer =
        USCheckForUpdate(ServerURL, Serial, FKKTFirmwareVersion, cancel);
    // Each server version has its own subfolder, so version 105 is cached under "105" and does not
    // mix with the image of another.
    const std::string folder = Join(DownloadPath, std::to_string(answer.Version));
    state.Critical = answer.Critical;
    FFirmwareVersion = answer.Version;
    state.FileName = Join(folder, KKTWithKeys ? kImageWithKeys : kImageWithoutKeys);
    state.UpdateAvailable = false;
    if (!answer.UpdateAvailable) {
      SetState(state);
      return;
    }
    FLogger.Info("Update available");
    FLogger.Info(std::string("KKTWithKeys: ") + (KKTWithKeys ? "1" : "0"));
    const std::string& url = KKTWithKeys ? answer.DownloadUrl : answer.DownloadUrlOld;
    // Published with UpdateAvailable false before the download, so no reader is offered a file
    // still being fetched, and a failed download leaves it false.
    SetState(state);
    std::error_code ec;
    // A failure is not examined here; creating the temporary file in the missing folder then
    // raises.
    fs::create_directories(folder, ec);
    if (Exists(state.FileName)) {
      FLogger.Info("Files already exists");
    } else {
      HttpDownloadFile(url, state.FileName, cancel);
    }
    // The signature is fetched at every check, so that a replaced one counts.
    HttpDownloadSignature(url, state.FileName, cancel);
    state.UpdateAvailable = Exists(state.FileName) && Verified(state.FileName);
    SetState(state);
    // A refused image would be taken from the cache and refused at every
    // later check, also once the server has the right one: it goes.
    if (!state.UpdateAvailable && Exists(state.FileName)) {
      ::unlink((state.FileName + kSignatureSuffix).c_str());
      if (::unlink(state.FileName.c_str()) == 0)
        FLogger.Info("Refused image deleted: " + state.FileName);
      else
        FLogger.Error("Cannot delete refused image " + state.FileName + ": " +
                      std::strerror(errno));
    }
  } catch (const std::exception& E) {
    FLogger.Error(E.what());
  }
}

void TUpdateService::CheckQuenda(const std::string& Host, int32_t Port) {
  FLogger.Info("Check for Quenda update: fwversion: " + Serial + " " +
               DateToStr(FKKTFirmwareVersion));
  try {
    std::string host = Host;
    int32_t port = Port;
    if (!host.empty()) {
      FLogger.Info(fmt::format("Use local Quenda: {}: {}", host, port));
    } else {
      host = GetQuendaServerHost();
      port = kQuendaServerPort;
      FLogger.Info("Use normal Quenda");
    }
    TQuendaClient client(host, port);
    client.SetFilePath(DownloadPath);
    client.SetCancelled([this] { return Cancelled(); });
    std::string fileName;
    // A copy, because GetFirmware overwrites its argument with the server's version while the
    // device's own must stay for the next check.
    TDateTime version = FKKTFirmwareVersion;
    client.GetFirmware(Serial, KKTWithKeys, fileName, version);
    // The name alone is not enough: GetFirmware also returns it when the final rename failed, so
    // the file is looked for on disk.
    if (!fileName.empty() && Exists(fileName)) {
      TState state;
      state.FileName = fileName;
      state.UpdateAvailable = Verified(fileName);
      SetState(state);
      FLogger.Info("Update available: " + fileName);
    } else {
      // Only the offer is withdrawn; the other fields keep their last values. An exception, by
      // contrast, leaves the whole state as it was.
      TState state = GetState();
      state.UpdateAvailable = false;
      SetState(state);
    }
  } catch (const std::exception& E) {
    FLogger.Error(E.what());
  }
}
