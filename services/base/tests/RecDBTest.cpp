// The receipt database against files the sqlite3 program makes and reads:
// the readers on a fixture, the writers' stored values, several writing
// processes and a writer killed while it holds the lock.

#include "services/base/untRecDB.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/DriverTypes.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/sync/Mutex.h"
#include "platform/testing/TestSupport.h"
#include "services/base/tests/RecDBTestSupport.h"

namespace {

using recdbtest::kSchema;
using recdbtest::Sqlite;
using Clock = std::chrono::steady_clock;

// Asks only for the file's status and opens nothing, so the check itself cannot create the file
// whose absence a test wants to prove.
bool Exists(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0;
}

// Seconds of a wall-clock time taken as UTC, by the C library.
int64_t UtcSeconds(int Year, int Month, int Day, int Hour, int Min, int Sec) {
  // The C structure counts years from 1900 and months from 0, so January 2024 goes in as 124 and
  // 0. timegm applies no local time zone, which keeps the expected values the same on every
  // machine.
  std::tm tm{};
  tm.tm_year = Year - 1900;
  tm.tm_mon = Month - 1;
  tm.tm_mday = Day;
  tm.tm_hour = Hour;
  tm.tm_min = Min;
  tm.tm_sec = Sec;
  return static_cast<int64_t>(timegm(&tm));
}

// The result counts in days with the time as a fraction, so the tolerance of 1e-9 used below is
// about 0.09 ms, and 0.5 / 86400 is half a second.
TDateTime At(int Year, int Month, int Day, int Hour, int Min, int Sec) {
  return EncodeDate(Year, Month, Day) + EncodeTime(Hour, Min, Sec, 0);
}

// Gives each test a fresh log and paths for its database files. Expected errors are looked up in
// the log, because several methods of TRecDB report a failure there and do not raise.
class RecDBTest : public ::testing::Test {
 protected:
  void SetUp() override { logPath = linktest::StartLog(); }
  std::string Log() { return AnsiToUnicode(linktest::ReadFile(logPath), LogFileCodePage()); }
  // Only the folder is made. The database file does not exist until a script, a stream or CreateDB
  // makes it, and several tests depend on that.
  std::string NewFile() { return velkor::testing::MakeTempDir("db") + "/FS0000000000001234.db"; }

  // A journal's file, the way the journal leaves it.
  std::string Fixture() {
    const std::string file = NewFile();
    const std::string out = Sqlite(file, recdbtest::kFixture);
    EXPECT_EQ(out, "");
    return file;
  }

