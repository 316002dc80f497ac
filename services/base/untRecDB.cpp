#include "services/base/untRecDB.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/untUtil.h"
#include "platform/sync/Mutex.h"
#include "services/base/DBReceiptFileParams.h"
#include "services/base/JournalPlace.h"

namespace {

// Mode of the lock file: every user of the group may write documents.
constexpr unsigned kLockFileMode = 0660;

const char* const kCreateStatements[] = {
    "CREATE TABLE receipts (id INTEGER PRIMARY KEY,fdnumber INTEGER, rectext TEXT, fiscalsign "
    "INTEGER, recdatetime INTEGER, rectype INTEGER,session INTEGER,recinsession "
    "INTEGER,recnumber INTEGER,operator TEXT,summ UNSIGNED BIG INT,taxtype INTEGER,tax1 UNSIGNED "
    "BIG INT,tax2 UNSIGNED BIG INT,tax3 UNSIGNED BIG INT,tax4 UNSIGNED BIG INT,tax5 UNSIGNED BIG "
    "INT,tax6 UNSIGNED BIG INT,data TEXT)",
    "CREATE TABLE format (version INTEGER)",
    "INSERT INTO format (version) VALUES (1)",
};

constexpr const char* kSelectTable = "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?";
constexpr const char* kSelectFormat = "SELECT version FROM format";
constexpr const char* kInsert =
    "INSERT INTO receipts (fdnumber, rectext, fiscalsign, recdatetime, rectype, session, summ, "
    "recinsession, recnumber, operator, taxtype ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// A row the journal made from the FN's own data, for a document it had not
// written, is marked in the otherwise unused data column: the document's own
// row, written later, takes its place.
constexpr const char* kFromFN = "fn";
constexpr const char* kInsertFromFN =
    "INSERT INTO receipts (fdnumber, rectext, fiscalsign, recdatetime, rectype, session, summ, "
    "recinsession, recnumber, operator, taxtype, data) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
    "?10, ?11, ?12 WHERE NOT EXISTS (SELECT 1 FROM receipts WHERE fdnumber=?1) AND NOT EXISTS "
    "(SELECT 1 FROM receipts WHERE fdnumber=0 AND rectype=?5 AND summ=?7 AND id > (SELECT "
    "coalesce(max(id), 0) FROM receipts WHERE fdnumber<>0 AND fdnumber<?1))";
constexpr const char* kReplaceFromFN =
    "UPDATE receipts SET rectext=?2, fiscalsign=?3, recdatetime=?4, rectype=?5, session=?6, "
    "summ=?7, recinsession=?8, recnumber=?9, operator=?10, taxtype=?11, data=NULL WHERE id=?12 AND "
    "fdnumber=?1";
// Both look at the last rows only (by the row id, without reading the rest of
// a file that holds an FN's whole life): the rows from the FN are made after
// them, and a connect fills no more than these.
constexpr const char* kSelectFromFN =
    "SELECT min(id) FROM receipts WHERE id > (SELECT coalesce(max(id), 0) FROM receipts) - 64 "
    "AND fdnumber=? AND data=?";
constexpr const char* kLastNumber =
    "SELECT coalesce(max(fdnumber), 0) FROM (SELECT fdnumber FROM receipts ORDER BY id DESC "
    "LIMIT 64)";
constexpr const char* kRowsBack =
    "SELECT fdnumber, session, rectype FROM receipts ORDER BY id DESC";
constexpr const char* kSelectWhole = "SELECT count(*), coalesce(max(fdnumber), 0) FROM whole";
constexpr const char* kKeepWhole[] = {
    "CREATE TABLE IF NOT EXISTS whole (fdnumber INTEGER)",
    "DELETE FROM whole",
};
constexpr const char* kInsertWhole = "INSERT INTO whole (fdnumber) VALUES (?)";
constexpr const char* kFill =
    "UPDATE receipts SET fdnumber=?, fiscalsign=?, recdatetime=?, rectext=? WHERE id=? AND "
    "fdnumber=0";
constexpr const char* kSelectByNumber =
    "SELECT fdnumber, rectext, fiscalsign, recdatetime, rectype, session, summ FROM receipts "
    "WHERE fdnumber=?";
constexpr const char* kSelectBySession =
    "SELECT fdnumber, rectext, fiscalsign, recdatetime, rectype, session, summ FROM receipts "
    "WHERE session=?";

// An SQLite failure with SQLite's result code.
class ESQLiteError : public std::runtime_error {
 public:
  ESQLiteError(int ACode, const std::string& Message)
      : std::runtime_error("SQLite3 error: " + Message), Code(ACode) {}
  int Code;
};

[[noreturn]] void RaiseSQLite(sqlite3* DB) {
  if (!DB) throw ESQLiteError(SQLITE_NOMEM, "out of memory");
  throw ESQLiteError(sqlite3_errcode(DB), sqlite3_errmsg(DB));
}

// A connection of its own, closed with the object.
class TConnection {
 public:
  TConnection(const std::string& FileName, int Flags) {
    // Readers and writers alike: rows another user could have put there are
    // neither shown nor added to.
    CheckJournalFile(FileName);
    if (sqlite3_open_v2(FileName.c_str(), &FDB, Flags, nullptr) != SQLITE_OK) {
      const ESQLiteError error = FDB ? ESQLiteError(sqlite3_errcode(FDB), sqlite3_errmsg(FDB))
                                     : ESQLiteError(SQLITE_NOMEM, "out of memory");
      sqlite3_close(FDB);
      FDB = nullptr;
      throw error;
    }
    sqlite3_busy_timeout(FDB, TRecDB::kBusyTimeout);
    // The rollback journal stays after each write, its name the writer's
    // own: in the shared folder another user cannot put a file of theirs
    // there between two writes.
    if ((Flags & SQLITE_OPEN_READWRITE) != 0 &&
        sqlite3_exec(FDB, "PRAGMA journal_mode=PERSIST", nullptr, nullptr, nullptr) != SQLITE_OK) {
      const ESQLiteError error(sqlite3_errcode(FDB), sqlite3_errmsg(FDB));
      sqlite3_close(FDB);
      FDB = nullptr;
      throw error;
    }
  }
  ~TConnection() { sqlite3_close(FDB); }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  sqlite3* Get() const { return FDB; }

