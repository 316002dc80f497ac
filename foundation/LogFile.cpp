#include "foundation/LogFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "foundation/BinUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/com/OleVariant.h"

namespace {

constexpr int64_t kMebibyte = 1048576;
// Longest time a rename of the log file by someone else goes unseen.
constexpr int64_t kNameCheckMs = 1000;

std::string FolderOf(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : FileName.substr(0, slash);
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0;
}

// Holds an exclusive lock on a folder while it lives: roll-over of a log
// shared by several processes must happen once, not once per process.
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& Folder) {
    FHandle = open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FHandle >= 0) {
      while (flock(FHandle, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~TFolderLock() {
    if (FHandle >= 0) close(FHandle);  // releases the lock
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int FHandle = -1;
};

}  // namespace

// ---------------------------------------------------------------------------
// Values of log lines

TLogValue::TLogValue(const OleVariant& Value) {
  const OleVariant v = Value.Deref();
  switch (v.vt()) {
    case VT_EMPTY:
      FKind = TKind::Text;
      break;
    case VT_NULL:
      break;
    case VT_BSTR:
      FKind = TKind::String;
      FStr = v.bstrVal();
      break;
    case VT_BOOL:
      FKind = TKind::Boolean;
      FInt = v.boolVal() != 0;
      break;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
      FKind = TKind::Integer;
      FInt = v.AsInt64();
      break;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
      FKind = TKind::Unsigned;
      FInt = v.AsInt64();
      break;
    case VT_UI8:
      FKind = TKind::Unsigned;
      FInt = static_cast<int64_t>(v.ullVal());
      break;
    case VT_R4:
      FKind = TKind::Float;
      FFloat = v.fltVal();
      break;
    case VT_R8:
      FKind = TKind::Float;
      FFloat = v.dblVal();
      break;
    case VT_CY:
      FKind = TKind::Currency;
      FInt = v.cyVal();
      break;
    case VT_DATE:
      FKind = TKind::Text;
      FStr = DateTimeToStr(v.date());
      break;
    default:
      FKind = TKind::Text;
      FStr = VarToStr(v);
      break;
  }
}

TLogValue TLogValue::Curr(Currency V) {
  TLogValue result;
  result.FKind = TKind::Currency;
  result.FInt = V;
  return result;
}

std::string TLogValue::Text() const {
  switch (FKind) {
    case TKind::Null:
      return {};
    case TKind::Integer:
      return std::to_string(FInt);
    case TKind::Unsigned:
      return std::to_string(static_cast<uint64_t>(FInt));
    case TKind::Boolean:
      return FInt ? "True" : "False";
    case TKind::Float:
      return FloatToStr(FFloat);
    case TKind::Currency: {
      std::string s = DecimalToString(FInt);
      for (char& c : s) {
        if (c == '.') c = FormatSettings.DecimalSeparator;
      }
      return s;
    }
    case TKind::String:
    case TKind::Text:
      return FStr;
  }
  return {};
}

std::string StrToText(const std::string& S) {
  if (S.empty()) return "''";
  std::string result;
  bool quoted = false;
  for (char c : S) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32) {
      if (quoted) result += '\'';
      quoted = false;
      result += "#$";
      AppendHex(result, b);
    } else {
      if (!quoted) result += '\'';
      quoted = true;
      result += c;
    }
  }
  if (quoted) result += '\'';
  return result;
}

std::string VariantToStr(const TLogValue& V) {
  switch (V.Kind()) {
    case TLogValue::TKind::Null:
      return "NULL";
    case TLogValue::TKind::String:
      return StrToText(V.Text());
    default:
      return V.Text();
  }
}

std::string ParamsToStr(TLogParams Params) {
  std::string result = "(";
  bool first = true;
  for (const TLogValue& v : Params) {
    if (!first) result += ", ";
    first = false;
    result += VariantToStr(v);
  }
  return result + ")";
}

// ---------------------------------------------------------------------------
// TLogFile

TLogFile::TLogFile() = default;

TLogFile::~TLogFile() {
  CloseFile();
}

bool TLogFile::GetEnabled() {
  return FEnabled;
}

void TLogFile::SetEnabled(bool Value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (Value == FEnabled) return;
  FEnabled = Value;
  DoCloseFile();
}

std::string TLogFile::GetFileName() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FFileName;
}

void TLogFile::SetFileName(const std::string& Value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (Value == FFileName) return;
  DoCloseFile();
  FFileName = Value;
}

