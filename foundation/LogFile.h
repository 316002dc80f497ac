#pragma once
// The process log: one file per process, lines appended at once, rolled over
// into numbered files past a size limit. Several processes may log into one
// file: each write is one O_APPEND write of whole lines, roll-over is
// serialised between processes by a lock on the log folder, and a process
// whose file was rolled away or removed by another reopens the file that now
// has the name (at once where the system tells of it, else within a second).
// The file is written in the code set of the environment's locale. A thread
// may hold its lines back for a while (TLogBatch) and write them together.

#include <atomic>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "foundation/DriverTypes.h"

class OleVariant;

// One typed value of a log line's parameter list.
class TLogValue {
 public:
  // Text: a value kept by its ordinary text form (dates, arrays, objects).
  enum class TKind { Null, Integer, Unsigned, Boolean, Float, String, Currency, Text };

  TLogValue() = default;
  TLogValue(std::nullptr_t) {}
  TLogValue(bool V) : FKind(TKind::Boolean), FInt(V) {}
  TLogValue(char V) : FKind(TKind::String), FStr(1, V) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
      TLogValue(T V)
      : FKind(std::is_signed_v<T> ? TKind::Integer : TKind::Unsigned),
        FInt(static_cast<int64_t>(V)) {}
  TLogValue(double V) : FKind(TKind::Float), FFloat(V) {}
  TLogValue(const char* V) : FKind(V ? TKind::String : TKind::Null), FStr(V ? V : "") {}
  TLogValue(std::string V) : FKind(TKind::String), FStr(std::move(V)) {}
  TLogValue(std::string_view V) : FKind(TKind::String), FStr(V) {}
  // A variant by its type: Null, strings (quoted in logs), numbers, dates.
  TLogValue(const OleVariant& V);
  static TLogValue Curr(Currency V);

  TKind Kind() const { return FKind; }
  // The ordinary text form: strings as they are, numbers in FormatSettings.
  std::string Text() const;

 private:
  TKind FKind = TKind::Null;
  int64_t FInt = 0;
  double FFloat = 0;
  std::string FStr;
};

using TLogParams = std::initializer_list<TLogValue>;

// "''" for empty; printable runs quoted, characters below 32 as #$XX.
std::string StrToText(const std::string& S);
// "NULL", StrToText of strings, the ordinary text form of anything else.
std::string VariantToStr(const TLogValue& V);
// "(" + VariantToStr of each value joined by ", " + ")".
std::string ParamsToStr(TLogParams Params);

// Whole lines gathered and written with one call: the lines of a dump reach
// the file together, in one system call, when the block is written. All get
// the header of the moment the first line was begun.
class TLogBlock {
 public:
  // Starts a line with its level tag (and "Name ") and gives the buffer to
  // append the line's text to.
  std::string& Begin(std::string_view Tag);
  std::string& Begin(std::string_view Tag, std::string_view Name);
  void Add(std::string_view Tag, std::string_view Name, std::string_view Text) {
    Begin(Tag, Name) += Text;
  }
  void Reserve(size_t Bytes) { FData.reserve(Bytes); }
  bool Empty() const { return FData.empty(); }
  // The lines, each ended by CR LF.
  const std::string& Data();

 private:
  void EndLine();

  std::string FHeader;
  std::string FData;
  bool FOpen = false;
};

// While one lives, the lines the thread logs into the process log are held
// back and written together, in the order they were logged: when the
// outermost batch of the thread ends, when the thread is about to wait
// (FlushLog), when a thread outside a batch writes a line, when the file is
// closed or renamed, and past 64 KB. Every line of a batch is in the file when
// it ends; a process killed within one loses the lines since its last wait.
class TLogBatch {
 public:
  TLogBatch();
  ~TLogBatch();
  TLogBatch(const TLogBatch&) = delete;
  TLogBatch& operator=(const TLogBatch&) = delete;
};

class TLogFile {
 public:
  static constexpr std::string_view kInfoTag = "[ INFO] ";
  static constexpr std::string_view kDebugTag = "[DEBUG] ";
  static constexpr std::string_view kTraceTag = "[TRACE] ";
  static constexpr std::string_view kWarningTag = "[ WARN] ";
  static constexpr std::string_view kErrorTag = "[ERROR] ";
  static constexpr std::string_view kCriticalTag = "[ CRIT] ";

  TLogFile();
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  bool GetEnabled();
  void SetEnabled(bool Value);
  std::string GetFileName();
  void SetFileName(const std::string& Value);
  int32_t GetMaxFileSize();  // mebibytes; 0 or less: no limit
  void SetMaxFileSize(int32_t Value);
  int32_t GetMaxFileCount();  // rolled files kept; 0 or less: no roll-over
  void SetMaxFileCount(int32_t Value);
  bool GetOpened();

