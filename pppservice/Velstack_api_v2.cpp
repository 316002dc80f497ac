/*
 * Locates, checks and binds the Velstack shared library and hands out its entry points.
 * LoadVelstackApi takes the path, lets CheckVelstackLibrary veto it, opens the file and resolves
 * the symbols into a local table, which becomes the process-wide one only when it is complete.
 * After a success later calls return at once, and the module stays open so that the pointers
 * remain valid.
 */
#include "pppservice/Velstack_api_v2.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "foundation/LogFile.h"
#include "link/PPPServiceSettings.h"
#include "platform/paths/Paths.h"
#include "platform/service/Service.h"

namespace {

TVelstackApi gApi;
std::atomic<bool> gLoaded{false};

bool OwnerTrusted(const struct stat& St) {
  return St.st_uid == 0 || St.st_uid == geteuid();
}

}  // namespace

std::string GetVelstackLibraryPath() {
  std::string path = velkor::service::ReadServiceValue(kPPPServiceName, "Library");
  if (path.empty()) path = velkor::paths::Join(velkor::paths::ProgramPath(), "libvelstack.so");
  return path;
}

std::string CheckVelstackLibrary(const std::string& Path) {
  if (Path.empty() || Path[0] != '/') return "not an absolute path";
  struct stat st {};
  // lstat does not follow a link in the last place, so a symbolic link is refused below as not a
  // regular file.
  if (lstat(Path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (!OwnerTrusted(st)) return "owned by another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by other users";
  // "/opt/v/lib.so" gives "/opt/v"; "/lib.so" gives an empty string, which the next check reads as
  // "/".
  const std::string folder = Path.substr(0, Path.rfind('/'));
  struct stat dir {};
  // The folder is held to the same rules because write access to it is enough to replace the file.
  if (stat(folder.empty() ? "/" : folder.c_str(), &dir) != 0) return std::strerror(errno);
  if (!OwnerTrusted(dir)) return "its folder is owned by another user";
  if (dir.st_mode & (S_IWGRP | S_IWOTH)) return "its folder is writable by other users";
  return {};
}

bool LoadVelstackApi() {
  if (gLoaded) return true;
  TLogFile* log = Logger();
  const std::string path = GetVelstackLibraryPath();
  log->Debug("Loading " + path);
  log->Debug(path + (access(path.c_str(), F_OK) == 0 ? " file exists" : " file not exists"));
  const std::string refusal = CheckVelstackLibrary(path);
  void* module = nullptr;
  std::string error = refusal;
  if (refusal.empty()) {
    // RTLD_NOW makes an unresolved function fail here, with a message, and not in the middle of a
    // run.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) error = dlerror();
  }
  if (!module) {
    log->Error("LoadLibrary error: " + path);
    log->Error("LoadLibrary error: " + error);
    return false;
  }
  log->Debug("Velstack.dll loaded");
  void* addresses[4] = {};
  const char* const names[4] = {"Velstack_api_init", "Velstack_api_deinit", "Velstack_api_run",
                                "Velstack_api_stop"};
  for (int i = 0; i < 4; ++i) {
    addresses[i] = dlsym(module, names[i]);
    if (!addresses[i]) {
      log->Error(std::string("LoadLibrary error: ") + names[i]);
      return false;
    }
  }
  TVelstackApi api;
  api.Init = reinterpret_cast<TVelstackInit>(addresses[0]);
  api.Deinit = reinterpret_cast<TVelstackDeinit>(addresses[1]);
  api.Run = reinterpret_cast<TVelstackRun>(addresses[2]);
  api.Stop = reinterpret_cast<TVelstackStop>(addresses[3]);
  gApi = api;
  // Raised last, so whoever sees it true finds the table filled.
  gLoaded = true;
  log->Debug("Velstack.dll loaded");
  return true;
}

const TVelstackApi& VelstackApi() {
  return gApi;
}