 private:
  sqlite3* FDB = nullptr;
};

class TStatement {
 public:
  TStatement(sqlite3* DB, const char* SQL) : FDB(DB) {
    if (sqlite3_prepare_v2(DB, SQL, -1, &FSt, nullptr) != SQLITE_OK) RaiseSQLite(DB);
  }
  ~TStatement() { sqlite3_finalize(FSt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* Get() const { return FSt; }

  void BindInt(int Index, int32_t Value) { Check(sqlite3_bind_int(FSt, Index, Value)); }
  void BindInt64(int Index, int64_t Value) { Check(sqlite3_bind_int64(FSt, Index, Value)); }
  void BindText(int Index, const std::string& Value) {
    Check(sqlite3_bind_text(FSt, Index, Value.data(), static_cast<int>(Value.size()),
                            SQLITE_TRANSIENT));
  }

 private:
  void Check(int Code) {
    if (Code != SQLITE_OK) RaiseSQLite(FDB);
  }
  sqlite3* FDB;
  sqlite3_stmt* FSt = nullptr;
};

// The eleven values of a row, as ?1 to ?11 of the writing statements.
void BindRow(TStatement& St, const TReceiptDBRec& ARec) {
  St.BindInt(1, static_cast<int32_t>(ARec.FDNumber));
  St.BindText(2, ARec.RecText);
  St.BindInt64(3, ARec.FiscalSign);
  St.BindInt64(4, EncodeUnixTime(ARec.RecDateTime));
  St.BindInt(5, ARec.RecType);
  St.BindInt(6, ARec.SessionNumber);
  St.BindInt64(7, EncodeReceiptSumm(ARec.Summ));
  St.BindInt(8, ARec.RecInSession);
  St.BindInt(9, ARec.RecNumber);
  St.BindText(10, ARec.Operator);
  St.BindInt(11, ARec.TaxType);
}

// The id of the row made from the FN for that number, which a replace is
// about to change; 0 without one.
int64_t RowFromFN(sqlite3* DB, uint32_t FDNumber) {
  TStatement st(DB, kSelectFromFN);
  st.BindInt(1, static_cast<int32_t>(FDNumber));
  st.BindText(2, kFromFN);
  const int code = sqlite3_step(st.Get());
  if (code != SQLITE_ROW) RaiseSQLite(DB);
  return sqlite3_column_int64(st.Get(), 0);
}

// The seven columns the readers select.
void ReadRow(sqlite3_stmt* St, TReceiptDBRec& Rec) {
  Rec.FDNumber = static_cast<uint32_t>(sqlite3_column_int64(St, 0));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(St, 1));
  Rec.RecText =
      text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(St, 1))) : std::string();
  Rec.FiscalSign = static_cast<uint32_t>(sqlite3_column_int64(St, 2));
  Rec.RecDateTime = DecodeUnixTime(sqlite3_column_int64(St, 3));
  Rec.RecType = sqlite3_column_int(St, 4);
  Rec.SessionNumber = sqlite3_column_int(St, 5);
  Rec.Summ = DecodeReceiptSumm(sqlite3_column_int64(St, 6));
  Rec.IsFound = true;
}

