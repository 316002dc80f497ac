// The remote-dispatch protocol's own cost: a property read of a small object
// through the server, by one client and by 50 at once, over loopback TCP and
// the local endpoint; beside it the same read in the process.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/com/LateBound.h"
#include "platform/com/RemoteClient.h"
#include "platform/com/RemoteServer.h"
#include "platform/com/tests/RemoteEchoObject.h"

using namespace velkor::com;

namespace {

const CLSID kClsid = MakeGUID("{60383B93-C2C1-40B3-98CC-FE2E188FC544}");

// The class is registered before Start, so it is in place when the first client connects. Stop
// comes before unlink, and unlink before rmdir, because rmdir removes just an empty folder.
struct TBenchServer {
  TBenchServer() {
    char dir[] = "/tmp/velkor-remote-bench-XXXXXX";
    Folder = mkdtemp(dir);
    TRemoteServerOptions o;
    o.ListenAddresses = {"127.0.0.1"};
    // With any port asked for, clients must learn the real one from BoundTCPPort.
    o.TCPPort = TRemoteServerOptions::TCPPortAny;
    o.LocalEndpoint = Folder + "/bench.sock";
    Server = std::make_unique<TRemoteServer>(o);
    Server->RegisterClass(kClsid, [](const TRemotePeer&, ComPtr<IDispatch>* object) {
      *object = ComPtr<IDispatch>(new testing::TEchoObject());
      return S_OK;
    });
    Server->Start();
  }
  ~TBenchServer() {
    Server->Stop();
    unlink((Folder + "/bench.sock").c_str());
    rmdir(Folder.c_str());
  }
  std::string Folder;
  std::unique_ptr<TRemoteServer> Server;
};

// The static is built on the first call, once even when 50 threads arrive together, so both
// transports measure one server.
TBenchServer& Shared() {
  static TBenchServer server;
  return server;
}

ComPtr<IDispatch> Connect(bool local) {
  TRemoteConnectOptions o;
  if (local) {
    o.LocalEndpoint = Shared().Server->Options().LocalEndpoint;
  } else {
    o.Host = "127.0.0.1";
    o.Port = Shared().Server->BoundTCPPort();
  }
  ComPtr<IDispatch> d;
  RemoteCreateInstance(o, kClsid, d.ReleaseAndGetAddressOf());
  return d;
}

// Connecting happens before the timed loop, so the figures hold reads alone. Every benchmark
// thread makes its own Connect call, which gives 50 clients under Threads(50).
void ReadFileVersion(benchmark::State& state, const ComPtr<IDispatch>& d) {
  if (!d) {
    state.SkipWithError("no connection");
    return;
  }
  TLateBound o(d);
  for (auto _ : state) benchmark::DoNotOptimize(o.Get("FileVersion"));
  state.SetItemsProcessed(state.iterations());
}

void BM_FileVersionTcp(benchmark::State& state) {
  ReadFileVersion(state, Connect(false));
}
// Wall time is what counts here: the CPU time of a client thread would leave out its wait for the
// server's answer.
BENCHMARK(BM_FileVersionTcp)->Threads(1)->Threads(50)->UseRealTime();

void BM_FileVersionLocalEndpoint(benchmark::State& state) {
  ReadFileVersion(state, Connect(true));
}
BENCHMARK(BM_FileVersionLocalEndpoint)->Threads(1)->Threads(50)->UseRealTime();

// The baseline uses the same loop and object type, so the difference is the cost of the remote
// path.
void BM_FileVersionInProcess(benchmark::State& state) {
  ReadFileVersion(state, ComPtr<IDispatch>(new testing::TEchoObject()));
}
BENCHMARK(BM_FileVersionInProcess);

}  // namespace

BENCHMARK_MAIN();
