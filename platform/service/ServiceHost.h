#pragma once
// The daemon's side of service control: it runs in the foreground, holds its
// pid file by flock and a private lock file beside it (one instance at a
// time), takes SIGTERM and SIGINT as the stop control, and runs its start and
// stop handlers on a service thread of its own while the calling thread pumps
// the main-thread queue. The Windows event log is syslog.

#include <functional>
#include <string>

namespace velkor::service {

// Event-log entry kinds.
enum class TEventType { Information, Warning, Error };

// Writes Text to syslog under ident Source, facility daemon.
void ReportEvent(const std::string& Source, TEventType Type, const std::string& Text);

class TServiceHost {
 public:
  // Runs on the service thread; false (or an exception) means the service
  // did not start.
  using TStartHandler = std::function<bool()>;
  using TStopHandler = std::function<void()>;

  // PidFile: the file whose lock marks the running service.
  explicit TServiceHost(std::string PidFile);
  ~TServiceHost();
  TServiceHost(const TServiceHost&) = delete;
  TServiceHost& operator=(const TServiceHost&) = delete;

  // Takes the pid file, starts, waits for the stop control, stops. The exit
  // status: 0 after a stop, 1 when another instance holds the lock
  // (Message says so) or the start failed. Call it before any other thread
  // exists: the stop signals are blocked in every thread it leaves behind.
  int Run(const TStartHandler& OnStart, const TStopHandler& OnStop, std::string* Message);

 private:
  std::string FPidFile;
  int FFd = -1;      // the pid file, locked while the service lives
  int FLockFd = -1;  // PidFile + ".lock": the instance lock
};

}  // namespace velkor::service
