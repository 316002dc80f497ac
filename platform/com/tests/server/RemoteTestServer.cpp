// A local server of the test class for the tests of LocalServer32: serves it
// on its local endpoint; started with -Embedding it ends after its last
// client, otherwise on SIGTERM. Its pid lies in the run folder.

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/com/ComObj.h"
#include "platform/com/RemoteClient.h"
#include "platform/com/RemoteServer.h"
#include "platform/com/tests/server/TestObject.h"
#include "platform/paths/Paths.h"

using namespace velkor::com;

namespace {

// Guards gEnd and gClients, which the connection callback, the signal thread and main share.
std::mutex gMutex;
std::condition_variable gDone;
// Predicate of main's wait; as it is set under gMutex, an end that comes before the wait starts is
// still seen.
bool gEnd = false;
int gClients = 0;

void End() {
  std::lock_guard lock(gMutex);
  gEnd = true;
  gDone.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  bool embedding = false;
  for (int i = 1; i < argc; ++i) embedding |= std::strcmp(argv[i], "-Embedding") == 0;
  const std::string name = "velkor-com-remoteserver";
  const std::string pidFile = velkor::paths::Join(velkor::paths::RuntimeDir(), name + ".pid");

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // The mask must be set before any thread starts: new threads inherit it, so SIGTERM and SIGINT
  // stay pending until sigwait takes them instead of killing the process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  TRemoteServerOptions o;
  o.LocalEndpoint = LocalEndpointPath(name);
  o.OnConnection = [embedding](const TRemotePeer&, bool connected) {
    std::lock_guard lock(gMutex);
    gClients += connected ? 1 : -1;
    // With -Embedding, a client count going 1, 2, 1, 0 ends the process at the last step. Before
    // the first client nothing ends it, since the count is tested only on a connection event.
    if (embedding && gClients == 0) {
      gEnd = true;
      gDone.notify_all();
    }
  };
  TRemoteServer server(o);
  server.RegisterClass(CLSID_VelkorTest, [](const TRemotePeer&, ComPtr<IDispatch>* object) {
    // CLSCTX_INPROC_SERVER has the object made inside this process from the class library.
    return CoCreateInstance(CLSID_VelkorTest, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                            object->PutVoid());
  });
  velkor::paths::EnsureDir(velkor::paths::RuntimeDir());
  std::ofstream(pidFile) << getpid() << "\n";
  try {
    server.Start();
  } catch (const std::exception& e) {
    fprintf(stderr, "%s\n", e.what());
    unlink(pidFile.c_str());
    return 1;
  }
  std::thread signals([&set] {
    int sig = 0;
    sigwait(&set, &sig);
    End();
  });
  signals.detach();
  {
    std::unique_lock lock(gMutex);
    gDone.wait(lock, [] { return gEnd; });
  }
  server.Stop();
  unlink(pidFile.c_str());
  return 0;
}
