#include "foundation/LogFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <vector>

#include "foundation/BinUtils.h"
#include "foundation/DriverTypes.h"
#include "foundation/FileUtils.h"
#include "foundation/FormatSettings.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/com/OleVariant.h"
#include "platform/paths/Paths.h"

namespace {

constexpr int64_t kMebibyte = 1048576;
// Longest time a rename of the log file by someone else goes unseen.
constexpr int64_t kNameCheckMs = 1000;
// Writes between two looks at a watched file's size: lines that other
// processes append to a shared file count towards its roll-over this late.
constexpr int kWritesPerLook = 64;
// Lines a batch holds back before it writes them anyway.
constexpr size_t kPendingLimit = 65536;

std::string FolderOf(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : FileName.substr(0, slash);
}

// A log an earlier version left readable by others (it held the same
// frames) is closed to them; only the process's own logs are changed.
void CloseToOthers(int Fd, const struct stat& St) {
  if (S_ISREG(St.st_mode) && (St.st_mode & S_IRWXO) != 0 && St.st_uid == geteuid())
    fchmod(Fd, St.st_mode & (S_IRWXU | S_IRWXG));
}

// The same for an older file as it moves on, through an open that follows
// no link: only the log's own file is changed.
void CloseToOthers(const std::string& FileName) {
  const int fd = open(FileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0) CloseToOthers(fd, st);
  close(fd);
}

// Whether the file open at Fd begins as a log does: a line header, up to
// its thread id.
bool BeginsAsALog(int Fd) {
  static constexpr std::string_view kShape = "[00.00.0000 00:00:00.000] [";
  char head[kShape.size()];
  if (pread(Fd, head, sizeof(head), 0) != static_cast<ssize_t>(sizeof(head))) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = head[i] >= '0' && head[i] <= '9';
    if (kShape[i] == '0' ? !digit : head[i] != kShape[i]) return false;
  }
  return true;
}

// Lines a process writes to its standard error when no file of its own can
// take them; the rest are dropped.
constexpr int kStandardErrorLines = 20;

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
// Line headers and buffers

namespace {

// Bumped in a forked child: what belongs to the parent's threads (thread
// ids, the inotify instance, shared with the parent) is asked for afresh.
std::atomic<unsigned> gForkGeneration{0};
thread_local pid_t tThreadId = 0;

std::atomic<TLogFile*> gLogFile{nullptr};
std::mutex gLogFileMutex;

void OnFork() {
  tThreadId = 0;
  gForkGeneration.fetch_add(1, std::memory_order_relaxed);
}

unsigned ForkGeneration() {
  return gForkGeneration.load(std::memory_order_relaxed);
}

// The batches this thread is in. A forked child's copy of the thread is in
// none: its batches are the parent's to end.
thread_local int tBatchDepth = 0;
thread_local unsigned tBatchGeneration = 0;

bool InBatch() {
  return tBatchDepth > 0 && tBatchGeneration == ForkGeneration();
}

void RegisterForkHandler() {
  [[maybe_unused]] static const int registered = pthread_atfork(nullptr, nullptr, OnFork);
}

// The thread id, asked of the system once per thread: a log line is written
// for almost every step of a command.
pid_t ThreadId() {
  RegisterForkHandler();
  if (tThreadId == 0) tThreadId = gettid();
  return tThreadId;
}

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void PutDigits(char* At, int Value, size_t Digits) {
  for (size_t i = Digits; i-- > 0; Value /= 10) At[i] = static_cast<char>('0' + Value % 10);
}

// "[dd.mm.yyyy hh:nn:ss.zzz] [thread id] " of this thread: the local time is
// worked out once a second, the milliseconds put in for each line.
struct THeader {
  int64_t Second = -1;
  pid_t Tid = 0;
  size_t Size = 0;
  char Text[48] = {};
};
thread_local THeader tHeader;
constexpr size_t kMillisAt = 21;
constexpr size_t kHeaderRoom = sizeof(THeader::Text);

const THeader& CurrentHeader() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  THeader& h = tHeader;
  const pid_t tid = ThreadId();
  if (ts.tv_sec != h.Second || tid != h.Tid) {
    const time_t secs = ts.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    char* o = h.Text;
    o[0] = '[';
    PutDigits(o + 1, local.tm_mday, 2);
    o[3] = '.';
    PutDigits(o + 4, local.tm_mon + 1, 2);
    o[6] = '.';
    PutDigits(o + 7, local.tm_year + 1900, 4);
    o[11] = ' ';
    PutDigits(o + 12, local.tm_hour, 2);
    o[14] = ':';
    PutDigits(o + 15, local.tm_min, 2);
    o[17] = ':';
    PutDigits(o + 18, local.tm_sec, 2);
    o[20] = '.';
    const std::string tail = fmt::format("] [{:08d}] ", static_cast<int>(tid));
    tail.copy(o + 24, sizeof(h.Text) - 24);
    h.Size = std::min(sizeof(h.Text), 24 + tail.size());
    h.Second = ts.tv_sec;
    h.Tid = tid;
  }
  PutDigits(h.Text + kMillisAt, static_cast<int>(ts.tv_nsec / 1000000), 3);
  return h;
}