  void Info(const std::string& Text);
  void Debug(const std::string& Text);
  void Trace(const std::string& Text);
  void Warning(const std::string& Text);
  void Error(const std::string& Text);
  void Critical(const std::string& Text);
  void Error(const std::string& Text, const std::exception& E);
  void Debug(const std::string& Text, const TLogValue& Value);
  void Debug(const std::string& Text, TLogParams Params);
  void Debug(const std::string& Text, TLogParams Params, const TLogValue& Result);
  void Info(const std::string& Text, TLogParams Params);
  void Trace(const std::string& Text, TLogParams Params);
  void Error(const std::string& Text, TLogParams Params);

  // Header + Text + CR LF, through Write.
  void AddLine(const std::string& Text);
  // Header + Tag + Text + CR LF; with a name, Name and a blank before Text.
  void AddLine(std::string_view Tag, std::string_view Text);
  void AddLine(std::string_view Tag, std::string_view Name, std::string_view Text);
  void WriteBlock(TLogBlock& Block);
  // Writes the lines held back by batches, if any; cheap when there are none.
  void Flush();
  // "[dd.mm.yyyy hh:nn:ss.zzz] [thread id] ".
  static std::string GetLineHeader();
  static std::string GetTimeStamp();

  void Lock();
  void Unlock();
  void OpenFile();
  void CloseFile();
  int64_t GetFileSize();
  void RollOver();
  // Writes whole lines (UTF-8; stored in LogFileCodePage()); within a batch
  // holds them back.
  void Write(const std::string& Text);

 private:
  enum class TFileEvent { None, Changed, Gone };

  // Data in the file's code set, to the file at once.
  void WriteNow(const std::string& Data);
  void WritePending();
  void DropParentsLines();

  void DoCloseFile();
  // How an open of a name for the log ended: held, refused, or refused as
  // a thing of another user's there.
  enum class TOpened { Held, Refused, OthersName };
  // Opens Name as the log (FPath); Refusal says why it is not.
  TOpened OpenAs(const std::string& Name, std::string& Refusal);
  // The file just opened as Name (made by that open or not), when it may
  // take the lines; else closed, and Refusal says why.
  TOpened TakeOpened(const std::string& Name, bool Made, std::string& Refusal);
  // Says once, on standard error or in the system log, why the log is not
  // written and Where its lines go.
  void Tell(const std::string& Where);
  // Data of a log whose file is refused: to standard error when the process
  // has one, else dropped; the first time for a file and reason, said there
  // or in the system log.
  void WriteElsewhere(const std::string& Data);
  bool HandleIsCurrent();
  // False when the held file was removed or rolled away; keeps FSize.
  bool HeldFileIsCurrent();
  // Asks the system to tell of renames and removals of the held file; without
  // that every line looks at the file.
  void WatchHeldFile();
  void DropWatch();
  TFileEvent ReadFileEvents();

  int FHandle = -1;
  std::string FFileName;
  std::string FPath;  // the file held: FFileName or a name of the user's own
  std::atomic<bool> FEnabled = false;
  int32_t FMaxFileSize = 0;
  int32_t FMaxFileCount = 0;
  std::recursive_mutex FLock;
  int64_t FNextNameCheck = 0;  // monotonic ms of the next check of the name
  int64_t FSize = 0;           // of the held file: last looked at plus own writes
  int FWritesSinceLook = 0;
  int FNotify = -1;  // inotify instance, or -1
  int FWatch = -1;   // its watch of the held file, or -1
  bool FNotifyFailed = false;
  unsigned FNotifyGeneration = 0;  // fork generation FNotify belongs to
  std::string FPending;            // lines held back, in the file's code set
  std::atomic<bool> FHasPending = false;
  unsigned FPendingGeneration = 0;  // fork generation FPending belongs to
  std::string FRefusal;             // why the file is not written; empty when it is
  std::string FToldOf;              // the file and reason last said
  int FStandardErrorLines = 0;      // written there since a file was last held
};

// The code page the log file is written in: that of the environment's locale
// (UTF-8 on current systems), decided once per process. Device texts keep
// their own code pages.
int LogFileCodePage();

// Writes the lines the batches hold back: before a thread waits for a device,
// so that what led up to the wait is in the file while it lasts.
void FlushLog();

// The roll-over limits of the driver's log, which the programs' and services'
// own logs keep too: files of 10 MiB, 10 rolled files kept.
inline constexpr int32_t kDefaultLogMaxFileSize = 10;
inline constexpr int32_t kDefaultLogMaxFileCount = 10;

// Makes Path (a file name alone: in the folder of the driver's logs) the
// process log, with the driver's roll-over limits; Enabled as given.
void OpenProgramLog(const std::string& Path, bool Enabled = true);

// The one log file of the process, created on first use.
TLogFile* Logger();
TLogFile* GlobalLogger();
// Closes and frees it (library unload).
void FreeLogFile();
