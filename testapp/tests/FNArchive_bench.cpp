// The FN archive of 500 documents exported from the emulated FN over a pty
// in protocol 2, through the registered driver as Velprobe reaches it: the
// archive page's export (its save dialog, checks, progress bar, percent and
// event processing after each document) beside a bare loop of the same
// driver calls on the same driver object (FNGetStatus, ResetECR,
// FNBeginReadArchive, FNReadArchiveItem for each document, FNSaveArchive).
// The log is off in both.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "emulator/Emulator.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFNArchive.h"
#include "foundation/FileUtils.h"
#include "platform/testing/TestPaths.h"
#include "platform/ui/Forms.h"
#include "settings/ui/tests/OffscreenBench.h"
#include "testapp/fmuFNArchive.h"
#include "testapp/tests/VelprobeBench.h"
#include "testapp/untDriver.h"

namespace {

constexpr int kDocuments = 500;
constexpr int kCom = 43;

struct TDevice {
  velkor::emu::Emulator Emu{2};
  std::string File;

  bool Connect(benchmark::State& State) {
    if (!velprobebench::RegisterDriver(State)) return false;
    // A registration and ten sessions of 48 receipts: 501 documents.
    Emu.Device().WithState([](velkor::emu::DeviceState& s) {
      velkor::emu::FNArchiveHistory h;
      h.sessions = 10;
      h.receiptsPerSession = 48;
      velkor::emu::FillFNArchive(s, h);
    });
    TDriver& d = velprobebench::OnPty(kCom, Emu.StartPty());
    const std::string root = std::getenv("VELKOR_ROOT");
    File = root + "/archive";
    // The save dialog opens in the working folder: an empty one, so that
    // what it lists is the same wherever the program is started.
    if (chdir(root.c_str()) != 0) {
      State.SkipWithError("no working folder");
      return false;
    }
    return velprobebench::Connected(State, d);
  }
  // The archive file was written.
  bool Check(benchmark::State& State) {
    if (FileExists(File + ".crpt") && !ReadFileData(File + ".crpt").empty()) return true;
    State.SkipWithError("no archive file");
    return false;
  }
  ~TDevice() { untDriver::FreeDriver(); }
};

void Report(benchmark::State& State) {
  velprobebench::ReportRate(State, "documents/s", kDocuments);
}

void PageExport(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  TfmFNArchive page;
  page.show();
  page.seFirstDocumentNumber->setValue(1);
  page.seLastDocumentNumber->setValue(kDocuments);
  velprobebench::TBoxCounter boxes;
  // The save dialog takes the file's name as soon as it shows.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal->objectName() != "SaveDialog") return;
    if (auto* name = modal->findChild<QLineEdit*>("fileNameEdit"))
      name->setText(QString::fromStdString(d.File));
    static_cast<QDialog*>(modal)->accept();
    // Off while the page reads: its event processing meets no timer of ours.
    answer.stop();
  });
  for (auto _ : State) {
    answer.start(0);
    page.btnReadFNArchive->click();
    if (boxes.Count != 1 || page.lblPercent->text() != "100%") {
      State.SkipWithError("the page's export failed");
      break;
    }
    boxes.Count = 0;
  }
  if (d.Check(State)) Report(State);
}

void BareLoop(benchmark::State& State) {
  TDevice d;
  if (!d.Connect(State)) return;
  TDriver& driver = Driver();
  for (auto _ : State) {
    bool ok =
        driver.FNGetStatus() == 0 && driver.ResetECR() == 0 && driver.FNBeginReadArchive() == 0;
    for (int n = 1; ok && n <= kDocuments; ++n) {
      driver.Set_DocumentNumber(n);
      ok = driver.FNReadArchiveItem() == 0;
    }
    driver.Set_FileName(d.File + ".crpt");
    driver.Set_FNArchiveType(0);
    driver.Set_MarkingOnly(VARIANT_FALSE);
    if (!ok || driver.FNSaveArchive() != 0) {
      State.SkipWithError("the driver's export failed");
      return;
    }
  }
  if (d.Check(State)) Report(State);
}

BENCHMARK(BareLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PageExport)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The page needs an application, on no display.
  return RunOffscreenBenchmarks(argc, argv);
}
