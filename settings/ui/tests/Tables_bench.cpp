// Every table of the emulated device over a pty in protocol 2: the engine's
// ExportTables beside a bare loop of the engine's own table commands over
// the same cells, and the table manager's ReadSelected (its progress window
// offscreen) beside that loop made through ITableWriter. Each loop sends the
// commands its operation sends (the table list, the header's status reads,
// one read a cell), so a ratio is what the table model, the file and the
// window cost on top of the device exchange.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "automation/oleMain.h"
#include "emulator/Emulator.h"
#include "link/tests/LinkTestSupport.h"
#include "settings/ui/TableManager.h"
#include "settings/ui/tests/OffscreenBench.h"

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

// The device's cells in field-major order, as both operations read them,
// each read once so that every road finds the field structures cached;
// End gets the first number the device answers 93 for.
std::vector<TCell> DeviceCells(TFiscalPrinter& P, int32_t& End) {
  std::vector<TCell> cells;
  for (End = 1;; ++End) {
    P.TableNumber = End;
    if (P.GetTableStruct() != 0) break;
    const int32_t rows = P.RowNumber, fields = P.FieldNumber;
    for (int32_t f = 1; f <= fields; ++f) {
      for (int32_t r = 1; r <= rows; ++r) {
        cells.push_back({End, r, f});
        P.TableNumber = End;
        P.RowNumber = r;
        P.FieldNumber = f;
        P.ReadTable();
      }
    }
  }
  return cells;
}

// The cells, and the commands the device got a pass: a loop and its
// operation must send the same.
void Report(benchmark::State& State, TDevice& Device, size_t Cells) {
  const double passes =
      static_cast<double>(std::max<benchmark::IterationCount>(1, State.iterations()));
  State.counters["cells"] = static_cast<double>(Cells);
  State.counters["commands"] = static_cast<double>(Device.Emu.Device().Received().size()) / passes;
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * Cells));
}
void ExportTables(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  int32_t end = 0;
  const size_t cells = DeviceCells(d.Engine(), end).size();
  d.Engine().FileName = std::string(std::getenv("VELKOR_ROOT")) + "/tables.csv";
  d.Emu.Device().ClearReceived();
  for (auto _ : State) {
    if (d.Engine().ExportTables() != 0) {
      State.SkipWithError(d.Engine().ResultCodeDescription.c_str());
      break;
    }
  }
  Report(State, d, cells);
}

// The export's commands without its model and file.
void EngineLoop(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  TFiscalPrinter& p = d.Engine();
  int32_t end = 0;
  const std::vector<TCell> cells = DeviceCells(p, end);
  d.Emu.Device().ClearReceived();
  for (auto _ : State) {
    for (int32_t n = 1; n <= end; ++n) {  // the last one answered 93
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
  Report(State, d, cells.size());
}

void ReadSelected(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  int32_t end = 0;
  const size_t cells = DeviceCells(d.Engine(), end).size();
  TTableManager manager(d.Writer());
  if (!manager.ReadTableDefs()) {
    State.SkipWithError("the table list was not read");
    return;
  }
  d.Emu.Device().ClearReceived();
  for (auto _ : State) {
    if (!manager.ReadSelected()) {
      State.SkipWithError("ReadSelected ended early");
      break;
    }
  }
  Report(State, d, cells);
}

// ReadSelected's commands through the same interface: the two status reads
// of the header, then one read a cell.
void WriterLoop(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  int32_t end = 0;
  const std::vector<TCell> cells = DeviceCells(d.Engine(), end);
  ComPtr<ITableWriter> w = d.Writer();
  int32_t r = 0;
  d.Emu.Device().ClearReceived();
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
  Report(State, d, cells.size());
}

BENCHMARK(EngineLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExportTables)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WriterLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSelected)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The progress window needs an application, on no display.
  return RunOffscreenBenchmarks(argc, argv);
}
