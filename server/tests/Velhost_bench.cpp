// One command's round trip through velhost (a child process, over TCP on
// loopback) with 1 and with 50 clients on one port, beside the same command
// sent straight to an emulator by the local driver; and FileVersion, which
// reaches no device: the remote calls' own cost.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "emulator/Emulator.h"
#include "link/LocalDriver.h"
#include "platform/com/LateBound.h"
#include "platform/com/RemoteClient.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/serial/SerialPortMap.h"
#include "server/Velhost.h"
#include "platform/testing/TestPaths.h"

// Times the same device command by two routes, plus a bare remote call, using Google Benchmark.
// main makes a private VELKOR_ROOT, maps COM 3 to an emulator and spawns velhost, which inherits
// that root through the environment. The two remote benchmarks connect through Reach(), while the
// local one brings its own emulator on COM 4 and stays out of velhost's way. Afterwards velhost is
// stopped and reaped before the root is removed.
extern char** environ;

namespace {

constexpr int kPort = 2411;
const std::string kStatus = "111E000000";  // the full status with the administrator's password

// Earlier mappings of the number go: a stale one names another pty.
using linktest::MapCom;

// velhost may still be starting when the first benchmark connects, so a refused attempt is
// repeated: 500 tries with 20 ms between them give it at least 10 s.
ComPtr<IDispatch> Reach() {
  velkor::com::TRemoteConnectOptions o;
  o.Host = "127.0.0.1";
  o.Port = kPort;
  for (int i = 0; i < 500; ++i) {
    ComPtr<IDispatch> object;
    if (velkor::com::RemoteCreateInstance(o, CLSID_Velhost, object.ReleaseAndGetAddressOf()) ==
        S_OK)
      return object;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("velhost does not answer");
}

void Straight(benchmark::State& state) {
  velkor::emu::Emulator emu(2);
  MapCom(4, emu.StartPty());
  TConnectionParams params;
  params.ComNumber = 4;
  params.BaudRate = 6;
  params.Timeout = 500;
  params.ProtocolType = 1;
  TLocalDriver driver(params);
  driver.OpenPort();
  const std::string command = "\x11\x1E\x00\x00\x00";
  for (auto _ : state) {
    // A new record for each iteration keeps an earlier answer from being taken for this one.
    TCommandRec rec;
    rec.Code = 0x11;
    rec.Command = std::string(command.data(), 5);
    rec.Timeout = 1000;
    driver.Send(rec);
    benchmark::DoNotOptimize(rec.Answer);
  }
  state.SetItemsProcessed(state.iterations());
}

void ThroughVelhost(benchmark::State& state) {
  velkor::com::TLateBound o(Reach());
  // Each benchmark thread runs this whole function, so 50 threads hold 50 separate connections.
  // Connecting and opening the port come before the loop and are not timed.
  o.Call("Connect",
         {OleVariant(static_cast<int32_t>(getpid())), OleVariant("bench"), OleVariant("PC")});
  o.Set("ProtocolType", OleVariant(1));
  if (o.Call("OpenPort", {OleVariant(3), OleVariant(6), OleVariant(500)}).AsInteger() != 0)
    state.SkipWithError("OpenPort failed");
  for (auto _ : state) {
    int32_t code = -1;
    std::string answer =
        o.Call("SendData", {OleVariant(3000), OleVariant(kStatus), OleVariant::ByRef(VT_I4, &code)})
            .AsString();
    if (code != 0) state.SkipWithError("SendData failed");
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
}

void FileVersion(benchmark::State& state) {
  velkor::com::TLateBound o(Reach());
  for (auto _ : state) benchmark::DoNotOptimize(o.Get("FileVersion"));
  state.SetItemsProcessed(state.iterations());
}

// Wall time is used because the calling thread mostly waits for another process or the emulator,
// which its own CPU time would not show.
BENCHMARK(Straight)->UseRealTime();
BENCHMARK(ThroughVelhost)->Threads(1)->Threads(50)->UseRealTime();
BENCHMARK(FileVersion)->Threads(1)->Threads(50)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp replaces the six X characters in place, so root holds the real directory name
  // afterwards.
  std::string root = (std::filesystem::temp_directory_path() / "velkor-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) return 1;
  ::setenv("VELKOR_ROOT", root.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int status = 1;
  {
    // The block ends the emulator's life before the directory is removed.
    velkor::emu::Emulator emu(2);
    MapCom(3, emu.StartPty());
    // Named strings, because args points into their buffers.
    std::string program = VELKOR_VELHOST, port = "-t" + std::to_string(kPort);
    char* args[] = {program.data(), port.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) == 0) {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      kill(pid, SIGTERM);
      // Waits for velhost to be gone, so that it no longer uses the directory about to be removed.
      waitpid(pid, nullptr, 0);
      status = 0;
    }
  }
  std::error_code ec;
  // The error_code overload does not throw on a file system error, so a failed removal does not
  // change the exit status.
  std::filesystem::remove_all(root, ec);
  return status;
}