  std::string logPath;
};

TEST_F(RecDBTest, FindReceiptReadsTheStoredRow) {
  TRecDB db;
  db.SetFileName(Fixture());

  TReceiptDBRec r = db.FindReceipt(12);
  ASSERT_TRUE(r.IsFound);
  EXPECT_EQ(r.FDNumber, 12u);
  EXPECT_EQ(r.RecText, "ЧЕК\r\nИТОГ =12.34\r\n");
  // The sign is above 2147483647, so reading it through a signed 32-bit value would spoil it.
  EXPECT_EQ(r.FiscalSign, 4275878552u);
  EXPECT_NEAR(r.RecDateTime, At(1970, 1, 2, 1, 0, 0), 1e-9);
  EXPECT_EQ(r.RecType, 1);
  EXPECT_EQ(r.SessionNumber, 7);
  // Amounts in memory are in ten-thousandths and in the file in hundredths: 12.34 is stored as
  // 1234 and reads back as 123400.
  EXPECT_EQ(r.Summ, 12.34 * kCurrencyScale);

  // Amounts beyond 32 bits read back whole.
  r = db.FindReceipt(13);
  ASSERT_TRUE(r.IsFound);
  EXPECT_EQ(r.Summ, 30000000 * kCurrencyScale);

  // Documents without a number: the first stored one.
  r = db.FindReceipt(0);
  ASSERT_TRUE(r.IsFound);
  EXPECT_EQ(r.RecText, "НЕФИСКАЛЬНЫЙ\r\n");

  r = db.FindReceipt(99);
  EXPECT_FALSE(r.IsFound);
  EXPECT_EQ(r.RecText, "");
}

TEST_F(RecDBTest, AStoredAmountNoCurrencyHoldsIsNotRead) {
  TRecDB db;
  db.SetFileName(Fixture());
  // The number is the largest a signed 64-bit column holds. Going from hundredths to
  // ten-thousandths multiplies it by 100, which no longer fits.
  ASSERT_EQ(Sqlite(db.FileName(),
                   "INSERT INTO receipts (fdnumber, session, summ) VALUES "
                   "(55, 10, 9223372036854775807);\n"),
            "");
  EXPECT_FALSE(db.FindReceipt(55).IsFound);
  EXPECT_NE(Log().find("Find receipt error:  amount out of range"), std::string::npos);
  // The same bad row is reported in two ways: FindReceipt logs it and answers "not found", while
  // StartSessionRequest raises and leaves no query started.
  EXPECT_THROW(db.StartSessionRequest(10), std::exception);
  EXPECT_FALSE(db.QueryStarted());
}

TEST_F(RecDBTest, AMissingFileIsNeitherFoundNorMade) {
  const std::string file = velkor::testing::MakeTempDir("db") + "/FS0000000000000001.db";
  TRecDB db;
  db.SetFileName(file);
  EXPECT_FALSE(db.FindReceipt(1).IsFound);
  EXPECT_NE(Log().find("Find receipt error:  SQLite3 error: "), std::string::npos);
  try {
    db.StartSessionRequest(1);
    ADD_FAILURE() << "no raise";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("SQLite3 error: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(db.QueryStarted());
  EXPECT_NE(Log().find("StartSessionRequest error:  SQLite3 error: "), std::string::npos);
  EXPECT_FALSE(db.GetNextDocument().IsFound);

  // The value -1 is a marker. PostReceipt neither raises nor touches the result when the file
  // cannot be opened, so a caller has to set it before the call to recognise this failure.
  int32_t result = -1;
  db.PostReceipt(TReceiptDBRec(), result);
  EXPECT_EQ(result, -1);
  EXPECT_NE(Log().find("Post receipt error: SQLite3 error: "), std::string::npos);
  // SQLite's plain open creates an absent file. None of the lookups, the shift query or the post
  // may do so; a new journal file comes from CreateDB.
  EXPECT_FALSE(Exists(file));
}

TEST_F(RecDBTest, ShiftWalkGivesItsRowsInStorageOrderThenNothing) {
  TRecDB db;
  db.SetFileName(Fixture());
  // Before any query: nothing, every time.
  EXPECT_FALSE(db.GetNextDocument().IsFound);
  EXPECT_FALSE(db.GetNextDocument().IsFound);

  db.StartSessionRequest(7);
  EXPECT_TRUE(db.QueryStarted());
  std::vector<uint32_t> numbers;
  for (TReceiptDBRec r = db.GetNextDocument(); r.IsFound; r = db.GetNextDocument()) {
    EXPECT_EQ(r.SessionNumber, 7);
    numbers.push_back(r.FDNumber);
  }
  // The zeros are documents without a number. They keep their places among the numbered ones,
  // which an order by document number would not give.
  EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 11, 12, 0}));
  // Reading past the last row ends the query by itself; the caller has nothing to close.
  EXPECT_FALSE(db.QueryStarted());
  const TReceiptDBRec after = db.GetNextDocument();
  EXPECT_FALSE(after.IsFound);
  EXPECT_EQ(after.RecText, "");

  // A new query drops the running one.
  db.StartSessionRequest(7);
  EXPECT_EQ(db.GetNextDocument().FDNumber, 0u);
  db.StartSessionRequest(8);
  const TReceiptDBRec r = db.GetNextDocument();
  EXPECT_EQ(r.FDNumber, 13u);
  EXPECT_EQ(r.FiscalSign, 1u);
  EXPECT_FALSE(db.GetNextDocument().IsFound);

  // A lookup beside a running walk leaves it running.
  db.StartSessionRequest(7);
  db.GetNextDocument();
  // The lookup runs on a second object over the same file, and the first object's walk then goes
  // on with 11, the row after the one already taken.
  TRecDB other;
  other.SetFileName(db.FileName());
  EXPECT_TRUE(other.FindReceipt(13).IsFound);
  EXPECT_EQ(db.GetNextDocument().FDNumber, 11u);
}