int32_t TLogFile::GetMaxFileSize() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FMaxFileSize;
}

void TLogFile::SetMaxFileSize(int32_t Value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FMaxFileSize = Value;
}

int32_t TLogFile::GetMaxFileCount() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FMaxFileCount;
}

void TLogFile::SetMaxFileCount(int32_t Value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FMaxFileCount = Value;
}

bool TLogFile::GetOpened() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FHandle >= 0;
}

void TLogFile::Info(const std::string& Text) {
  AddLine("[ INFO] " + Text);
}
void TLogFile::Debug(const std::string& Text) {
  AddLine("[DEBUG] " + Text);
}
void TLogFile::Trace(const std::string& Text) {
  AddLine("[TRACE] " + Text);
}
void TLogFile::Warning(const std::string& Text) {
  AddLine("[ WARN] " + Text);
}
void TLogFile::Error(const std::string& Text) {
  AddLine("[ERROR] " + Text);
}
void TLogFile::Critical(const std::string& Text) {
  AddLine("[ CRIT] " + Text);
}

void TLogFile::Error(const std::string& Text, const std::exception& E) {
  if (!FEnabled) return;
  Error(Text + " " + E.what());
}

void TLogFile::Debug(const std::string& Text, const TLogValue& Value) {
  if (!FEnabled) return;
  Debug(Text + "=" + VariantToStr(Value));
}

void TLogFile::Debug(const std::string& Text, TLogParams Params) {
  if (!FEnabled) return;
  Debug(Text + ParamsToStr(Params));
}

void TLogFile::Debug(const std::string& Text, TLogParams Params, const TLogValue& Result) {
  if (!FEnabled) return;
  Debug(Text + ParamsToStr(Params) + "=" + VariantToStr(Result));
}

void TLogFile::Info(const std::string& Text, TLogParams Params) {
  if (!FEnabled) return;
  Info(Text + ParamsToStr(Params));
}

void TLogFile::Trace(const std::string& Text, TLogParams Params) {
  if (!FEnabled) return;
  Trace(Text + ParamsToStr(Params));
}

void TLogFile::Error(const std::string& Text, TLogParams Params) {
  if (!FEnabled) return;
  Error(Text + ParamsToStr(Params));
}

void TLogFile::AddLine(const std::string& Text) {
  if (!FEnabled) return;  // spares the header of a line nobody writes
  try {
    Write(GetLineHeader() + Text + "\r\n");
  } catch (...) {
    // The log never fails its caller.
  }
}

namespace {

// The thread id, asked of the system once per thread: a log line is written
// for almost every step of a command. A forked child asks again.
thread_local pid_t tThreadId = 0;

pid_t ThreadId() {
  [[maybe_unused]] static const int registered =
      pthread_atfork(nullptr, nullptr, [] { tThreadId = 0; });
  if (tThreadId == 0) tThreadId = gettid();
  return tThreadId;
}

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

std::string TLogFile::GetLineHeader() {
  return fmt::format("[{}] [{:08d}] ", GetTimeStamp(), static_cast<int>(ThreadId()));
}

std::string TLogFile::GetTimeStamp() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const time_t secs = tv.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  // "dd.mm.yyyy hh:nn:ss.zzz", written digit by digit: one for every line.
  char out[24];
  auto put = [&out](size_t At, int Value, size_t Digits) {
    for (size_t i = Digits; i-- > 0; Value /= 10) out[At + i] = static_cast<char>('0' + Value % 10);
  };
  put(0, local.tm_mday, 2);
  out[2] = '.';
  put(3, local.tm_mon + 1, 2);
  out[5] = '.';
  put(6, local.tm_year + 1900, 4);
  out[10] = ' ';
  put(11, local.tm_hour, 2);
  out[13] = ':';
  put(14, local.tm_min, 2);
  out[16] = ':';
  put(17, local.tm_sec, 2);
  out[19] = '.';
  put(20, static_cast<int>(tv.tv_usec / 1000), 3);
  return std::string(out, 23);
}

void TLogFile::Lock() {
  FLock.lock();
}

void TLogFile::Unlock() {
  FLock.unlock();
}

void TLogFile::OpenFile() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (FHandle >= 0 || FFileName.empty()) return;
  const std::string folder = FolderOf(FFileName);
  if (!folder.empty() && !FileExists(folder)) mkdir(folder.c_str(), 0755);  // one level only
  // O_APPEND: every line lands at the end, also when other processes write
  // into the same file.
  FHandle = open(FFileName.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void TLogFile::CloseFile() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  DoCloseFile();
}

