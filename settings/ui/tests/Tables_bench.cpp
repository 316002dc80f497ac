// Every table of the emulated device over a pty in protocol 2: the engine's
// ExportTables beside a bare loop of the engine's own table commands over
// the same cells, and the table manager's ReadSelected (its progress window
// offscreen) beside that loop made through ITableWriter. Each loop sends the
// commands its operation sends (the table list, the header's status reads,
// one read a cell), so a ratio is what the table model, the file and the
// window cost on top of the device exchange.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/oleMain.h"
#include "emulator/Emulator.h"
#include "link/tests/BareLine.h"
#include "link/tests/LinkTestSupport.h"
#include "settings/ui/TableManager.h"

namespace {

struct TCell {
  int32_t Table, Row, Field;
};

// The driver object on its own emulator, connected, its log off.
struct TDevice {
  velkor::emu::Emulator Emu{2};
  ComPtr<TVelkor> Object{new TVelkor};
  TFiscalPrinter& Engine() { return Object->GetDriver(); }

  bool Connect(benchmark::State& State) {
    constexpr int com = 40;
    linktest::MapCom(com, Emu.StartPty());
    TFiscalPrinter& p = Engine();
    p.Set_ComNumber(com);
    p.Set_ProtocolType(1);
    p.Set_BaudRate(6);
    p.Set_Timeout(500);
    p.Set_LogOn(false);
    if (p.Connect() == 0) return true;
    State.SkipWithError(p.ResultCodeDescription.c_str());
    return false;
  }
  ComPtr<ITableWriter> Writer() { return Object.As<ITableWriter>(); }
};

// The device's cells in field-major order, as both operations read them;
// the number of tables goes to Tables.
std::vector<TCell> DeviceCells(TFiscalPrinter& P, int32_t& Tables) {
  std::vector<TCell> cells;
  for (Tables = 1;; ++Tables) {
    P.TableNumber = Tables;
    if (P.GetTableStruct() != 0) break;
    const int32_t rows = P.RowNumber, fields = P.FieldNumber;
    for (int32_t f = 1; f <= fields; ++f)
      for (int32_t r = 1; r <= rows; ++r) cells.push_back({Tables, r, f});
  }
  return cells;
}

void Report(benchmark::State& State, size_t Cells) {
  State.counters["cells"] = static_cast<double>(Cells);
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Cells));
}

void ExportTables(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  int32_t tables = 0;
  const size_t cells = DeviceCells(d.Engine(), tables).size();
  d.Engine().FileName = std::string(std::getenv("VELKOR_ROOT")) + "/tables.csv";
  for (auto _ : State) {
    if (d.Engine().ExportTables() != 0) {
      State.SkipWithError(d.Engine().ResultCodeDescription.c_str());
      break;
    }
  }
  Report(State, cells);
}

// The export's commands without its model and file.
void EngineLoop(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  TFiscalPrinter& p = d.Engine();
  int32_t tables = 0;
  const std::vector<TCell> cells = DeviceCells(p, tables);
  for (auto _ : State) {
    for (int32_t n = 1; n <= tables; ++n) {
      p.TableNumber = n;
      p.GetTableStruct();
    }
    for (const TCell& c : cells) {
      p.TableNumber = c.Table;
      p.RowNumber = c.Row;
      p.FieldNumber = c.Field;
      if (p.ReadTable() != 0) {
        State.SkipWithError(p.ResultCodeDescription.c_str());
        return;
      }
      benchmark::DoNotOptimize(p.ValueOfFieldString);
    }
  }
  Report(State, cells.size());
}

void ReadSelected(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  int32_t tables = 0;
  const size_t cells = DeviceCells(d.Engine(), tables).size();
  TTableManager manager(d.Writer());
  if (!manager.ReadTableDefs()) {
    State.SkipWithError("the table list was not read");
    return;
  }
  for (auto _ : State) {
    if (!manager.ReadSelected()) {
      State.SkipWithError("ReadSelected ended early");
      break;
    }
  }
  Report(State, cells);
}

// ReadSelected's commands through the same interface: the two status reads
// of the header, then one read a cell.
void WriterLoop(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  int32_t tables = 0;
  const std::vector<TCell> cells = DeviceCells(d.Engine(), tables);
  ComPtr<ITableWriter> w = d.Writer();
  int32_t r = 0;
  for (auto _ : State) {
    w->GetDeviceMetrics(&r);
    w->GetECRStatus(&r);
    for (const TCell& c : cells) {
      w->Set_RowNumber(c.Row);
      w->Set_FieldNumber(c.Field);
      w->Set_TableNumber(c.Table);
      w->ReadTable(&r);
      if (r != 0) {
        State.SkipWithError("a cell read failed");
        return;
      }
      std::string value;
      w->Get_ValueOfFieldString(&value);
      benchmark::DoNotOptimize(value);
    }
  }
  Report(State, cells.size());
}

BENCHMARK(EngineLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExportTables)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WriterLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSelected)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The progress window needs an application, on no display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // The offscreen platform's notes on raising a window are no results.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return linkbench::RunBenchmarks(argc, argv);
}