// A page of the shift's rows damaged after the first ones: an error, not the
// rows before it given as the whole shift.
TEST_F(RecDBTest, AShiftWithADamagedLaterPageIsAnError) {
  const std::string file = NewFile();
  // Forty receipts of shift 5 of 300 bytes each on pages of 1 KiB: the
  // last page of the file is the last leaf of their table.
  ASSERT_EQ(Sqlite(file, "PRAGMA page_size=1024;\n" + std::string(kSchema) +
                             "INSERT INTO format (version) VALUES (1);\n"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 40) INSERT INTO receipts (fdnumber, rectext, session) "
                             "SELECT i, printf('%0300d', i), 5 FROM n;\n"),
            "");
  TRecDB db;
  db.SetFileName(file);
  db.StartSessionRequest(5);
  int rows = 0;
  while (db.GetNextDocument().IsFound) ++rows;
  ASSERT_EQ(rows, 40);

  const int pages = std::stoi(Sqlite(file, "PRAGMA page_count;\n"));
  // At most three rows of 300 bytes fit on a page of 1024, so forty rows need at least 14 leaves.
  // The check makes sure the last page is far from the first rows.
  ASSERT_GT(pages, 10);
  {
    // The page type byte of the last page: no b-tree page has it.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so the last one starts at (pages - 1) * 1024; with 20 pages
    // that is byte 19456. On every page but the first, the b-tree header starts at the page's
    // first byte.
    f.seekp(static_cast<std::streamoff>(pages - 1) * 1024);
    f.put('\xFF');
  }
  ASSERT_TRUE(db.FindReceipt(1).IsFound) << "the first pages are sound";
  try {
    // The raise has to come from the start of the query, before a row is handed out. That works
    // only if StartSessionRequest reads the whole shift at once; with row-by-row reading the
    // caller would take the early rows for a full shift.
    db.StartSessionRequest(5);
    ADD_FAILURE() << "no raise";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("SQLite3 error: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(db.QueryStarted());
  EXPECT_FALSE(db.GetNextDocument().IsFound);
  EXPECT_NE(Log().find("StartSessionRequest error:  SQLite3 error: "), std::string::npos);
}

TEST_F(RecDBTest, AWalkLeftHalfWayKeepsNoWriterOut) {
  TRecDB reader;
  reader.SetFileName(Fixture());
  // The query is left with rows still to take. An open SQLite read statement would keep its shared
  // lock on the file and hold up the writer's commit.
  reader.StartSessionRequest(7);
  ASSERT_TRUE(reader.GetNextDocument().IsFound);

  TRecDB writer;
  writer.SetFileName(reader.FileName());
  TReceiptDBRec rec;
  rec.FDNumber = 77;
  rec.SessionNumber = 7;
  int32_t result = 0;
  const auto t0 = Clock::now();
  writer.PostReceipt(rec, result);
  EXPECT_EQ(result, TRecDB::kDone);
  // Finishing inside the busy time-out shows that the post did not have to wait for a lock of the
  // reader.
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(TRecDB::kBusyTimeout));
  EXPECT_TRUE(writer.FindReceipt(77).IsFound);

  // The walk goes on over the rows it started with.
  std::vector<uint32_t> rest;
  for (TReceiptDBRec r = reader.GetNextDocument(); r.IsFound; r = reader.GetNextDocument())
    rest.push_back(r.FDNumber);
  // Row 77 belongs to the same shift but was stored after the query began, so it is not in the
  // walk.
  EXPECT_EQ(rest, (std::vector<uint32_t>{11, 12, 0}));
}

