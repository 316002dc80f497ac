// The search page over silent serial ports, one and eight in the same run:
// each port is searched on its own worker with its own driver object, so
// eight cost about what one does. Every rate of the list is tried on every
// port (a silent port is never found), through the registered driver.

#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <string>
#include <vector>

#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestPaths.h"
#include "platform/ui/testing/UiTesting.h"
#include "settings/ui/tests/OffscreenBench.h"
#include "wizard/fmuSearchDevice.h"

namespace {

// Ptys nobody answers on, mapped to COM1 and on.
class TSilentPorts {
 public:
  explicit TSilentPorts(int Count) {
    linktest::ClearComMap();
    for (int i = 0; i < Count; ++i) {
      int master = -1;
      int slave = -1;
      char name[256] = {};
      if (openpty(&master, &slave, name, nullptr, nullptr) != 0) continue;
      FFds.push_back(master);
      FFds.push_back(slave);
      linktest::MapCom(i + 1, name);
    }
  }
  ~TSilentPorts() {
    for (int fd : FFds) close(fd);
    linktest::ClearComMap();
  }

 private:
  std::vector<int> FFds;
};

void SilentPorts(benchmark::State& State) {
  if (!velkor::ui::testing::RegisterLibrary(VELKOR_LIBRARY)) {
    State.SkipWithError("the driver did not register");
    return;
  }
  TSilentPorts ports(static_cast<int>(State.range(0)));
  TfmSearchDevice page;
  for (auto _ : State) {
    page.Start();
    page.UpdateView();
    // The page's own timer tells when every search has ended.
    if (!QTest::qWaitFor([&] { return page.lblStatus->text() == "Поиск завершен"; }, 300000)) {
      State.SkipWithError("the search did not end");
      break;
    }
  }
}

BENCHMARK(SilentPorts)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  return RunOffscreenBenchmarks(argc, argv);
}