void AppendHeader(std::string& Out) {
  const THeader& h = CurrentHeader();
  Out.append(h.Text, h.Size);
}

bool IsAscii(const std::string& Text) {
  return std::all_of(Text.begin(), Text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

int LogFileCodePage() {
  static const int codePage = EnvironmentCodePage();
  return codePage;
}

std::string& TLogBlock::Begin(std::string_view Tag) {
  EndLine();
  if (FHeader.empty()) AppendHeader(FHeader);
  FData += FHeader;
  FData += Tag;
  FOpen = true;
  return FData;
}

std::string& TLogBlock::Begin(std::string_view Tag, std::string_view Name) {
  Begin(Tag);
  FData += Name;
  FData += ' ';
  return FData;
}

void TLogBlock::EndLine() {
  if (FOpen) FData += "\r\n";
  FOpen = false;
}

const std::string& TLogBlock::Data() {
  EndLine();
  return FData;
}

TLogBatch::TLogBatch() {
  RegisterForkHandler();
  if (tBatchGeneration != ForkGeneration()) {
    tBatchDepth = 0;
    tBatchGeneration = ForkGeneration();
  }
  ++tBatchDepth;
}

TLogBatch::~TLogBatch() {
  if (tBatchGeneration != ForkGeneration() || --tBatchDepth > 0) return;
  FlushLog();
}

// ---------------------------------------------------------------------------
// TLogFile

TLogFile::TLogFile() {
  RegisterForkHandler();
}

TLogFile::~TLogFile() {
  CloseFile();
  if (FNotify >= 0) close(FNotify);
}

bool TLogFile::GetEnabled() {
  return FEnabled;
}

void TLogFile::SetEnabled(bool Value) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (Value == FEnabled) return;
  WritePending();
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
  // Held-back lines go where they were logged to.
  WritePending();
  DoCloseFile();
  FFileName = Value;
  FRefusal.clear();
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
  AddLine(kInfoTag, Text);
}
void TLogFile::Debug(const std::string& Text) {
  AddLine(kDebugTag, Text);
}
void TLogFile::Trace(const std::string& Text) {
  AddLine(kTraceTag, Text);
}
void TLogFile::Warning(const std::string& Text) {
  AddLine(kWarningTag, Text);
}
void TLogFile::Error(const std::string& Text) {
  AddLine(kErrorTag, Text);
}
void TLogFile::Critical(const std::string& Text) {
  AddLine(kCriticalTag, Text);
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
  AddLine(std::string_view(), Text);
}

void TLogFile::AddLine(std::string_view Tag, std::string_view Text) {
  if (!FEnabled) return;  // spares the header of a line nobody writes
  try {
    std::string line;
    line.reserve(kHeaderRoom + Tag.size() + Text.size() + 2);
    AppendHeader(line);
    line += Tag;
    line += Text;
    line += "\r\n";
    Write(line);
  } catch (...) {
    // The log never fails its caller.
  }
}

void TLogFile::AddLine(std::string_view Tag, std::string_view Name, std::string_view Text) {
  if (!FEnabled) return;
  try {
    std::string line;
    line.reserve(kHeaderRoom + Tag.size() + Name.size() + 1 + Text.size() + 2);
    AppendHeader(line);
    line += Tag;
    line += Name;
    line += ' ';
    line += Text;
    line += "\r\n";
    Write(line);
  } catch (...) {
  }
}

void TLogFile::WriteBlock(TLogBlock& Block) {
  if (!FEnabled || Block.Empty()) return;
  try {
    Write(Block.Data());
  } catch (...) {
  }
}

std::string TLogFile::GetLineHeader() {
  const THeader& h = CurrentHeader();
  return std::string(h.Text, h.Size);
}

std::string TLogFile::GetTimeStamp() {
  return std::string(CurrentHeader().Text + 1, 23);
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
  std::string refusal;
  const TOpened opened = OpenAs(FFileName, refusal);
  if (opened == TOpened::Held) {
    FRefusal.clear();
    FToldOf.clear();
    return;
  }
  FRefusal = refusal;
  if (opened != TOpened::OthersName) return;
  // Another user holds the name (in a folder the users share): the lines go
  // to a name of this user's own beside it, else in the user's own folder.
  std::vector<std::string> names = {UsersOwnFileName(FFileName)};
  const std::string own = GetOwnBrenvikPath() + "Logs";
  if (folder != own) {
    velkor::paths::EnsureDir(own, 0755);
    names.push_back(velkor::paths::Join(own, FFileName.substr(FFileName.rfind('/') + 1)));
  }
  for (const std::string& name : names) {
    std::string ignored;
    if (OpenAs(name, ignored) != TOpened::Held) continue;
    Tell(fmt::format("the log lines of process {} go to {}", getpid(), name));
    return;
  }
}

TLogFile::TOpened TLogFile::OpenAs(const std::string& Name, std::string& Refusal) {
  // O_APPEND: every write lands at the end, also when other processes write
  // into the same file. O_NOFOLLOW: the log folder is shared by the services'
  // users, and a link one of them left in place of the file must not send a
  // root process's lines into a file of the link's choosing.
  // 0640: the lines hold every till's item frames, for the user and its
  // group (the services' group where the package made the folder), not for
  // every local user.
  // O_NONBLOCK: a pipe put there must hold up neither the open nor a write.
  // O_EXCL first: a file this open did not make is taken only as a log of
  // the user's own.
  constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  bool made = false;
  for (int attempt = 0; attempt < 3 && FHandle < 0; ++attempt) {
    FHandle = open(Name.c_str(), kFlags | O_CREAT | O_EXCL, 0640);
    made = FHandle >= 0;
    if (FHandle < 0 && errno == EEXIST) FHandle = open(Name.c_str(), kFlags);
    // Removed in between: made afresh.
    if (FHandle < 0 && errno != ENOENT) break;
  }
  if (FHandle < 0) {
    const int error = errno;
    Refusal = error == ELOOP ? "it is a symbolic link"
                             : std::error_code(error, std::generic_category()).message();
    if (error == ENOENT || error == ENOTDIR) return TOpened::Refused;
    struct stat st {};
    const bool others = error == EACCES || error == EPERM ||
                        (lstat(Name.c_str(), &st) == 0 && st.st_uid != geteuid());
    return others ? TOpened::OthersName : TOpened::Refused;
  }
  const TOpened taken = TakeOpened(Name, made, Refusal);
  if (taken != TOpened::Held) return taken;
  FPath = Name;
  FWritesSinceLook = 0;
  FStandardErrorLines = 0;
  WatchHeldFile();
  return taken;
}

TLogFile::TOpened TLogFile::TakeOpened(const std::string& Name, bool Made, std::string& Refusal) {
  struct stat st {};
  TOpened result = TOpened::Refused;
  if (fstat(FHandle, &st) != 0) {
    Refusal = std::error_code(errno, std::generic_category()).message();
  } else if (st.st_uid != geteuid()) {
    // Another user's file would get every frame of this process and lines
    // of that user's own in between.
    Refusal = S_ISREG(st.st_mode) ? fmt::format("it belongs to user {}", st.st_uid)
                                  : "it is not a regular file";
    result = TOpened::OthersName;
  } else if (!S_ISREG(st.st_mode)) {
    // A pipe, a device, a folder: none is this process's log.
    Refusal = "it is not a regular file";
  } else if (st.st_nlink != 1) {
    Refusal = "it has other names (hard links)";
  } else {
    // A file of the user's that it did not make is its log in a log folder,
    // or where a log began it (or, empty, is about to: another process of
    // the log made it just now).
    const bool log = IsLogFolder(FolderOf(Name)) || BeginsAsALog(FHandle);
    if (Made || log || st.st_size == 0) {
      FSize = st.st_size;
      if (!Made && log) CloseToOthers(FHandle, st);
      return TOpened::Held;
    }
    Refusal = "it is not a log";
  }
  close(FHandle);
  FHandle = -1;
  return result;
}

namespace {

// Whether the process has a standard error to write to: open, and not the
// null device.
bool HasStandardError() {
  struct stat err {
  }, null{};
  if (fstat(STDERR_FILENO, &err) != 0) return false;
  if (!S_ISCHR(err.st_mode)) return true;
  return stat("/dev/null", &null) != 0 || err.st_rdev != null.st_rdev;
}

// Standard error as it stands when the log is refused: a pipe nobody reads
// must not hold the process up, nor one whose reader went end it. What does
// not fit now is dropped.
void WriteWithoutWaiting(int Fd, const std::string& Data) {
  sigset_t pipeSignal, before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  bool broken = false;
  size_t done = 0;
  while (done < Data.size()) {
    pollfd p{Fd, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) break;
    // A pipe that polls writable has room for one page's write.
    const size_t chunk = std::min<size_t>(Data.size() - done, PIPE_BUF);
    const ssize_t n = ::write(Fd, Data.data() + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = n < 0 && errno == EPIPE;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (broken && !wasPending) {
    // The signal the write raised is this thread's: taken, not delivered.
    const timespec now{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void TLogFile::Tell(const std::string& Where) {
  const std::string told = FFileName + '\n' + FRefusal + '\n' + Where;
  if (told == FToldOf) return;
  FToldOf = told;
  const std::string notice =
      fmt::format("velkor: the log {} is not written: {}; {}", FFileName, FRefusal, Where);
  if (HasStandardError())
    WriteWithoutWaiting(STDERR_FILENO, notice + "\n");
  else
    syslog(LOG_USER | LOG_WARNING, "%s", notice.c_str());
}

void TLogFile::WriteElsewhere(const std::string& Data) {
  if (FRefusal.empty()) return;
  const bool toStandardError = HasStandardError();
  Tell(fmt::format("the log lines of process {} {}", getpid(),
                   toStandardError ? "go to its standard error, the first " +
                                         std::to_string(kStandardErrorLines) + " of them"
                                   : "are dropped until it can be written"));
  if (!toStandardError || FStandardErrorLines >= kStandardErrorLines) return;
  // Whole lines, as many as are left.
  size_t end = 0;
  while (end < Data.size() && FStandardErrorLines < kStandardErrorLines) {
    const size_t line = Data.find('\n', end);
    end = line == std::string::npos ? Data.size() : line + 1;
    ++FStandardErrorLines;
  }
  WriteWithoutWaiting(STDERR_FILENO, Data.substr(0, end));
  if (FStandardErrorLines >= kStandardErrorLines)
    WriteWithoutWaiting(
        STDERR_FILENO,
        fmt::format("velkor: the further log lines of process {} are dropped\n", getpid()));
}

void TLogFile::CloseFile() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  WritePending();
  DoCloseFile();
}

void TLogFile::DoCloseFile() {
  DropWatch();
  if (FHandle >= 0) close(FHandle);
  FHandle = -1;
  FNextNameCheck = 0;
}

void TLogFile::WatchHeldFile() {
  if (FNotifyGeneration != gForkGeneration.load(std::memory_order_relaxed)) {
    // A forked child: the instance is the parent's too, its events would be
    // taken from the parent. The child's own copy of the descriptor is
    // closed; the parent's instance lives on.
    if (FNotify >= 0) close(FNotify);
    FNotify = -1;
    FWatch = -1;
    FNotifyFailed = false;
    FNotifyGeneration = gForkGeneration.load(std::memory_order_relaxed);
  }
  if (FHandle < 0 || FWatch >= 0) return;
  if (FNotify < 0 && !FNotifyFailed) {
    FNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    FNotifyFailed = FNotify < 0;  // out of instances: every line looks instead
  }
  if (FNotify < 0) return;
  constexpr uint32_t kEvents = IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
  // The open file itself, not whatever the name is by now.
  const std::string held = "/proc/self/fd/" + std::to_string(FHandle);
  FWatch = inotify_add_watch(FNotify, held.c_str(), kEvents);
  if (FWatch < 0) FWatch = inotify_add_watch(FNotify, FPath.c_str(), kEvents);
}

void TLogFile::DropWatch() {
  if (FWatch >= 0 && FNotifyGeneration == gForkGeneration.load(std::memory_order_relaxed))
    inotify_rm_watch(FNotify, FWatch);
  FWatch = -1;
}

TLogFile::TFileEvent TLogFile::ReadFileEvents() {
  TFileEvent result = TFileEvent::None;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(FNotify, buffer, sizeof(buffer));
    if (n <= 0) break;  // none (left)
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_Q_OVERFLOW) {
        if (result == TFileEvent::None) result = TFileEvent::Changed;
      } else if (event->wd == FWatch) {
        // Renamed or gone: seen at once. Links or attributes changed: a look
        // at the file tells whether it was removed.
        if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) {
          result = TFileEvent::Gone;
        } else if ((event->mask & IN_ATTRIB) && result == TFileEvent::None) {
          result = TFileEvent::Changed;
        }
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return result;
}

bool TLogFile::HeldFileIsCurrent() {
  if (FNotifyGeneration != gForkGeneration.load(std::memory_order_relaxed)) {
    DropWatch();
    WatchHeldFile();
  }
  const bool watched = FWatch >= 0;
  bool lookAtName = false;
  if (watched) {
    const TFileEvent event = ReadFileEvents();
    if (event == TFileEvent::Gone) return false;
    lookAtName = event == TFileEvent::Changed;
  }
  // Unwatched, every line looks at the file; watched, now and then, for the
  // size with lines of other processes.
  const int64_t now = MonotonicMs();
  const bool nameDue = now >= FNextNameCheck;
  if (watched && !lookAtName && !nameDue && ++FWritesSinceLook < kWritesPerLook) return true;
  FWritesSinceLook = 0;
  struct stat held {};
  if (fstat(FHandle, &held) != 0) return false;
  FSize = held.st_size;
  // Removed: seen on the handle itself.
  if (held.st_nlink == 0) return false;
  // Rolled away by another process: the file it rolls is past the limit, so
  // an unwatched file past the limit has its name checked at once; other
  // renames are seen within a second.
  const bool pastLimit = !watched && FMaxFileSize > 0 && FMaxFileCount > 0 &&
                         FSize > static_cast<int64_t>(FMaxFileSize) * kMebibyte;
  if (!lookAtName && !pastLimit && !nameDue) return true;
  FNextNameCheck = now + kNameCheckMs;
  struct stat named {};
  if (stat(FPath.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool TLogFile::HandleIsCurrent() {
  struct stat held {
  }, named{};
  if (FHandle < 0 || fstat(FHandle, &held) != 0) return false;
  if (stat(FPath.c_str(), &named) != 0) return false;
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
  // The file written, which may be a name of the user's own.
  const std::string f = FPath;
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
    const std::string to = f + "." + std::to_string(i + 1) + ".log";
    if (FileExists(from) && rename(from.c_str(), to.c_str()) == 0) CloseToOthers(to);
  }
  DoCloseFile();
  rename(f.c_str(), (f + ".1.log").c_str());
  OpenFile();
}

void TLogFile::Write(const std::string& Text) {
  try {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    if (!FEnabled) return;
    // ASCII is the same in every code set the log is written in.
    const int codePage = LogFileCodePage();
    std::string converted;
    const bool convert = codePage != CP_UTF8 && !IsAscii(Text);
    if (convert) converted = UnicodeToAnsi(Text, codePage);
    const std::string& data = convert ? converted : Text;
    DropParentsLines();
    if (InBatch() && this == gLogFile.load(std::memory_order_relaxed)) {
      FPending += data;
      FHasPending = true;
      if (FPending.size() >= kPendingLimit) WritePending();
      return;
    }
    if (FPending.empty()) {
      WriteNow(data);
      return;
    }
    // After the lines held back, in one write.
    FPending += data;
    WritePending();
  } catch (...) {
    // The log never fails its caller.
  }
}

void TLogFile::Flush() {
  if (!FHasPending.load(std::memory_order_relaxed)) return;
  try {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    WritePending();
  } catch (...) {
  }
}

void TLogFile::DropParentsLines() {
  if (FPendingGeneration == ForkGeneration()) return;
  // A forked child: the lines held back are the parent's to write.
  FPending.clear();
  FHasPending = false;
  FPendingGeneration = ForkGeneration();
}

void TLogFile::WritePending() {
  DropParentsLines();
  if (FPending.empty()) return;
  // Cleared first: a roll-over in the write must not find the lines again.
  std::string data;
  data.swap(FPending);
  FHasPending = false;
  WriteNow(data);
  // The storage is kept for the next batch unless it grew past the limit.
  if (data.capacity() <= 2 * kPendingLimit) {
    data.clear();
    FPending.swap(data);
  }
}

void TLogFile::WriteNow(const std::string& Data) {
  try {
    OpenFile();
    if (FHandle >= 0 && !HeldFileIsCurrent()) {
      // Rolled over (or removed) by someone else: follow the name.
      DoCloseFile();
      OpenFile();
    }
    if (FHandle < 0) {
      // The next line tries the file again.
      WriteElsewhere(Data);
      return;
    }
    // One write call keeps lines of different processes whole.
    size_t done = 0;
    while (done < Data.size()) {
      const ssize_t n = ::write(FHandle, Data.data() + done, Data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The size before the lines and the lines: lines of other processes in
    // between only move the roll-over a few lines later.
    FSize += static_cast<int64_t>(done);
    if (FMaxFileSize > 0 && FSize > static_cast<int64_t>(FMaxFileSize) * kMebibyte) RollOver();
  } catch (...) {
    // The log never fails its caller.
  }
}

// ---------------------------------------------------------------------------
// The process log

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

void FlushLog() {
  if (TLogFile* log = gLogFile.load(std::memory_order_acquire)) log->Flush();
}

void FreeLogFile() {
  std::lock_guard<std::mutex> guard(gLogFileMutex);
  delete gLogFile.exchange(nullptr, std::memory_order_acq_rel);
}

void OpenProgramLog(const std::string& Path, bool Enabled) {
  std::string file = Path;
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) {
    const std::string folder = GetCommonBrenvikPath() + "Logs";
    velkor::paths::EnsureDir(folder);
    file = velkor::paths::Join(folder, file);
  } else if (slash > 0) {
    velkor::paths::EnsureDir(file.substr(0, slash));
  }
  TLogFile* log = Logger();
  log->SetMaxFileSize(kDefaultLogMaxFileSize);
  log->SetMaxFileCount(kDefaultLogMaxFileCount);
  log->SetFileName(file);
  log->SetEnabled(Enabled);
}
