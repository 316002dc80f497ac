// Saving the inputs of a window as large as Velprobe's (twelve groups of
// tabbed pages, 63 pages of 25 inputs of every kind in group boxes) beside a
// bare SQLite loop that writes the same rows, in the registry's own value
// layout, in one transaction: into a fresh database each pass, and, as the
// floor, through one connection kept open. The ratios are what the walk over
// the controls and the registry layer cost on top of SQLite.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/tests/BareLine.h"
#include "platform/registry/Registry.h"
#include "testapp/RadioGroup.h"
#include "testapp/untTestUtils.h"

namespace {

const char* const kKey = "\\SOFTWARE\\Korvath\\Ostvel\\TestApp";
constexpr int kTabsPerGroup[] = {5, 6, 5, 6, 5, 5, 5, 5, 5, 6, 5, 5};  // 63 pages

template <class T>
T* Make(QWidget* Parent, const QString& Name) {
  auto* w = new T(Parent);
  w->setObjectName(Name);
  return w;
}

// One page: three group boxes of inputs, labels, buttons and a report memo.
void FillPage(QWidget* Page, int Number) {
  Make<QPushButton>(Page, "btnRun");
  auto* memo = Make<QPlainTextEdit>(Page, "Memo");
  memo->setReadOnly(true);
  for (int g = 0; g < 3; ++g) {
    auto* box = Make<QGroupBox>(Page, QString("gb%1").arg(g));
    for (int i = 0; i < 3; ++i) {
      Make<QLabel>(box, QString("lbl%1").arg(i));
      Make<QLineEdit>(box, QString("edtValue%1").arg(i))
          ->setText(QString("Значение %1").arg(Number));
    }
    for (int i = 0; i < 2; ++i) Make<QSpinBox>(box, QString("seNumber%1").arg(i))->setValue(i + 1);
    auto* combo = Make<QComboBox>(box, "cbKind");
    combo->addItems({"Первый", "Второй", "Третий"});
    combo->setCurrentIndex(1);
    Make<QCheckBox>(box, "chkFlag")->setChecked(g % 2 == 0);
  }
  Make<QComboBox>(Page, "cbTax")->addItems({"0", "1", "2"});
  auto* group = Make<TRadioGroup>(Page, "rgMode");
  for (const char* item : {"Первый", "Второй"}) group->AddItem(item);
  group->SetItemIndex(0);
  Make<QPlainTextEdit>(Page, "memText")->setPlainText("Строка 1\nСтрока 2");
  Make<QDateTimeEdit>(Page, "dtpDate");
}

// fmMain > pnlMain > (ListBox, splitter, pnlSite, pnlInfo); a group page's
// tab widget > its stack > an unnamed sheet > the page.
std::unique_ptr<QWidget> MakeWindow() {
  auto window = std::make_unique<QWidget>();
  window->setObjectName("fmMain");
  auto* pnlMain = Make<QWidget>(window.get(), "pnlMain");
  Make<QListWidget>(pnlMain, "ListBox");
  Make<QSplitter>(pnlMain, "Splitter");
  auto* pnlSite = Make<QWidget>(pnlMain, "pnlSite");
  auto* pnlInfo = Make<QWidget>(pnlMain, "pnlInfo");
  Make<QLineEdit>(pnlInfo, "edtResult")->setReadOnly(true);
  int number = 0;
  for (int g = 0; g < 12; ++g) {
    auto* group = Make<QWidget>(
        pnlSite, g == 0 ? QString("fmTabbedPage") : QString("fmTabbedPage_%1").arg(g));
    auto* tabs = Make<QTabWidget>(group, "PageControl");
    for (int t = 0; t < kTabsPerGroup[g]; ++t) {
      auto* sheet = new QWidget;
      tabs->addTab(sheet, QString::number(t));
      ++number;
      FillPage(Make<QWidget>(sheet, QString("fmPage%1").arg(number)), number);
    }
  }
  return window;
}

struct TRow {
  std::string Name, Fold;
  uint32_t Type;
  std::string Data;
};

// What one save writes, as the registry holds it.
std::vector<TRow> SavedRows(TRegistry& Reg) {
  std::vector<std::string> names;
  Reg.GetValueNames(names);
  std::vector<TRow> rows;
  for (const std::string& name : names) {
    TRow row{name, QString::fromStdString(name).toUpper().toStdString(), REG_SZ, ""};
    switch (Reg.GetDataType(name)) {
      case rdInteger: {
        row.Type = REG_DWORD;
        const auto v = static_cast<uint32_t>(Reg.ReadInteger(name));
        for (int i = 0; i < 4; ++i) row.Data += static_cast<char>((v >> (8 * i)) & 0xFF);
        break;
      }
      case rdBinary:
        row.Type = REG_BINARY;
        row.Data = Reg.ReadBinaryData(name);
        break;
      default:
        row.Data = Reg.ReadString(name);
        break;
    }
    rows.push_back(row);
  }
  return rows;
}

void Check(int Code, sqlite3* Db) {
  if (Code != SQLITE_OK && Code != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
}

void Report(benchmark::State& State, size_t Rows) {
  State.counters["rows"] = static_cast<double>(Rows);
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Rows));
}

