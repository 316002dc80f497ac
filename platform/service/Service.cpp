/*
 * Installs, queries, starts and stops services whose settings live as values under a registry key.
 * Nothing is cached: every query reads the key again, and the SystemdUnit value decides whether
 * systemctl or the pid file's lock gives the state. Start and Stop first check the current state,
 * then send the request, then poll QueryState until the wanted state shows or the time runs out. A
 * service that is not installed counts as stopped, and a refused request is raised as EOSError,
 * while a wait that runs out only returns false.
 */
#include "platform/service/Service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

namespace velkor::service {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 100;
// systemctl answers at once; the bound only guards against a hung manager.
constexpr int kSystemctlMs = 10000;

// Raises only when systemctl could not be started. A run that timed out gives ExitCode -1, which
// callers that test for 0 treat as a failure.
std::string Systemctl(const std::string& Verb, const std::string& Unit, int& ExitCode) {
  process::TRunOptions options;
  options.TimeoutMs = kSystemctlMs;
  process::TRunResult r = process::Run({"systemctl", Verb, Unit}, options);
  ExitCode = r.Started && !r.TimedOut ? r.ExitCode : -1;
  if (!r.Started) throw EOSError(ENOENT, "systemctl: " + r.Error);
  return r.Output;
}

// The exit code is ignored on purpose: is-active also exits with a failure code for units that are
// merely not active, so the printed word decides.
int32_t SystemdState(const std::string& Unit) {
  int code = 0;
  std::string out;
  try {
    out = Systemctl("is-active", Unit, code);
  } catch (const EOSError&) {
    return kStopped;
  }
  // Only the first line counts; without a newline, find gives npos and the whole output is taken.
  const std::string state = out.substr(0, out.find('\n'));
  if (state == "active" || state == "reloading") return kRunning;
  if (state == "activating") return kStartPending;
  if (state == "deactivating") return kStopPending;
  return kStopped;
}

// A process that has ended (or is only a zombie nobody reaped).
bool ProcessGone(pid_t Pid) {
  // Signal 0 delivers nothing and only tests for the process. EPERM would mean that it exists
  // under another user, so ESRCH alone counts as gone.
  if (kill(Pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The command name in parentheses may itself contain ")", so the last one is searched for. In
  // "12 (a) b) Z 1" the state letter Z stands two characters after it.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Waits until the state is Wanted; false when the time runs out first, or
// when Gone says the attempt is over.
template <typename F>
bool WaitFor(const std::string& Name, int32_t Wanted, int TimeoutMs, F Gone) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    if (QueryState(Name) == Wanted) return true;
    // The state is read once more before giving up, since it may have reached Wanted between the
    // first query and this check.
    if (Gone() || Clock::now() >= deadline) return QueryState(Name) == Wanted;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

}  // namespace

std::string ServiceKey(const std::string& Name) {
  return "\\SYSTEM\\CurrentControlSet\\Services\\" + Name;
}

std::string EventLogKey(const std::string& Name) {
  return "\\SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\" + Name;
}

std::string ReadServiceValue(const std::string& Name, const std::string& Value) {
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(ServiceKey(Name))) return {};
    // Values of other types read as empty, for example the integer Start.
    if (reg.GetDataType(Value) != rdString && reg.GetDataType(Value) != rdExpandString) return {};
    return reg.ReadString(Value);
  } catch (const std::exception&) {
    return {};
  }
}

void Install(const std::string& Name, const TServiceConfig& Config) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (!reg.OpenKey(ServiceKey(Name), true))
    throw ERegistryException("Cannot create " + ServiceKey(Name));
  // An empty text deletes the value, so installing again without a SystemdUnit takes the service
  // back to its pid file. Values and subkeys not named here, such as FirewallRules, stay.
  auto put = [&reg](const char* Value, const std::string& Text) {
    if (Text.empty())
      reg.DeleteValue(Value);
    else
      reg.WriteString(Value, Text);
  };
  put("ImagePath", Config.ImagePath);
  put("DisplayName", Config.DisplayName);
  put("Description", Config.Description);
  reg.WriteInteger("Start", Config.Start);
  put("PidFile", Config.PidFile);
  put("SystemdUnit", Config.SystemdUnit);
}

bool Uninstall(const std::string& Name) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  return reg.DeleteKey(ServiceKey(Name));
}

bool Installed(const std::string& Name) {
  // An empty name would otherwise look for ImagePath in the Services key itself.
  return !Name.empty() && !ReadServiceValue(Name, "ImagePath").empty();
}

