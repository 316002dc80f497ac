#pragma once
// The receipt database: one SQLite file per FN holding the text and the key
// data of every document the receipt journal records. Writers (the journal)
// make a missing file and append rows under the machine-wide lock
// "VELKORDBLOCK"; readers (the engine's document lookup) find one document by
// its fiscal number or walk the documents of one shift.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/untLogger.h"

class TMutex;
struct sqlite3;

// The cross-process write lock: a named mutex (count 1 of 1) whose lock file
// the user's group may share.
class TSemaphore {
 public:
  // Wait results.
  static constexpr uint32_t kWaitObject0 = 0;
  static constexpr uint32_t kWaitTimeout = 0x102;

  TSemaphore();
  ~TSemaphore();
  TSemaphore(const TSemaphore&) = delete;
  TSemaphore& operator=(const TSemaphore&) = delete;

  // Nothing when already open; raises EOSError when the lock cannot be made.
  void Open(const std::string& Name);
  // kWaitObject0 when taken, kWaitTimeout when Timeout (ms) passed first.
  uint32_t WaitFor(uint32_t Timeout);
  void Release();
  void Close();
  bool Opened() const { return FHandle != nullptr; }

 private:
  std::unique_ptr<TMutex> FHandle;
};

// The calculation sign (1 sale, 2 return of a sale, 3 buy, 4 return of a
// buy) of a stored kind: 1 sale, 2 buy, 3 return of a sale, 4 return of a
// buy, and the same plus 100; 0 for documents without one.
inline int RecTypeCalculationSign(int32_t RecType) {
  switch (RecType) {
    case 1:
    case 101:
      return 1;
    case 2:
    case 102:
      return 3;
    case 3:
    case 103:
      return 2;
    case 4:
    case 104:
      return 4;
    default:
      return 0;
  }
}

struct TReceiptDBRec {
  uint32_t FDNumber = 0;  // 0 for documents without a fiscal number
  std::string RecText;    // lines ended by CR LF
  bool IsFound = false;
  TDateTime RecDateTime = 0;  // local time
  uint32_t FiscalSign = 0;
  int32_t RecType = 0;
  int32_t SessionNumber = 0;
  Currency Summ = 0;
  int32_t RecInSession = 0;
  int32_t RecNumber = 0;
  std::string Operator;
  int32_t TaxType = 0;
};

// Seconds from 1970-01-01 01:00:00 in the value's own time scale (files carry
// that base), a half to the even neighbour; and back.
int64_t EncodeUnixTime(TDateTime Value);
TDateTime DecodeUnixTime(int64_t Value);
// The amount in hundredths, a half to the even neighbour; and back.
int64_t EncodeReceiptSumm(Currency Value);
Currency DecodeReceiptSumm(int64_t Value);

// The 16 characters of an FN number in a file name: a longer number cut, a
// shorter one padded with leading zeros. Anything but 16 digits then raises
// EDriverError -9 naming SerialNumber, so that no caller's text reaches a
// path.
std::string ReceiptDBSerial(const std::string& SerialNumber);
// Folder/FS<16 digits>.db; an empty folder is the journal's default one.
std::string ReceiptDBFileName(const std::string& Folder, const std::string& SerialNumber);
// The file of that name this user's journal writes and reads: a name of the
// user's own where another user holds it (UsersJournalFile).
std::string UsersReceiptDBFileName(const std::string& Folder, const std::string& SerialNumber);

class TRecDB {
 public:
  // The machine-wide write lock and how long a writer waits for it.
  static constexpr const char* kLockName = "VELKORDBLOCK";
  static constexpr uint32_t kLockTimeout = 10000;
  // How long a connection waits for SQLite's own file lock.
  static constexpr int kBusyTimeout = 2000;
  // What PostReceipt gives when the lock or the file stays busy.
  static constexpr int32_t kBusy = 5;
  static constexpr int32_t kDone = 101;