void SaveFormControls(benchmark::State& State) {
  auto window = MakeWindow();
  TRegistry reg(HKEY_CURRENT_USER);
  reg.OpenKey(kKey, true);
  untTestUtils::SaveFormControls("fmMain", window.get(), reg);
  const size_t rows = SavedRows(reg).size();
  for (auto _ : State) untTestUtils::SaveFormControls("fmMain", window.get(), reg);
  Report(State, rows);
}

// What one save of the window writes.
std::vector<TRow> WindowRows() {
  auto window = MakeWindow();
  TRegistry reg(HKEY_CURRENT_USER);
  reg.OpenKey(kKey, true);
  untTestUtils::SaveFormControls("fmMain", window.get(), reg);
  return SavedRows(reg);
}

// A database of the registry's value layout with its journal and sync.
struct TBareFile {
  sqlite3* Db = nullptr;
  sqlite3_stmt* Put = nullptr;

  explicit TBareFile(const std::string& File) {
    std::filesystem::remove(File);
    Check(sqlite3_open(File.c_str(), &Db), Db);
    Check(sqlite3_exec(Db,
                       "PRAGMA journal_mode=DELETE;"
                       "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL,"
                       " fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
                       " PRIMARY KEY(key, fold));",
                       nullptr, nullptr, nullptr),
          Db);
    Check(sqlite3_prepare_v2(Db,
                             "INSERT INTO vals(key, name, fold, type, data) VALUES(5, ?, ?, ?, ?)"
                             " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type,"
                             " data = excluded.data",
                             -1, &Put, nullptr),
          Db);
  }
  ~TBareFile() {
    sqlite3_finalize(Put);
    sqlite3_close(Db);
  }

  // One prepared statement in one transaction.
  void Write(const std::vector<TRow>& Rows) {
    Check(sqlite3_exec(Db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), Db);
    for (const TRow& r : Rows) {
      sqlite3_bind_text(Put, 1, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(Put, 2, r.Fold.data(), static_cast<int>(r.Fold.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(Put, 3, r.Type);
      sqlite3_bind_blob(Put, 4, r.Data.data(), static_cast<int>(r.Data.size()), SQLITE_TRANSIENT);
      Check(sqlite3_step(Put), Db);
      sqlite3_reset(Put);
    }
    Check(sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr), Db);
  }
};

std::string BareFileName() {
  return std::string(std::getenv("VELKOR_ROOT")) + "/bare.db";
}

// The rows into a fresh database each pass, as a save at the end of a run
// meets a hive its process has not read yet.
void BareSQLite(benchmark::State& State) {
  const std::vector<TRow> rows = WindowRows();
  for (auto _ : State) TBareFile(BareFileName()).Write(rows);
  Report(State, rows.size());
}

// The floor: one connection whose pages stay cached from pass to pass.
void BareSQLiteKeptOpen(benchmark::State& State) {
  const std::vector<TRow> rows = WindowRows();
  TBareFile file(BareFileName());
  for (auto _ : State) file.Write(rows);
  Report(State, rows.size());
}

BENCHMARK(BareSQLite)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareSQLiteKeptOpen)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SaveFormControls)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  return linkbench::RunBenchmarks(argc, argv);
}
