// A firmware file of 491,520 bytes onto the emulated SD card over a pty in
// protocol 2: the service page's upload (a block a call through the
// automation interface, its progress bar, label and event processing after
// each block) beside the driver's own LoadFileOnSDCard of the same file
// through the same interface. The log is off in both.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <cstdlib>
#include <fstream>
#include <string>

#include "automation/oleMain.h"
#include "emulator/Emulator.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/ui/Forms.h"
#include "settings/ui/ParamPage.h"
#include "settings/ui/fmuLoadFileOnSDCard.h"
#include "settings/ui/tests/OffscreenBench.h"

namespace {

constexpr size_t kFileSize = 491520;
constexpr double kBlocks = kFileSize / 128.0;

struct TDevice {
  velkor::emu::Emulator Emu{2};
  ComPtr<TVelkor> Object{new TVelkor};
  ComPtr<IVelkor49> Driver;
  std::string File;

  bool Connect(benchmark::State& State) {
    constexpr int com = 41;
    linktest::MapCom(com, Emu.StartPty());
    Driver = Object.As<IVelkor49>();
    Driver->Set_ComNumber(com);
    Driver->Set_ProtocolType(1);
    Driver->Set_BaudRate(6);
    Driver->Set_Timeout(500);
    Driver->Set_LogOn(VARIANT_FALSE);
    File = std::string(std::getenv("VELKOR_ROOT")) + "/firmware.bin";
    std::string data(kFileSize, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    std::ofstream(File, std::ios::binary) << data;
    int32_t res = 0;
    Driver->Connect(&res);
    if (res == 0) return true;
    State.SkipWithError("no connection to the emulator");
    return false;
  }
  // Every block arrived.
  bool Check(benchmark::State& State) {
    const size_t blocks = Emu.Device().State().firmware.sdCard.size();
    if (blocks == kFileSize / 128) return true;
    State.SkipWithError("the card did not get every block");
    return false;
  }
};

void Report(benchmark::State& State) {
  State.counters["blocks/s"] = benchmark::Counter(kBlocks * static_cast<double>(State.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void PageUpload(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  TParamPages pages(d.Driver.Get());
  auto* page = new TfmLoadFileOnSDCard();
  page->SetOwner(&pages);
  page->show();
  int boxes = 0;
  velkor::ui::SetMessageBoxHook([&](const velkor::ui::TMessageRequest&) {
    ++boxes;
    return velkor::ui::mrOk;
  });
  const QString file = QString::fromStdString(d.File);
  for (auto _ : State) {
    page->WriteFile(file, 1);
    if (boxes > 0) {
      State.SkipWithError(page->lblSuccess->text().toStdString().c_str());
      break;
    }
  }
  velkor::ui::SetMessageBoxHook({});
  if (d.Check(State)) Report(State);
}

void DriverUpload(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  d.Driver->Set_FileType(1);
  d.Driver->Set_FileName(d.File);
  for (auto _ : State) {
    int32_t res = 0;
    d.Driver->LoadFileOnSDCard(&res);
    if (res != 0) {
      State.SkipWithError("LoadFileOnSDCard failed");
      break;
    }
  }
  if (d.Check(State)) Report(State);
}

BENCHMARK(DriverUpload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PageUpload)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The page needs an application, on no display.
  return RunOffscreenBenchmarks(argc, argv);
}