TEST_F(RecDBTest, AFileAnotherConnectionWritesIsBusyAfterAWait) {
  TRecDB db;
  db.SetFileName(Fixture());
  // A writer that has begun, and one about to commit, which no reader passes.
  uint32_t number = 60;
  // IMMEDIATE reserves the right to write and still lets others read; EXCLUSIVE shuts out readers
  // too in the rollback-journal mode. PostReceipt must give the same busy answer in both cases.
  for (const char* begin : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
    SCOPED_TRACE(begin);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.FileName().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, begin, nullptr, nullptr, nullptr), SQLITE_OK);

    TReceiptDBRec rec;
    // The two rounds use 61 and 62, so a row posted in the first cannot satisfy the lookups of the
    // second.
    rec.FDNumber = ++number;
    int32_t result = 0;
    const auto t0 = Clock::now();
    db.PostReceipt(rec, result);
    const auto waited = Clock::now() - t0;
    EXPECT_EQ(result, TRecDB::kBusy);
    // The lower limit allows 100 ms for timer inaccuracy, and the upper one leaves 3 s for a
    // loaded machine. An answer that came at once would mean the time-out was not applied.
    EXPECT_GE(waited, std::chrono::milliseconds(TRecDB::kBusyTimeout - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(TRecDB::kBusyTimeout + 3000));

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // Busy means that nothing was stored, so posting the same record again does not double it.
    EXPECT_FALSE(db.FindReceipt(number).IsFound);
    db.PostReceipt(rec, result);
    EXPECT_EQ(result, TRecDB::kDone);
    EXPECT_TRUE(db.FindReceipt(number).IsFound);
  }
}

TEST_F(RecDBTest, CreateDBMakesAMissingFileAndKeepsAnExistingOne) {
  const std::string file = NewFile();
  TRecDB db;
  db.SetFileName(file);
  db.CreateDB();
  EXPECT_EQ(Sqlite(file, ".schema\n"), kSchema);
  EXPECT_EQ(Sqlite(file, "SELECT version FROM format;\n"), "1\n");

  TReceiptDBRec rec;
  rec.FDNumber = 5;
  rec.RecText = "ЧЕК";
  int32_t result = 0;
  db.PostReceipt(rec, result);
  // 101 is SQLITE_DONE, the code of a statement that ran to its end; TRecDB::kDone stands for the
  // same outcome.
  EXPECT_EQ(result, 101);
  db.CreateDB();
  EXPECT_TRUE(db.FindReceipt(5).IsFound);
  // The second CreateDB must not add another version row to a file that is already complete.
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM format;\n"), "1\n");
  EXPECT_NE(Log().find("CreateDB " + file), std::string::npos);
  EXPECT_NE(Log().find("CreateDB: the file exists and is kept"), std::string::npos);

  // A folder that runs through a regular file: logged, nothing raised.
  const std::string blocker = velkor::testing::MakeTempDir("db") + "/plain";
  std::ofstream(blocker) << "x";
  db.SetFileName(blocker + "/FS0000000000001234.db");
  db.CreateDB();
  EXPECT_NE(Log().find("Create DB error:  "), std::string::npos);

  // A file that is no receipt database takes no rows.
  const std::string other = NewFile();
  Sqlite(other, "CREATE TABLE t (x);\n");
  db.SetFileName(other);
  result = -1;
  db.PostReceipt(rec, result);
  EXPECT_EQ(result, -1);
  EXPECT_NE(Log().find("Post receipt error: SQLite3 error: no such table: receipts"),
            std::string::npos);
}

