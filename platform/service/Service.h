#pragma once
// Service control for the system's own daemons, as the system uses the
// Windows service manager: a service is installed when the key
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name> holds its
// ImagePath. With the key's SystemdUnit set, state, start and stop go to
// systemd (systemctl); otherwise the service runs detached and its state is
// the flock of its pid file (the key's PidFile), which the running daemon
// holds, empty while it starts and with its pid once it runs; a clean end
// removes it.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/sync/Mutex.h"  // EOSError

namespace velkor::service {

// The states the service manager reports.
inline constexpr int32_t kStopped = 1;
inline constexpr int32_t kStartPending = 2;
inline constexpr int32_t kStopPending = 3;
inline constexpr int32_t kRunning = 4;

// How long Start and Stop wait for the state they asked for.
inline constexpr int kControlWaitMs = 30000;

// "\SYSTEM\CurrentControlSet\Services\" + Name, in HKEY_LOCAL_MACHINE.
std::string ServiceKey(const std::string& Name);
// The event-log source key of a service.
std::string EventLogKey(const std::string& Name);

// What installing a service writes into its key.
struct TServiceConfig {
  std::string ImagePath;  // the program, started without arguments
  std::string DisplayName;
  std::string Description;
  int32_t Start = 2;        // 2 automatic, 3 on demand, 4 disabled
  std::string PidFile;      // the file the running daemon holds (no unit)
  std::string SystemdUnit;  // e.g. "velhost.service": systemd runs it
};

// Writes the service's key (values not given are removed); raises
// ERegistryException when it cannot.
void Install(const std::string& Name, const TServiceConfig& Config);
// Removes the service's key with everything under it; false when there was
// none.
bool Uninstall(const std::string& Name);

// A value of the service's key; empty when the key or the value is missing
// or cannot be read.
std::string ReadServiceValue(const std::string& Name, const std::string& Value);

// The key exists and names an ImagePath.
bool Installed(const std::string& Name);

// One of the states above; kStopped when the service is not installed or its
// state cannot be read.
int32_t QueryState(const std::string& Name);

// Starts the service and waits at most TimeoutMs for it to run; true when it
// runs. False when it is not installed or does not come up in time. Raises
// EOSError when it already runs or cannot be started at all.
bool Start(const std::string& Name, int TimeoutMs = kControlWaitMs);
// Stops the service and waits at most TimeoutMs for it to end; true when it
// is stopped. False when it is not installed or still runs in time. Raises
// EOSError when it does not run or the stop cannot be sent.
bool Stop(const std::string& Name, int TimeoutMs = kControlWaitMs);

// The pid file's state: kStopped (no file, or nobody holds its lock),
// kStartPending (held, no pid yet) or kRunning (held, with its pid in Pid).
int32_t PidFileState(const std::string& PidFile, pid_t* Pid = nullptr);

}  // namespace velkor::service