  TRecDB();
  ~TRecDB();
  TRecDB(const TRecDB&) = delete;
  TRecDB& operator=(const TRecDB&) = delete;

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }

  // Gives the file the tables and the format row it lacks (all of them to a
  // missing or empty file), under the write lock and in one transaction, so
  // that a creation cut anywhere leaves a file the next call completes; rows
  // already there stay. True when the file holds them afterwards; errors are
  // logged only.
  bool CreateDB();
  // Whether the file holds both tables and the format row, read without the
  // lock; false for a file that cannot be read.
  bool HasTables() const;
  // Called inside CreateDB's transaction, between its statements: tests stop
  // a writer there.
  static inline void (*CreateDBSeam)() = nullptr;
  // Appends one row, or takes the place of a row made from the FN for its
  // number (PostFromFN) among the last 64; PostResult gets SQLite's step result (101 written, 5
  // busy) and keeps its value on any other failure, which is logged.
  void PostReceipt(const TReceiptDBRec& ARec, int32_t& PostResult);
  // The id of the row the last PostReceipt wrote; 0 when it wrote none.
  int64_t LastRowId() const { return FLastRowId; }
  // Gives row RowId, stored without its fiscal number, the number, sign,
  // time and text of Rec, under the write lock; false when no such row was
  // changed (errors are logged).
  bool FillReceipt(int64_t RowId, const TReceiptDBRec& Rec);
  // Appends a row made from the FN's data for a document the journal did not
  // write, under the write lock: not when a row has its number, nor when a
  // row without a number of its kind and total was stored after the rows of
  // the numbers below it (that may be its own). A row the journal writes for
  // the number later takes its place. True when it was written; errors are
  // logged.
  // Failed (when given) tells a failed write from a row declined.
  bool PostFromFN(const TReceiptDBRec& ARec, bool* Failed = nullptr);
  // The highest fiscal number among the last 64 rows stored; 0 for none or a
  // file that cannot be read (logged).
  uint32_t LastFDNumber();
  // A numbered row as the gap fill sees it.
  struct TNumberedRow {
    uint32_t FDNumber = 0;
    int32_t SessionNumber = 0;
    int32_t RecType = 0;
  };
  // The numbered rows the gap fill looks at, newest first, and Whole, the
  // number up to which the journal was last whole (KeepWhole): the rows
  // back to kLastRows numbered ones in a row at or below it, or, for a file
  // that keeps none, every row, Whole then one below the lowest. Read as the
  // writers open the file, under their lock, so that a rollback journal a
  // killed writer left is played back first; false for a missing file or
  // one without its tables. Raises with the reason when the file cannot be
  // read.
  static constexpr int kLastRows = 64;
  bool NumberedRowsSince(uint32_t& Whole, std::vector<TNumberedRow>& Rows);
  // Keeps Whole in the file (its table whole, made when missing), under the
  // write lock: every FN document up to it has a row or was looked at.
  // False when it was not kept (logged).
  bool KeepWhole(uint32_t Whole);
  // The first stored row of that number; IsFound false when there is none or
  // the file cannot be read (logged).
  TReceiptDBRec FindReceipt(uint32_t AFDNumber);
  // The same, raising with the reason when the file cannot be read.
  TReceiptDBRec LookUpReceipt(uint32_t AFDNumber);
  // Starts the walk of one shift's rows, dropping a running one; raises when
  // the file cannot be read. The rows are read at once and the file let go:
  // a walk left half-way must not keep the journal's writers out.
  void StartSessionRequest(int32_t ASessionNumber);
  // The next row of the walk; IsFound false once it is done (the walk then
  // ends) or when none runs.
  TReceiptDBRec GetNextDocument();
  bool QueryStarted() const { return FQueryStarted; }

  // The write lock around PostReceipt: false when it stayed busy.
  bool Lock();
  void UnLock();

 private:
  enum class TWriteEnd { Done, Failed, Busy };
  // Runs Write on the file opened with OpenFlags, under the write lock, which
  // is let go after the file is closed; Done when Write gave true, Busy when
  // the lock or the file stayed busy. Every error is logged after Prefix.
  TWriteEnd WriteLocked(const char* Prefix, int OpenFlags,
                        const std::function<bool(sqlite3*)>& Write);
  void EndQuery();

  TSemaphore FSemaphore;
  std::string FFileName;
  TLogger FLogger{"TRecDB"};
  std::deque<TReceiptDBRec> FRows;  // of the running walk, not yet given
  bool FQueryStarted = false;
  int64_t FLastRowId = 0;
};