int32_t PidFileState(const std::string& PidFile, pid_t* Pid) {
  if (Pid) *Pid = 0;
  if (PidFile.empty()) return kStopped;
  const int fd = open(PidFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return kStopped;
  int32_t state = kStopped;
  long pid = 0;
  // A shared lock is refused only while someone holds the exclusive one, so two callers probing at
  // once do not disturb each other. It is dropped at once, and a failure other than EWOULDBLOCK
  // leaves the state at kStopped.
  if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
  } else if (errno == EWOULDBLOCK) {
    char buf[32] = {};
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    // One byte of the zeroed buffer is never read into, so the text stays terminated. "4711\n"
    // gives 4711 and kRunning; an empty file gives 0 and kStartPending.
    pid = n > 0 ? std::strtol(buf, nullptr, 10) : 0;
    // A number too large for pid_t would be cut by the cast below and name some other process.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) pid = 0;
    state = pid > 0 ? kRunning : kStartPending;
  }
  close(fd);
  // Anyone who may read the pid file may lock it, also one a killed service
  // left: the instance lock, which only the service's user may open, says
  // whether a service holds it; others see whether the pid still lives.
  if (state != kStopped) {
    const int instance = open((PidFile + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Stays true when the lock file cannot be opened and no pid is known, so a service still
    // starting is reported as pending.
    bool held = true;
    if (instance >= 0) {
      held = flock(instance, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      close(instance);
    } else if (errno == ENOENT) {
      held = false;
    } else if (pid > 0) {
      // EPERM proves that the process exists, only under another user.
      held = kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    }
    if (!held) state = kStopped;
  }
  if (Pid && state == kRunning) *Pid = static_cast<pid_t>(pid);
  return state;
}

int32_t QueryState(const std::string& Name) {
  if (!Installed(Name)) return kStopped;
  const std::string unit = ReadServiceValue(Name, "SystemdUnit");
  if (!unit.empty()) return SystemdState(unit);
  return PidFileState(ReadServiceValue(Name, "PidFile"));
}

bool Start(const std::string& Name, int TimeoutMs) {
  if (!Installed(Name)) return false;
  // Pending states refuse too, so a service still starting or stopping is not started a second
  // time.
  if (QueryState(Name) != kStopped)
    throw EOSError(EALREADY, "An instance of the service is already running");
  const std::string unit = ReadServiceValue(Name, "SystemdUnit");
  bool ok = false;
  if (!unit.empty()) {
    int code = 0;
    const std::string out = Systemctl("start", unit, code);
    if (code != 0) throw EOSError(EIO, "systemctl start " + unit + ": " + out);
    ok = WaitFor(Name, kRunning, TimeoutMs, [] { return false; });
  } else {
    std::string error;
    const pid_t pid = process::StartDetached({ReadServiceValue(Name, "ImagePath")}, &error);
    if (pid < 0) throw EOSError(ENOEXEC, error);
    // The wait ends early once the started process is gone, instead of using up TimeoutMs.
    ok = WaitFor(Name, kRunning, TimeoutMs, [pid] { return ProcessGone(pid); });
  }
  // Done after the wait whatever its result: 2 marks the service automatic even when ok is false.
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    if (reg.OpenKey(ServiceKey(Name), false)) reg.WriteInteger("Start", 2);
  } catch (const std::exception&) {
    // A caller who may not write the key still starts the service.
  }
  return ok;
}

bool Stop(const std::string& Name, int TimeoutMs) {
  if (!Installed(Name)) return false;
  const std::string unit = ReadServiceValue(Name, "SystemdUnit");
  if (!unit.empty()) {
    if (QueryState(Name) == kStopped) throw EOSError(ESRCH, "The service has not been started");
    int code = 0;
    const std::string out = Systemctl("stop", unit, code);
    if (code != 0) throw EOSError(EIO, "systemctl stop " + unit + ": " + out);
    return WaitFor(Name, kStopped, TimeoutMs, [] { return false; });
  }
  // Unlike the systemd branch, which stops a unit in any state but kStopped, this one needs
  // kRunning, because a pending start has no pid to signal.
  pid_t pid = 0;
  // Only a pid whose file is locked is ours: a stale file may name a pid
  // that some other process has since been given.
  if (PidFileState(ReadServiceValue(Name, "PidFile"), &pid) != kRunning)
    throw EOSError(ESRCH, "The service has not been started");
  if (kill(pid, SIGTERM) != 0) throw EOSError(errno, std::strerror(errno));
  return WaitFor(Name, kStopped, TimeoutMs, [] { return false; });
}

}  // namespace velkor::service
