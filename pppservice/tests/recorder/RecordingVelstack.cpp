// A Velstack for the service's tests: it records every call, one line each
// ("<call> COM<n> <ms>", the milliseconds of the monotonic clock), in the
// file named by VELSTACK_RECORD, and behaves as VELSTACK_MODE_COM<n> says:
//   block (default)  run blocks until stop, then returns 0
//   initfail         init returns no context
//   zero             run returns 0 at once (the first 20 times, then blocks)
//   err5             run returns 5 at once
//   hang             run never returns, whatever stop says
// Built with VELSTACK_WITHOUT_STOP it lacks the stop entry point.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#define VELSTACK_API extern "C" __attribute__((visibility("default")))

namespace {

struct TContext {
  std::string Com;
  std::string Mode;
  int Runs = 0;
  std::mutex Lock;
  std::condition_variable Wake;
  bool Stop = false;
};

void Record(const std::string& Call, const std::string& Com) {
  const char* file = std::getenv("VELSTACK_RECORD");
  if (!file) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  const std::string line = Call + " " + Com + " " + std::to_string(ms) + "\n";
  const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) {
    // A test that reads the file will see the call missing.
  }
  close(fd);
}

// "COMn" of the configuration's "path" member.
std::string ComOf(const char* Json) {
  const char* p = std::strstr(Json, "\"path\":\"");
  if (!p) return "?";
  p += 8;
  const char* end = std::strchr(p, '"');
  return end ? std::string(p, end) : "?";
}

}  // namespace

VELSTACK_API void* Velstack_api_init(const char* Json) {
  const std::string com = ComOf(Json);
  Record("init", com);
  const char* mode = std::getenv(("VELSTACK_MODE_" + com).c_str());
  auto* context = new TContext;
  context->Com = com;
  context->Mode = mode ? mode : "block";
  if (context->Mode == "initfail") {
    delete context;
    return nullptr;
  }
  return context;
}

VELSTACK_API int32_t Velstack_api_run(void* Context) {
  auto* context = static_cast<TContext*>(Context);
  Record("run", context->Com);
  ++context->Runs;
  if (context->Mode == "err5") return 5;
  if (context->Mode == "zero" && context->Runs <= 20) return 0;
  if (context->Mode == "hang")
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  std::unique_lock<std::mutex> guard(context->Lock);
  context->Wake.wait(guard, [context] { return context->Stop; });
  return 0;
}

#ifndef VELSTACK_WITHOUT_STOP
VELSTACK_API void Velstack_api_stop(void* Context) {
  auto* context = static_cast<TContext*>(Context);
  Record("stop", context->Com);
  std::lock_guard<std::mutex> guard(context->Lock);
  context->Stop = true;
  context->Wake.notify_all();
}
#endif

VELSTACK_API void Velstack_api_deinit(void* Context) {
  auto* context = static_cast<TContext*>(Context);
  Record("deinit", context->Com);
  delete context;
}
