// Receipt commands a second through the engine against the emulator, with
// the event export on (Cash Control 1.31 over TCP to a loopback sink that
// reads and drops) and off, in one run; and off with the device commands the
// export's protocol sends itself (a status read at the document start, the
// subtotal before the close), the floor of what the export can cost.

#include <benchmark/benchmark.h>

#include "emulator/Emulator.h"
#include "emulator/EmulatorFN.h"
#include "engine/FiscalPrinter.h"
#include "foundation/BinUtils.h"
#include "link/tests/BareLine.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"
#include "services/CashControl.h"
#include "services/tests/CashPeer.h"

namespace {

// Earlier mappings of the number go: a stale one names another pty.
using linktest::MapCom;

void Receipts(benchmark::State& state, bool exported, bool itsExchanges = false) {
  SetCashControlFactory(&CreateCashControl);
  velkor::emu::Emulator emu(2);
  emu.Device().WithState(
      [](velkor::emu::DeviceState& s) { s.fn.lifeState = velkor::emu::kFNReady; });
  MapCom(40, emu.StartPty());
  cashpeer::TcpPeer sink;
  sink.Start();
  TFiscalPrinter printer;
  printer.Set_ComNumber(40);
  printer.Set_ProtocolType(1);
  printer.Set_Timeout(500);
  printer.Set_LogOn(false);
  if (printer.Connect() != 0) {
    state.SkipWithError(printer.ResultCodeDescription.c_str());
    return;
  }
  printer.INN = "7701234560";
  printer.KKTRegistrationNumber = "0000000001036455";
  printer.TaxType = 1;
  printer.WorkMode = 0;
  if (printer.FNBuildRegistrationReport() != 0 || printer.OpenSession() != 0) {
    state.SkipWithError(printer.ResultCodeDescription.c_str());
    return;
  }
  printer.WaitForPrinting();
  printer.Set_CashControlEnabled(exported);
  printer.Set_CashControlPort(std::to_string(sink.Port()));
  printer.CashControlOpen();
  int64_t commands = 0;
  for (auto _ : state) {
    printer.StringForPrinting = "Товар";
    printer.Price = 10.5;
    printer.Quantity = 2;
    printer.Department = 1;
    printer.Tax1 = 0;
    if (itsExchanges) printer.GetECRStatus();
    if (printer.Sale() != 0) {
      state.SkipWithError(printer.ResultCodeDescription.c_str());
      return;
    }
    printer.StringForPrinting = "";
    if (itsExchanges) printer.CheckSubTotal();
    printer.Summ1 = DoubleToCurrency(25);
    printer.CloseCheck();
    printer.WaitForPrinting();
    commands += 2;
  }
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}

void ExportOff(benchmark::State& state) {
  Receipts(state, false);
}
void ExportOn(benchmark::State& state) {
  Receipts(state, true);
}
void ExportOffWithItsExchanges(benchmark::State& state) {
  Receipts(state, false, true);
}

BENCHMARK(ExportOff)->UseRealTime();
BENCHMARK(ExportOn)->UseRealTime();
BENCHMARK(ExportOffWithItsExchanges)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return linkbench::RunBenchmarks(argc, argv);
}
