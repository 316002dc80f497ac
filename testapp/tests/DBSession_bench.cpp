// The sums of a shift of 1,000 receipts on the page "Контрольная лента"
// (the walk through the registered driver, the memo's lines, the window's
// events processed after every document) beside a bare loop of
// DBGetNextDocument calls over the same file through the same driver
// object. The file is made by the journal's own writer and filled in one
// transaction in its schema; the log is off in both.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/BinUtils.h"
#include "platform/testing/TestPaths.h"
#include "platform/ui/Forms.h"
#include "services/base/untRecDB.h"
#include "settings/ui/tests/OffscreenBench.h"
#include "testapp/fmuDBSession.h"
#include "testapp/tests/VelprobeBench.h"
#include "testapp/untDriver.h"

namespace {

constexpr int kReceipts = 1000;
constexpr int kSession = 7;
const std::string kSerial = "9999078900012345";

constexpr const char* kInsert =
    "INSERT INTO receipts (fdnumber, rectext, fiscalsign, recdatetime, rectype, session, summ, "
    "recinsession, recnumber, operator, taxtype ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The shift's opening and its receipts, of the four kinds in turn, in the
// FN's file in Folder.
bool MakeShift(const std::string& Folder) {
  std::error_code error;
  std::filesystem::create_directories(Folder, error);
  const std::string file = ReceiptDBFileName(Folder, kSerial);
  TRecDB db;
  db.SetFileName(file);
  if (!db.CreateDB()) return false;
  sqlite3* c = nullptr;
  if (sqlite3_open(file.c_str(), &c) != SQLITE_OK) return false;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "КАССОВЫЙ ЧЕК/ПРИХОД                 =12.00\r\n";
  const std::string cashier = "СИС. АДМИНИСТРАТОР";
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_exec(c, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(c, kInsert, -1, &st, nullptr) == SQLITE_OK;
  const int64_t when = EncodeUnixTime(EncodeDate(2026, 12, 15) + EncodeTime(12, 0, 0, 0));
  for (int n = 0; ok && n <= kReceipts; ++n) {
    sqlite3_reset(st);
    sqlite3_bind_int(st, 1, n + 1);
    sqlite3_bind_text(st, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 3, 1000000000 + n);
    sqlite3_bind_int64(st, 4, when + n);
    sqlite3_bind_int(st, 5, n == 0 ? 5 : 1 + (n - 1) % 4);
    sqlite3_bind_int(st, 6, kSession);
    sqlite3_bind_int64(st, 7, n == 0 ? 0 : 100 * n + 25);
    sqlite3_bind_int(st, 8, n);
    sqlite3_bind_int(st, 9, n + 1);
    sqlite3_bind_text(st, 10, cashier.data(), static_cast<int>(cashier.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 11, 1);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(c);
  return ok;
}

struct TShift {
  std::string Folder;

  bool Open(benchmark::State& State) {
    if (!velprobebench::RegisterDriver(State)) return false;
    Folder = std::string(std::getenv("VELKOR_ROOT")) + "/DB";
    static const bool made = MakeShift(Folder);
    if (!made) {
      State.SkipWithError("the shift's file was not made");
      return false;
    }
    TDriver& d = Driver();
    d.Set_LogOn(VARIANT_FALSE);
    d.Set_SerialNumber(kSerial);
    d.Set_DBFilePath(Folder);
    d.Set_SessionNumber(kSession);
    return true;
  }
  ~TShift() { untDriver::FreeDriver(); }
};

void Report(benchmark::State& State) {
  velprobebench::ReportRate(State, "documents/s", kReceipts + 1);
}

void PageSums(benchmark::State& State) {
  TShift shift;
  if (!shift.Open(State)) return;
  TfmDBSession page;
  page.show();
  page.edtSerialNumber->setText(QString::fromStdString(kSerial));
  page.edtDBFilePath->setText(QString::fromStdString(shift.Folder));
  page.edtSessionNumber->setText(QString::number(kSession));
  velprobebench::TBoxCounter boxes;
  for (auto _ : State) {
    velkor::ui::RunHandler([&] { page.btn1Click(); });
    if (boxes.Count > 0 || page.Memo->blockCount() != 4 * kReceipts ||
        Driver().Get_ResultCode() != 0) {
      State.SkipWithError("the page did not list every receipt");
      break;
    }
  }
  Report(State);
}

void BareLoop(benchmark::State& State) {
  TShift shift;
  if (!shift.Open(State)) return;
  TDriver& d = Driver();
  for (auto _ : State) {
    if (d.DBQueryDocumentsInSession() != 0) {
      State.SkipWithError("DBQueryDocumentsInSession failed");
      return;
    }
    int count = 0;
    while (d.DBGetNextDocument() == 0) ++count;
    if (count != kReceipts + 1) {
      State.SkipWithError("the walk did not give every document");
      return;
    }
  }
  Report(State);
}

BENCHMARK(BareLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PageSums)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The page needs an application, on no display.
  return RunOffscreenBenchmarks(argc, argv);
}