// SQLite plays a write-ahead log found beside the file into it, whatever the
// journal's mode, unless it is empty: an empty one of the writer's holds the
// name against another user's.
void HoldWalName(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) return;
  const int fd = ::open((FileName + "-wal").c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0644);
  if (fd >= 0) ::close(fd);
}

TDateTime UnixTimeBase() {
  return EncodeDate(1970, 1, 1) + EncodeTime(1, 0, 0, 0);
}

}  // namespace

// --- TSemaphore ---

TSemaphore::TSemaphore() = default;

TSemaphore::~TSemaphore() {
  Close();
}

void TSemaphore::Open(const std::string& Name) {
  if (FHandle) return;
  auto mutex = std::make_unique<TMutex>(Name, kLockFileMode);
  if (!mutex->Opened())
    throw EOSError(errno ? errno : EACCES, "cannot open the lock file of " + Name);
  FHandle = std::move(mutex);
}

uint32_t TSemaphore::WaitFor(uint32_t Timeout) {
  if (!FHandle) throw EOSError(EBADF, "the semaphore is not open");
  return FHandle->Lock(Timeout) ? kWaitObject0 : kWaitTimeout;
}

void TSemaphore::Release() {
  if (!FHandle) throw EOSError(EBADF, "the semaphore is not open");
  FHandle->Unlock();
}

void TSemaphore::Close() {
  FHandle.reset();
}

// --- Encodings ---

int64_t EncodeUnixTime(TDateTime Value) {
  const double seconds = std::nearbyint((Value - UnixTimeBase()) * 86400.0);
  if (!(std::fabs(seconds) < 9.2e18)) throw EConvertError("date-time out of range");
  return static_cast<int64_t>(seconds);
}

TDateTime DecodeUnixTime(int64_t Value) {
  return UnixTimeBase() + static_cast<double>(Value) / 86400.0;
}

