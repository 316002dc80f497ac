#pragma once
// The process log: one file per process, lines appended at once, rolled over
// into numbered files past a size limit. Several processes may log into one
// file: each line is one O_APPEND write, roll-over is serialised between
// processes by a lock on the log folder, and a process whose file was rolled
// away by another reopens the file that now has the name (at once, since
// that file is past the limit; a file renamed by anyone else within a
// second).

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

class TLogFile {
 public:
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
  // "[dd.mm.yyyy hh:nn:ss.zzz] [thread id] ".
  static std::string GetLineHeader();
  static std::string GetTimeStamp();

  void Lock();
  void Unlock();
  void OpenFile();
  void CloseFile();
  int64_t GetFileSize();
  void RollOver();
  // Writes one whole line (UTF-8; stored in the system ANSI code page).
  void Write(const std::string& Text);

 private:
  void DoCloseFile();
  bool HandleIsCurrent();
  // One fstat of the held file for each line: false when it was removed or
  // rolled away; gives its size.
  bool HeldFileIsCurrent(int64_t& Size);

  int FHandle = -1;
  std::string FFileName;
  std::atomic<bool> FEnabled = false;
  int32_t FMaxFileSize = 0;
  int32_t FMaxFileCount = 0;
  std::recursive_mutex FLock;
  int64_t FNextNameCheck = 0;  // monotonic ms of the next check of the name
};

// The one log file of the process, created on first use.
TLogFile* Logger();
TLogFile* GlobalLogger();
// Closes and frees it (library unload).
void FreeLogFile();