TEST_F(RecDBTest, CreateDBCompletesAFileAKilledWriterLeft) {
  const std::string receipts = recdbtest::ReceiptsTableOnly();
  const struct {
    const char* Name;
    std::string Script;  // what the file holds; no file when empty
    const char* Rows;    // rows of receipts before and after
  } cases[] = {
      {"cut to 0 bytes", "", "0\n"},
      {"receipts only, with a row", receipts + "INSERT INTO receipts (fdnumber) VALUES (7);\n",
       "1\n"},
      {"no format row", std::string(kSchema), "0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = NewFile();
    // Makes the file with 0 bytes first, so the case with an empty script starts from an existing
    // empty file and not from an absent one.
    std::ofstream(file).flush();
    if (!c.Script.empty()) {
      ASSERT_EQ(Sqlite(file, c.Script), "");
    }
    TRecDB db;
    db.SetFileName(file);
    // Even the full schema does not count as complete while the format table has no row. A writer
    // killed between making the tables and adding that row is recognised this way.
    EXPECT_FALSE(db.HasTables());
    EXPECT_TRUE(db.CreateDB());
    EXPECT_TRUE(db.HasTables());
    // Completing the file adds what it lacks and keeps the receipts already there: the second case
    // still has its one row.
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM receipts;\n"), c.Rows);
    EXPECT_EQ(Sqlite(file, "SELECT version FROM format;\n"), "1\n");
  }
  // A file that is no database is not the journal's to replace.
  const std::string other = NewFile();
  std::ofstream(other) << std::string(4096, 'x');
  TRecDB db;
  db.SetFileName(other);
  EXPECT_FALSE(db.CreateDB());
  // The content must be unchanged byte for byte after the refusal.
  EXPECT_EQ(linktest::ReadFile(other), std::string(4096, 'x'));
  EXPECT_NE(Log().find("Create DB error:  SQLite3 error: file is not a database"),
            std::string::npos);
}

TEST_F(RecDBTest, FillReceiptGivesOnlyARowWithoutItsNumberOne) {
  TRecDB db;
  db.SetFileName(NewFile());
  ASSERT_TRUE(db.CreateDB());
  TReceiptDBRec rec;
  rec.RecType = 1;
  rec.RecText = "ФД:0 ФП:0\r\n";
  int32_t result = -1;
  db.PostReceipt(rec, result);
  ASSERT_EQ(result, TRecDB::kDone);
  // The row has no document number yet, so its row id is the only handle by which FillReceipt can
  // find it later.
  const int64_t row = db.LastRowId();
  ASSERT_GT(row, 0);

  TReceiptDBRec filled = rec;
  filled.FDNumber = 7;
  filled.FiscalSign = 4000000000u;
  filled.RecDateTime = At(2026, 12, 15, 12, 0, 0);
  filled.RecText = "ФД:7 ФП:4000000000\r\n";
  EXPECT_TRUE(db.FillReceipt(row, filled));
  const TReceiptDBRec read = db.FindReceipt(7);
  ASSERT_TRUE(read.IsFound);
  EXPECT_EQ(read.RecText, filled.RecText);
  EXPECT_EQ(read.FiscalSign, 4000000000u);
  EXPECT_NEAR(read.RecDateTime, filled.RecDateTime, 1e-9);

  // A row with its number keeps it; a row that is not there is no fill.
  filled.FDNumber = 8;
  // The row has held number 7 since the first fill, so number 8 is refused. This keeps a late or
  // repeated fill from overwriting a finished document.
  EXPECT_FALSE(db.FillReceipt(row, filled));
  EXPECT_FALSE(db.FillReceipt(row + 1, filled));
  EXPECT_FALSE(db.FindReceipt(8).IsFound);
}

TEST_F(RecDBTest, ARowFromTheFNIsWrittenOnlyForADocumentWithoutOneAndGivesWayToItsOwn) {
  TRecDB db;
  const std::string file = NewFile();
  db.SetFileName(file);
  ASSERT_TRUE(db.CreateDB());
  EXPECT_EQ(db.LastFDNumber(), 0u);
  // Posts a row as the journal does and hands back the result code; -1 comes back when PostReceipt
  // failed without setting one.
  const auto post = [&](uint32_t Number, int32_t Kind, double Summ, const std::string& Text) {
    TReceiptDBRec rec;
    rec.FDNumber = Number;
    rec.RecType = Kind;
    rec.Summ = DoubleToCurrency(Summ);
    rec.RecText = Text;
    int32_t result = -1;
    db.PostReceipt(rec, result);
    return result;
  };
  // Offers a row as one recovered from the FN; true means that it was written.
  const auto fromFN = [&](uint32_t Number, int32_t Kind, double Summ) {
    TReceiptDBRec rec;
    rec.FDNumber = Number;
    rec.RecType = Kind;
    rec.Summ = DoubleToCurrency(Summ);
    rec.RecText = "ИЗ ФН " + std::to_string(Number);
    return db.PostFromFN(rec);
  };
  ASSERT_EQ(post(4, 1, 12, "ЧЕК 4"), TRecDB::kDone);
  // Stored without its number after 4: it may be 6's own row.
  ASSERT_EQ(post(0, 1, 30, "ЧЕК ФД:0"), TRecDB::kDone);
  // The cases share one file and depend on their order: the last is refused only because the third
  // has already written number 5.
  struct TCase {
    const char* Name;
    uint32_t Number;
    int32_t Kind;
    double Summ;
    bool Written;
  } const cases[] = {
      {"a number stored", 4, 1, 12, false},
      {"an unnumbered row of its kind and total after the one before", 6, 1, 30, false},
      {"another total", 5, 1, 55, true},
      {"another kind", 7, 3, 30, true},
      {"a number written from the FN before", 5, 1, 55, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Document 6 of kind 1 and total 30 is refused because the unnumbered row after 4 has the same
    // kind and total. Document 5 differs from it in total and document 7 in kind, so both are
    // written.
    EXPECT_EQ(fromFN(c.Number, c.Kind, c.Summ), c.Written);
  }
  EXPECT_EQ(db.LastFDNumber(), 7u);
  // The journal's own row of 5, written late, takes the place of the FN's.
  ASSERT_EQ(post(5, 1, 55, "ЧЕК 5"), TRecDB::kDone);
  // Row 3 keeps its id but now has the journal's text, and its "fn" mark in data is gone. Row 4
  // still has the mark.
  EXPECT_EQ(Sqlite(file, "SELECT id, fdnumber, rectext, summ, data FROM receipts ORDER BY id;"),
            "1|4|ЧЕК 4|1200|\n2|0|ЧЕК ФД:0|3000|\n3|5|ЧЕК 5|5500|\n4|7|ИЗ ФН 7|3000|fn\n");
  // After a replacement LastRowId gives the row that was replaced, 3, and not the highest id in
  // the table, 4. A later FillReceipt by this id would otherwise reach the wrong row.
  EXPECT_EQ(db.LastRowId(), 3);
  // Only a row from the FN gives way.
  ASSERT_EQ(post(5, 1, 55, "ЧЕК 5 ЕЩЕ"), TRecDB::kDone);
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM receipts WHERE fdnumber=5;"), "2\n");
}

TEST_F(RecDBTest, PostReceiptStoresAmountsAndTimesAsTheFilesCarryThem) {
  const std::string file = NewFile();
  TRecDB db;
  db.SetFileName(file);
  db.CreateDB();
  // Stored times count seconds from 01:00 on 1 January 1970, not from midnight. Midnight of 31
  // December 1969 is 25 hours earlier and is stored as -90000.
  const int64_t base = UtcSeconds(1970, 1, 1, 1, 0, 0);
  // Halves go to the even neighbour: 123450 is 1234.5 hundredths and is stored as 1234, while
  // 123550 is 1235.5 and is stored as 1236.
  struct TCase {
    const char* Name;
    Currency Summ;
    TDateTime When;
    int64_t StoredSumm;
    int64_t StoredTime;
  } cases[] = {
      {"kopecks", 123456 * 100, At(1970, 1, 1, 1, 0, 0), 123456, 0},
      {"half down to even", 123450, At(1970, 1, 2, 1, 0, 0), 1234, 86400},
      {"half up to even", 123550, At(2024, 1, 31, 12, 30, 15), 1236,
       UtcSeconds(2024, 1, 31, 12, 30, 15) - base},
      {"beyond 32 bits", 30000000LL * kCurrencyScale, At(2040, 6, 1, 9, 15, 0), 3000000000LL,
       UtcSeconds(2040, 6, 1, 9, 15, 0) - base},
      {"before the base", 0, At(1969, 12, 31, 0, 0, 0), 0, -90000},
  };
  uint32_t number = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TReceiptDBRec rec;
    rec.FDNumber = ++number;
    rec.Summ = c.Summ;
    rec.RecDateTime = c.When;
    int32_t result = 0;
    db.PostReceipt(rec, result);
    ASSERT_EQ(result, 101);
    EXPECT_EQ(Sqlite(file, "SELECT summ, typeof(summ), recdatetime FROM receipts WHERE fdnumber=" +
                               std::to_string(number) + ";\n"),
              std::to_string(c.StoredSumm) + "|integer|" + std::to_string(c.StoredTime) + "\n");
    const TReceiptDBRec back = db.FindReceipt(number);
    ASSERT_TRUE(back.IsFound);
    // What the rounding dropped does not come back: 123450 was stored as 1234 and reads as 123400.
    EXPECT_EQ(back.Summ, c.StoredSumm * 100);
    // The column holds whole seconds, so a time may differ by up to half a second after the round
    // trip.
    EXPECT_NEAR(back.RecDateTime, c.When, 0.5 / 86400);
  }

  // Every field a writer gives goes to its column.
  TReceiptDBRec rec;
  // The number and the sign both lie above the signed 32-bit range, and the sign is the largest
  // unsigned 32-bit value. A signed conversion on the way in or out would show here.
  rec.FDNumber = 4000000000u;
  rec.RecText = "ЧЕК ПРИХОДА\r\n";
  rec.FiscalSign = 4294967295u;
  rec.RecType = 101;
  rec.SessionNumber = 65535;
  rec.RecInSession = 17;
  rec.RecNumber = 42;
  rec.Operator = "Кассир Иванова";
  rec.TaxType = 3;
  int32_t result = 0;
  db.PostReceipt(rec, result);
  ASSERT_EQ(result, 101);
  // The text itself ends in a line break, so the rest of the row is printed on the next line. The
  // last two columns show that a posted row leaves tax1 and data NULL.
  EXPECT_EQ(Sqlite(file,
                   "SELECT rectext, fiscalsign, rectype, session, recinsession, recnumber, "
                   "operator, taxtype, tax1 IS NULL, data IS NULL FROM receipts "
                   "WHERE rectype=101;\n"),
            "ЧЕК ПРИХОДА\r\n|4294967295|101|65535|17|42|Кассир Иванова|3|1|1\n");
  const TReceiptDBRec back = db.FindReceipt(4000000000u);
  ASSERT_TRUE(back.IsFound);
  EXPECT_EQ(back.FDNumber, 4000000000u);
  EXPECT_EQ(back.FiscalSign, 4294967295u);
  EXPECT_NE(Log().find("Post Receipt in " + file), std::string::npos);
  EXPECT_NE(Log().find("DB StepAndReset = 101"), std::string::npos);
}

// args: database file, rows to post, row type.
VELKOR_CHILD(PostRows) {
  TRecDB db;
  db.SetFileName(args.at(0));
  const int rows = std::stoi(args.at(1));
  for (int i = 0; i < rows; ++i) {
    TReceiptDBRec rec;
    // Every process numbers its rows from 1, so two of them post the same numbers on purpose. The
    // row type tells their rows apart.
    rec.FDNumber = static_cast<uint32_t>(i + 1);
    rec.RecType = std::stoi(args.at(2));
    rec.RecText = "ROW " + std::to_string(i);
    int32_t result = 0;
    // The journal posts a busy document again.
    for (int attempt = 0; attempt < 50; ++attempt) {
      db.PostReceipt(rec, result);
      if (result != TRecDB::kBusy) break;
    }
    // A row that is still busy after 50 attempts, or that failed otherwise, ends the child with 1,
    // which the parent sees as its exit code.
    if (result != TRecDB::kDone) return 1;
  }
  return 0;
}

// args: marks folder. Takes the writers' lock and never lets it go.
VELKOR_CHILD(HoldDBLock) {
  TRecDB db;
  if (!db.Lock()) return 2;
  // The mark is written only once the lock is held, so a parent that sees the file knows the lock
  // is taken.
  std::ofstream(args.at(0) + "/held") << "x";
  // pause returns after a handled signal, so the loop puts the process back to sleep and it keeps
  // the lock until it is killed.
  for (;;) pause();
}

TEST_F(RecDBTest, TwoProcessesPostingLeaveEveryRow) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy: the normal build runs it";
  const std::string file = NewFile();
  TRecDB db;
  db.SetFileName(file);
  db.CreateDB();
  const pid_t a = velkor::testing::StartChild("PostRows", {file, "500", "1"});
  const pid_t b = velkor::testing::StartChild("PostRows", {file, "500", "2"});
  EXPECT_EQ(velkor::testing::WaitChild(a), 0);
  EXPECT_EQ(velkor::testing::WaitChild(b), 0);
  // Equal counts of rows and distinct numbers, 500 for each type, show that no row was lost or
  // posted twice, although both processes were writing the same file.
  EXPECT_EQ(Sqlite(file,
                   "SELECT rectype, count(*), count(DISTINCT fdnumber) FROM receipts "
                   "GROUP BY rectype;\n"),
            "1|500|500\n2|500|500\n");
}