int64_t EncodeReceiptSumm(Currency Value) {
  constexpr int64_t kStep = kCurrencyScale / 100;
  const bool negative = Value < 0;
  // The magnitude as unsigned: the smallest value has no positive twin.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  uint64_t q = magnitude / kStep;
  const uint64_t r = magnitude % kStep;
  if (r * 2 > kStep || (r * 2 == kStep && (q & 1) != 0)) ++q;
  return negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

Currency DecodeReceiptSumm(int64_t Value) {
  Currency summ = 0;
  // The file is outside data: a number too large for an amount is refused.
  if (__builtin_mul_overflow(Value, kCurrencyScale / 100, &summ))
    throw EConvertError("amount out of range");
  return summ;
}

// --- File names ---

std::string ReceiptDBSerial(const std::string& SerialNumber) {
  std::string serial = SerialNumber.substr(0, 16);
  serial.insert(0, 16 - serial.size(), '0');
  for (char c : serial)
    if (c < '0' || c > '9') InvalidProp("SerialNumber");
  return serial;
}

std::string ReceiptDBFileName(const std::string& Folder, const std::string& SerialNumber) {
  const std::string serial = ReceiptDBSerial(SerialNumber);
  const std::filesystem::path folder =
      Folder.empty() ? TDBReceiptFileParams::DefaultFilePathDB() : Folder;
  return (folder / ("FS" + serial + ".db")).string();
}

std::string UsersReceiptDBFileName(const std::string& Folder, const std::string& SerialNumber) {
  return UsersJournalFile(ReceiptDBFileName(Folder, SerialNumber),
                          TDBReceiptFileParams::OwnFilePathDB(), true);
}

// --- TRecDB ---

TRecDB::TRecDB() = default;

TRecDB::~TRecDB() {
  EndQuery();
}

void TRecDB::EndQuery() {
  FRows.clear();
  FQueryStarted = false;
}

bool TRecDB::Lock() {
  FSemaphore.Open(kLockName);
  if (FSemaphore.WaitFor(kLockTimeout) == TSemaphore::kWaitObject0) return true;
  FSemaphore.Close();
  return false;
}

void TRecDB::UnLock() {
  FSemaphore.Release();
  FSemaphore.Close();
}

namespace {

// Whether the file's schema has the table.
bool HasTable(sqlite3* DB, const char* Name) {
  TStatement st(DB, kSelectTable);
  st.BindText(1, Name);
  const int code = sqlite3_step(st.Get());
  if (code != SQLITE_ROW && code != SQLITE_DONE) RaiseSQLite(DB);
  return code == SQLITE_ROW;
}

bool HasFormatRow(sqlite3* DB) {
  TStatement st(DB, kSelectFormat);
  const int code = sqlite3_step(st.Get());
  if (code != SQLITE_ROW && code != SQLITE_DONE) RaiseSQLite(DB);
  return code == SQLITE_ROW;
}

void Exec(sqlite3* DB, const char* Statement) {
  if (sqlite3_exec(DB, Statement, nullptr, nullptr, nullptr) != SQLITE_OK) RaiseSQLite(DB);
}

}  // namespace

bool TRecDB::HasTables() const {
  try {
    TConnection db(FFileName, SQLITE_OPEN_READONLY);
    return HasTable(db.Get(), "receipts") && HasTable(db.Get(), "format") && HasFormatRow(db.Get());
  } catch (const std::exception&) {
    return false;
  }
}

bool TRecDB::CreateDB() {
  FLogger.Debug("CreateDB " + FFileName);
  // Under the writers' lock and in one transaction: a writer killed half-way
  // leaves no part-made file, and a file one left earlier (empty, or without
  // some of its tables) is completed with its rows kept. On an error the
  // connection's close rolls back what the transaction made.
  return WriteLocked(
             "Create DB error:  ", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, [this](sqlite3* db) {
               Exec(db, "BEGIN IMMEDIATE");
               const bool receipts = HasTable(db, "receipts");
               const bool format = HasTable(db, "format");
               const bool row = format && HasFormatRow(db);
               if (!receipts) Exec(db, kCreateStatements[0]);
               if (CreateDBSeam) CreateDBSeam();
               if (!format) Exec(db, kCreateStatements[1]);
               if (!row) Exec(db, kCreateStatements[2]);
               Exec(db, "COMMIT");
               if (receipts && row)
                 FLogger.Debug("CreateDB: the file exists and is kept");
               else if (receipts || format)
                 FLogger.Debug("CreateDB: the tables the file lacked are made, its rows kept");
               return true;
             }) == TWriteEnd::Done;
}

TRecDB::TWriteEnd TRecDB::WriteLocked(const char* Prefix, int OpenFlags,
                                      const std::function<bool(sqlite3*)>& Write) {
  bool locked = false;
  TWriteEnd end = TWriteEnd::Failed;
  try {
    locked = Lock();
    if (!locked) {
      end = TWriteEnd::Busy;
      throw std::runtime_error("the database lock stays busy");
    }
    {
      TConnection db(FFileName, OpenFlags);
      if (Write(db.Get())) end = TWriteEnd::Done;
    }
    // After the write: SQLite removes the log of a file without pages.
    HoldWalName(FFileName);
  } catch (const ESQLiteError& E) {
    FLogger.Error(std::string(Prefix) + E.what());
    if ((E.Code & 0xFF) == SQLITE_BUSY || (E.Code & 0xFF) == SQLITE_LOCKED) end = TWriteEnd::Busy;
  } catch (const std::exception& E) {
    FLogger.Error(std::string(Prefix) + E.what());
  }
  if (locked) {
    try {
      UnLock();
    } catch (const std::exception& E) {
      FLogger.Error(std::string(Prefix) + E.what());
    }
  }
  return end;
}

void TRecDB::PostReceipt(const TReceiptDBRec& ARec, int32_t& PostResult) {
  FLogger.Debug("Post Receipt in " + FFileName);
  FLastRowId = 0;
  // A missing file is not made here: a file without its tables would keep
  // every later document out.
  const TWriteEnd end =
      WriteLocked("Post receipt error: ", SQLITE_OPEN_READWRITE, [&](sqlite3* db) {
        // Another object may have made the row from the FN meanwhile: this
        // one takes its place.
        const int64_t fromFN = ARec.FDNumber != 0 ? RowFromFN(db, ARec.FDNumber) : 0;
        TStatement st(db, fromFN != 0 ? kReplaceFromFN : kInsert);
        BindRow(st, ARec);
        if (fromFN != 0) st.BindInt64(12, fromFN);
        const int code = sqlite3_step(st.Get());
        if (code == SQLITE_DONE) FLastRowId = fromFN != 0 ? fromFN : sqlite3_last_insert_rowid(db);
        sqlite3_reset(st.Get());
        PostResult = code;
        FLogger.Debug("DB StepAndReset = " + std::to_string(code));
        return true;
      });
  // A file busy before the step is busy all the same: the journal posts the
  // document again.
  if (end == TWriteEnd::Busy) PostResult = kBusy;
}

bool TRecDB::PostFromFN(const TReceiptDBRec& ARec, bool* Failed) {
  FLogger.Debug("PostFromFN " + std::to_string(ARec.FDNumber) + " in " + FFileName);
  bool ran = false;
  const TWriteEnd end =
      WriteLocked("Post receipt from the FN error: ", SQLITE_OPEN_READWRITE, [&](sqlite3* db) {
        TStatement st(db, kInsertFromFN);
        BindRow(st, ARec);
        st.BindText(12, kFromFN);
        if (sqlite3_step(st.Get()) != SQLITE_DONE) RaiseSQLite(db);
        ran = true;
        return sqlite3_changes(db) == 1;
      });
  if (Failed) *Failed = !ran;
  return end == TWriteEnd::Done;
}

bool TRecDB::KeepWhole(uint32_t Whole) {
  FLogger.Debug("KeepWhole " + std::to_string(Whole) + " in " + FFileName);
  return WriteLocked("Keep whole error: ", SQLITE_OPEN_READWRITE, [&](sqlite3* db) {
           Exec(db, "BEGIN IMMEDIATE");
           for (const char* statement : kKeepWhole) Exec(db, statement);
           TStatement st(db, kInsertWhole);
           st.BindInt64(1, Whole);
           if (sqlite3_step(st.Get()) != SQLITE_DONE) RaiseSQLite(db);
           Exec(db, "COMMIT");
           return true;
         }) == TWriteEnd::Done;
}

uint32_t TRecDB::LastFDNumber() {
  try {
    TConnection db(FFileName, SQLITE_OPEN_READONLY);
    TStatement st(db.Get(), kLastNumber);
    if (sqlite3_step(st.Get()) != SQLITE_ROW) RaiseSQLite(db.Get());
    return static_cast<uint32_t>(sqlite3_column_int64(st.Get(), 0));
  } catch (const std::exception& E) {
    FLogger.Error(std::string("Last number error: ") + E.what());
    return 0;
  }
}

bool TRecDB::NumberedRowsSince(uint32_t& Whole, std::vector<TNumberedRow>& Rows) {
  Rows.clear();
  Whole = 0;
  CheckJournalFile(FFileName);
  struct stat st {};
  if (::stat(FFileName.c_str(), &st) != 0 && errno == ENOENT) return false;
  if (!Lock()) throw std::runtime_error("the database lock stays busy");
  struct TUnlock {
    TRecDB& Owner;
    ~TUnlock() {
      try {
        Owner.UnLock();
      } catch (const std::exception&) {
      }
    }
  } unlock{*this};
  TConnection db(FFileName, SQLITE_OPEN_READWRITE);
  if (!HasTable(db.Get(), "receipts")) return false;
  bool known = false;
  if (HasTable(db.Get(), "whole")) {
    TStatement whole(db.Get(), kSelectWhole);
    if (sqlite3_step(whole.Get()) != SQLITE_ROW) RaiseSQLite(db.Get());
    known = sqlite3_column_int(whole.Get(), 0) > 0;
    Whole = static_cast<uint32_t>(sqlite3_column_int64(whole.Get(), 1));
  }
  // Back from the newest row: rows a little out of the FN's order (tills
  // sharing the file) are still met past the first at or below Whole.
  TStatement back(db.Get(), kRowsBack);
  int below = 0;
  uint32_t lowest = 0;
  int code;
  while ((code = sqlite3_step(back.Get())) == SQLITE_ROW) {
    const auto number = static_cast<uint32_t>(sqlite3_column_int64(back.Get(), 0));
    if (number == 0) continue;
    Rows.push_back({number, sqlite3_column_int(back.Get(), 1), sqlite3_column_int(back.Get(), 2)});
    if (lowest == 0 || number < lowest) lowest = number;
    if (known && number <= Whole && ++below >= kLastRows) break;
    if (known && number > Whole) below = 0;
  }
  if (code != SQLITE_ROW && code != SQLITE_DONE) RaiseSQLite(db.Get());
  if (!known && lowest != 0) Whole = lowest - 1;
  return true;
}

bool TRecDB::FillReceipt(int64_t RowId, const TReceiptDBRec& Rec) {
  FLogger.Debug("FillReceipt " + std::to_string(RowId) + " in " + FFileName);
  return WriteLocked("Fill receipt error: ", SQLITE_OPEN_READWRITE, [&](sqlite3* db) {
           TStatement st(db, kFill);
           st.BindInt(1, static_cast<int32_t>(Rec.FDNumber));
           st.BindInt64(2, Rec.FiscalSign);
           st.BindInt64(3, EncodeUnixTime(Rec.RecDateTime));
           st.BindText(4, Rec.RecText);
           st.BindInt64(5, RowId);
           if (sqlite3_step(st.Get()) != SQLITE_DONE) RaiseSQLite(db);
           return sqlite3_changes(db) == 1;
         }) == TWriteEnd::Done;
}

TReceiptDBRec TRecDB::FindReceipt(uint32_t AFDNumber) {
  try {
    return LookUpReceipt(AFDNumber);
  } catch (const std::exception&) {
    return TReceiptDBRec();
  }
}

TReceiptDBRec TRecDB::LookUpReceipt(uint32_t AFDNumber) {
  FLogger.Debug("FindReceipt " + std::to_string(AFDNumber) + " in " + FFileName);
  TReceiptDBRec rec;
  try {
    TConnection db(FFileName, SQLITE_OPEN_READONLY);
    TStatement st(db.Get(), kSelectByNumber);
    st.BindInt(1, static_cast<int32_t>(AFDNumber));
    const int code = sqlite3_step(st.Get());
    if (code == SQLITE_ROW)
      ReadRow(st.Get(), rec);
    else if (code != SQLITE_DONE)
      RaiseSQLite(db.Get());
  } catch (const std::exception& E) {
    FLogger.Error(std::string("Find receipt error:  ") + E.what());
    throw;
  }
  return rec;
}

void TRecDB::StartSessionRequest(int32_t ASessionNumber) {
  FLogger.Debug("StartSessionRequest " + std::to_string(ASessionNumber) + " in " + FFileName);
  EndQuery();
  try {
    TConnection db(FFileName, SQLITE_OPEN_READONLY);
    TStatement st(db.Get(), kSelectBySession);
    st.BindInt(1, ASessionNumber);
    std::deque<TReceiptDBRec> rows;
    int code;
    while ((code = sqlite3_step(st.Get())) == SQLITE_ROW) {
      TReceiptDBRec rec;
      ReadRow(st.Get(), rec);
      rows.push_back(std::move(rec));
    }
    if (code != SQLITE_DONE) RaiseSQLite(db.Get());
    FRows = std::move(rows);
    FQueryStarted = true;
  } catch (const std::exception& E) {
    FLogger.Error(std::string("StartSessionRequest error:  ") + E.what());
    EndQuery();
    throw;
  }
}

TReceiptDBRec TRecDB::GetNextDocument() {
  TReceiptDBRec rec;
  if (!FQueryStarted) return rec;
  if (FRows.empty()) {
    EndQuery();
    return rec;
  }
  rec = std::move(FRows.front());
  FRows.pop_front();
  return rec;
}
