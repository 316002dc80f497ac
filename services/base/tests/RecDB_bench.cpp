// One journal row written the way the journal writes it (TRecDB::PostReceipt:
// the machine-wide lock, a connection of its own, prepare, bind, step,
// close) beside the same row by bare SQLite calls that open and close a
// connection per row, and beside rows inserted on one open connection. Each
// writes a file of its own.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "foundation/BinUtils.h"
#include "link/tests/BareLine.h"
#include "services/base/tests/RecDBTestSupport.h"
#include "services/base/untRecDB.h"

namespace {

// The three benchmarks insert the same record and differ in how much work surrounds each row.
// NewFile has TRecDB create the database, so the bare SQLite paths write to the same tables as the
// journal's own path. BindRow fills the eleven placeholders below by position, so this column list
// and its bind indexes must change together. Check turns a failed SQLite call into an exception,
// while the journal's path compares the result code it is given.
constexpr const char* kInsert =
    "INSERT INTO receipts (fdnumber, rectext, fiscalsign, recdatetime, rectype, session, summ, "
    "recinsession, recnumber, operator, taxtype ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

TReceiptDBRec Row() {
  TReceiptDBRec rec;
  rec.FDNumber = 12;
  for (int i = 0; i < 30; ++i) rec.RecText += "КАССОВЫЙ ЧЕК/ПРИХОД                 =12.00\r\n";
  rec.FiscalSign = 4275878552u;
  rec.RecDateTime = EncodeDate(2026, 12, 15) + EncodeTime(12, 0, 0, 0);
  rec.RecType = 1;
  rec.SessionNumber = 7;
  rec.Summ = 12 * kCurrencyScale;
  rec.RecInSession = 3;
  rec.RecNumber = 41;
  rec.Operator = "СИС. АДМИНИСТРАТОР";
  rec.TaxType = 1;
  return rec;
}

// A fresh database file in the benchmark's root.
std::string NewFile(const std::string& Name) {
  const std::string file = std::string(std::getenv("VELKOR_ROOT")) + "/" + Name + ".db";
  // The library may call a benchmark function several times to settle its iteration count, so rows
  // of an earlier call must not stay in the file. Removing a file that does not exist is no error.
  std::filesystem::remove(file);
  TRecDB db;
  db.SetFileName(file);
  db.CreateDB();
  return file;
}

void Check(int Code, sqlite3* DB) {
  // A finished insert steps to SQLITE_DONE, while open and prepare give SQLITE_OK, so both count
  // as success.
  if (Code != SQLITE_OK && Code != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(DB));
}

void BindRow(sqlite3_stmt* St, const TReceiptDBRec& R) {
  sqlite3_bind_int(St, 1, static_cast<int32_t>(R.FDNumber));
  sqlite3_bind_text(St, 2, R.RecText.data(), static_cast<int>(R.RecText.size()), SQLITE_TRANSIENT);
  // The fiscal sign goes in as 64 bits: the row's 4275878552 is above the 32-bit signed limit of
  // 2147483647.
  sqlite3_bind_int64(St, 3, R.FiscalSign);
  sqlite3_bind_int64(St, 4, EncodeUnixTime(R.RecDateTime));
  sqlite3_bind_int(St, 5, R.RecType);
  sqlite3_bind_int(St, 6, R.SessionNumber);
  sqlite3_bind_int64(St, 7, EncodeReceiptSumm(R.Summ));
  sqlite3_bind_int(St, 8, R.RecInSession);
  sqlite3_bind_int(St, 9, R.RecNumber);
  sqlite3_bind_text(St, 10, R.Operator.data(), static_cast<int>(R.Operator.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int(St, 11, R.TaxType);
}

void PostReceipt(benchmark::State& state) {
  TRecDB db;
  db.SetFileName(NewFile("post"));
  const TReceiptDBRec rec = Row();
  for (auto _ : state) {
    int32_t result = 0;
    db.PostReceipt(rec, result);
    if (result != TRecDB::kDone) state.SkipWithError("the row was not written");
  }
}

void BareOpenInsertClose(benchmark::State& state) {
  const std::string file = NewFile("bare");
  const TReceiptDBRec rec = Row();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty database.
    Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr), db);
    BindRow(st, rec);
    Check(sqlite3_step(st), db);
    // The statement goes first: sqlite3_close refuses a connection that still has an unfinalized
    // one.
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
}

// No transaction is begun, so each step still commits its own row; what this saves against the
// bare run is the open, prepare and close.
void InsertsOnOneConnection(benchmark::State& state) {
  const std::string file = NewFile("open");
  const TReceiptDBRec rec = Row();
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr), db);
  for (auto _ : state) {
    BindRow(st, rec);
    Check(sqlite3_step(st), db);
    // A stepped statement takes no new bindings until it is reset.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Wall time is measured because waits for the disk or a lock do not show in CPU time.
BENCHMARK(PostReceipt)->UseRealTime();
BENCHMARK(BareOpenInsertClose)->UseRealTime();
BENCHMARK(InsertsOnOneConnection)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return linkbench::RunBenchmarks(argc, argv);
}