TEST_F(RecDBTest, AWriterKilledHoldingTheLockStopsNoOne) {
  const std::string file = NewFile();
  TRecDB db;
  db.SetFileName(file);
  db.CreateDB();
  const std::string marks = velkor::testing::MakeTempDir("marks");
  const pid_t child = velkor::testing::StartChild("HoldDBLock", {marks});
  // Waits up to 10 s for the child to report the lock. Posting earlier could succeed simply
  // because the child had not taken it yet.
  for (int i = 0; i < 1000 && !Exists(marks + "/held"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Exists(marks + "/held"));

  // A live holder: the wait ends as busy and nothing is written.
  TReceiptDBRec rec;
  rec.FDNumber = 1;
  int32_t result = 0;
  const auto t0 = Clock::now();
  db.PostReceipt(rec, result);
  const auto waited = Clock::now() - t0;
  EXPECT_EQ(result, TRecDB::kBusy);
  // The child never opens the database, so the wait here is for the writers' lock with its own
  // time-out, not for SQLite's file lock.
  EXPECT_GE(waited, std::chrono::milliseconds(TRecDB::kLockTimeout - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(TRecDB::kLockTimeout + 3000));
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM receipts;\n"), "0\n");

  // SIGKILL cannot be caught, so the child gets no chance to unlock. The next post succeeds only
  // if the lock is given up when its holder dies.
  kill(child, SIGKILL);
  // A child ended by a signal is reported as 128 plus the signal's number, which is 137 here.
  EXPECT_EQ(velkor::testing::WaitChild(child), 128 + SIGKILL);
  db.PostReceipt(rec, result);
  EXPECT_EQ(result, TRecDB::kDone);
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM receipts;\n"), "1\n");

  // The lock file is shared by the user's group.
  struct stat st {};
  ASSERT_EQ(stat(TMutex::LockFileName(TRecDB::kLockName).c_str(), &st), 0);
  // The mask drops the file type bits. Owner and group may read and write, so another user of the
  // group can take the same lock, and others have no access.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST(ReceiptDBFileNameTest, SixteenDigitsOrTheSerialNumberIsRefused) {
  const std::string folder = velkor::testing::MakeTempDir("names");
  struct TCase {
    std::string Folder;
    std::string Serial;
    std::string File;  // empty: refused
  } cases[] = {
      {folder + "/", "1234", folder + "/FS0000000000001234.db"},
      {folder, "9999078900012345", folder + "/FS9999078900012345.db"},
      {folder, "99990789000123456", folder + "/FS9999078900012345.db"},
      {folder, "", folder + "/FS0000000000000000.db"},
      {folder, "../../etc/passwd", ""},
      {folder, "12 4", ""},
      {folder, "123456789012345/x", ""},
      {folder, "-123", ""},
      // Only the first sixteen characters count.
      {folder, "1234567890123456../", folder + "/FS1234567890123456.db"},
  };
  // Short serial numbers are filled with zeros on the left to 16 digits and longer ones are cut to
  // 16 before the check. That is why a slash in position 16 is refused and one in position 19 is
  // not. A folder gives the same path with or without its final slash.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder + " " + c.Serial);
    if (c.File.empty()) {
      try {
        ReceiptDBFileName(c.Folder, c.Serial);
        ADD_FAILURE() << "accepted";
      } catch (const EDriverError& e) {
        EXPECT_EQ(e.ErrorCode, -9);
        EXPECT_EQ(e.WideMessage, "Неверное значение свойства SerialNumber.");
      }
    } else {
      EXPECT_EQ(ReceiptDBFileName(c.Folder, c.Serial), c.File);
    }
  }
  // An empty folder is the journal's default one, never the file system's root.
  EXPECT_EQ(ReceiptDBFileName("", "1234"),
            GetCommonBrenvikPath() + "Documents/DB/FS0000000000001234.db");
}

}  // namespace