void TLogFile::DoCloseFile() {
  if (FHandle >= 0) close(FHandle);
  FHandle = -1;
  FNextNameCheck = 0;
}

bool TLogFile::HeldFileIsCurrent(int64_t& Size) {
  struct stat held {};
  if (fstat(FHandle, &held) != 0) return false;
  Size = held.st_size;
  // Removed: seen on the handle itself.
  if (held.st_nlink == 0) return false;
  // Rolled away by another process: the file it rolls is past the limit, so
  // a file past the limit has its name checked at once; other renames are
  // seen within a second.
  const bool pastLimit = FMaxFileSize > 0 && FMaxFileCount > 0 &&
                         Size > static_cast<int64_t>(FMaxFileSize) * kMebibyte;
  const int64_t now = MonotonicMs();
  if (!pastLimit && now < FNextNameCheck) return true;
  FNextNameCheck = now + kNameCheckMs;
  struct stat named {};
  if (stat(FFileName.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool TLogFile::HandleIsCurrent() {
  struct stat held {
  }, named{};
  if (FHandle < 0 || fstat(FHandle, &held) != 0) return false;
  if (stat(FFileName.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int64_t TLogFile::GetFileSize() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  struct stat st {};
  if (FHandle < 0 || fstat(FHandle, &st) != 0) return 0;
  return st.st_size;
}

void TLogFile::RollOver() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  const int32_t count = FMaxFileCount;
  if (count <= 0 || FFileName.empty()) return;
  const std::string& f = FFileName;
  // Only the file this object holds is rolled: a name that is not an open log
  // file (a folder, say) is never renamed.
  if (FHandle < 0) return;
  TFolderLock folderLock(FolderOf(f));
  // Another process may have rolled the file over while this one waited:
  // then the name is a fresh file and this one only follows it.
  if (!HandleIsCurrent()) {
    DoCloseFile();
    OpenFile();
    return;
  }
  unlink((f + "." + std::to_string(count)).c_str());
  unlink((f + "." + std::to_string(count) + ".log").c_str());
  for (int32_t i = count - 1; i >= 1; --i) {
    const std::string from = f + "." + std::to_string(i) + ".log";
    if (FileExists(from)) rename(from.c_str(), (f + "." + std::to_string(i + 1) + ".log").c_str());
  }
  DoCloseFile();
  rename(f.c_str(), (f + ".1.log").c_str());
  OpenFile();
}

void TLogFile::Write(const std::string& Text) {
  try {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (!FEnabled) return;
    // Most lines are ASCII, which the ANSI code page keeps as it is.
    const bool ascii = std::all_of(Text.begin(), Text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string data = ascii ? Text : UnicodeToAnsi(Text, CP_ACP);
    OpenFile();
    int64_t size = 0;
    if (FHandle >= 0 && !HeldFileIsCurrent(size)) {
      // Rolled over (or removed) by someone else: follow the name.
      DoCloseFile();
      OpenFile();
      size = GetFileSize();
    }
    if (FHandle < 0) return;  // dropped; the next line tries again
    // One write call per line keeps lines of different processes whole.
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(FHandle, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The size before the line and the line: lines of other processes in
    // between only move the roll-over a line later.
    if (FMaxFileSize > 0 &&
        size + static_cast<int64_t>(done) > static_cast<int64_t>(FMaxFileSize) * kMebibyte) {
      RollOver();
    }
  } catch (...) {
    // The log never fails its caller.
  }
}

// ---------------------------------------------------------------------------
// The process log

namespace {

std::atomic<TLogFile*> gLogFile{nullptr};
std::mutex gLogFileMutex;

}  // namespace

TLogFile* Logger() {
  TLogFile* log = gLogFile.load(std::memory_order_acquire);
  if (log) return log;
  std::lock_guard<std::mutex> guard(gLogFileMutex);
  log = gLogFile.load(std::memory_order_relaxed);
  if (!log) {
    log = new TLogFile();
    gLogFile.store(log, std::memory_order_release);
  }
  return log;
}

TLogFile* GlobalLogger() {
  return Logger();
}

void FreeLogFile() {
  std::lock_guard<std::mutex> guard(gLogFileMutex);
  delete gLogFile.exchange(nullptr, std::memory_order_acq_rel);
}
