// A firmware image of 491,520 bytes onto the emulated SD card over a pty in
// protocol 2, through the registered driver as Velprobe reaches it: the SD
// page's upload (its checks, progress bar, label and event processing after
// each block) beside a bare loop of LoadBlockOnSDCard calls of the same
// blocks through the same driver object. The log is off in both.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <cstdlib>
#include <fstream>
#include <string>

#include "emulator/Emulator.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestPaths.h"
#include "platform/ui/Forms.h"
#include "settings/ServiceData.h"
#include "settings/ui/tests/OffscreenBench.h"
#include "testapp/fmuSDCard.h"
#include "testapp/tests/VelprobeBench.h"
#include "testapp/untDriver.h"

namespace {

constexpr size_t kFileSize = 491520;
constexpr size_t kBlocks = kFileSize / 128;
constexpr int kCom = 42;

struct TDevice {
  velkor::emu::Emulator Emu{2};
  std::string File;
  std::string Data;

  bool Connect(benchmark::State& State) {
    if (!velprobebench::RegisterDriver(State)) return false;
    TDriver& d = velprobebench::OnPty(kCom, Emu.StartPty());
    File = std::string(std::getenv("VELKOR_ROOT")) + "/firmware.bin";
    Data.resize(kFileSize);
    for (size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<char>(i * 7);
    std::ofstream(File, std::ios::binary) << Data;
    return velprobebench::Connected(State, d);
  }
  // Every block arrived.
  bool Check(benchmark::State& State) {
    if (Emu.Device().State().firmware.sdCard.size() >= kBlocks) return true;
    State.SkipWithError("the card did not get every block");
    return false;
  }
  ~TDevice() { untDriver::FreeDriver(); }
};

void Report(benchmark::State& State) {
  velprobebench::ReportRate(State, "blocks/s", static_cast<double>(kBlocks));
}

void PageUpload(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  TfmSDCard page;
  page.show();
  velprobebench::TBoxCounter boxes;
  for (auto _ : State) {
    velkor::ui::RunHandler([&] { page.WriteFileToSDCard(d.File, service::kFirmwareFile); });
    if (boxes.Count > 0 || !page.lblSuccess->isVisible()) {
      State.SkipWithError("the page's upload failed");
      break;
    }
  }
  if (d.Check(State)) Report(State);
}

void BareLoop(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  TDriver& driver = Driver();
  const std::vector<std::string> blocks = service::SDBlocks(d.Data);
  for (auto _ : State) {
    driver.Set_FileType(service::kFirmwareFile);
    int32_t number = 0;
    for (const std::string& block : blocks) {
      driver.Set_BlockNumber(number++);
      driver.Set_BlockData(AnsiToUnicode(block, CP_ACP));
      if (driver.LoadBlockOnSDCard() != 0) {
        State.SkipWithError("LoadBlockOnSDCard failed");
        return;
      }
    }
  }
  if (d.Check(State)) Report(State);
}

BENCHMARK(BareLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PageUpload)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The page needs an application, on no display.
  return RunOffscreenBenchmarks(argc, argv);
}
