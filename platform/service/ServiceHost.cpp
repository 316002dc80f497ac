#include "platform/service/ServiceHost.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/paths/Paths.h"

namespace velkor::service {

namespace {

std::mutex gSyslogLock;
std::string gSyslogIdent;  // openlog keeps the pointer

}  // namespace

void ReportEvent(const std::string& Source, TEventType Type, const std::string& Text) {
  std::lock_guard<std::mutex> guard(gSyslogLock);
  if (gSyslogIdent != Source) {
    closelog();
    gSyslogIdent = Source;
    openlog(gSyslogIdent.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
  }
  const int priority = Type == TEventType::Error     ? LOG_ERR
                       : Type == TEventType::Warning ? LOG_WARNING
                                                     : LOG_INFO;
  syslog(priority, "%.*s", static_cast<int>(Text.size()), Text.c_str());
}

TServiceHost::TServiceHost(std::string PidFile) : FPidFile(std::move(PidFile)) {}

TServiceHost::~TServiceHost() {
  if (FFd >= 0) close(FFd);
  if (FLockFd >= 0) close(FLockFd);
}

int TServiceHost::Run(const TStartHandler& OnStart, const TStopHandler& OnStop,
                      std::string* Message) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const size_t slash = FPidFile.rfind('/');
  if (slash != std::string::npos && slash > 0) paths::EnsureDir(FPidFile.substr(0, slash));
  // One instance at a time by a lock on a file only the service's user may
  // open: a lock on the pid file, which anyone may read, could be taken by
  // any user and so keep the service from starting.
  FLockFd = open((FPidFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (FLockFd < 0) {
    if (Message) *Message = FPidFile + ".lock: " + std::strerror(errno);
    return 1;
  }
  fchmod(FLockFd, 0600);
  if (flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
    if (Message)
      *Message = errno == EWOULDBLOCK ? "The service is already running (" + FPidFile + ")"
                                      : FPidFile + ".lock: " + std::strerror(errno);
    return 1;
  }
  // The pid file is made anew and locked before anyone else may open it,
  // then put in place of the old one: a lock somebody holds on an earlier
  // pid file is on a file nobody reads any more.
  const std::string fresh = FPidFile + ".new";
  unlink(fresh.c_str());
  FFd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (FFd < 0 || flock(FFd, LOCK_EX | LOCK_NB) != 0 || fchmod(FFd, 0644) != 0 ||
      rename(fresh.c_str(), FPidFile.c_str()) != 0) {
    if (Message) *Message = FPidFile + ": " + std::strerror(errno);
    unlink(fresh.c_str());
    return 1;
  }

  const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  const bool tookMain = dispatch::TakeMainThread();

  // The service thread: start, then wait for the stop request, then stop.
  std::mutex lock;
  std::condition_variable wake;
  bool stopRequested = false;
  bool started = false;
  bool done = false;
  int doneFd[2] = {-1, -1};
  if (pipe2(doneFd, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (Message) *Message = std::string("pipe: ") + std::strerror(errno);
    if (sigFd >= 0) close(sigFd);
    if (tookMain) dispatch::ClearMainThread();
    return 1;
  }
  std::thread service([&] {
    bool ok = false;
    try {
      ok = OnStart();
    } catch (...) {
      ok = false;
    }
    if (ok) {
      const std::string pid = std::to_string(getpid()) + "\n";
      if (pwrite(FFd, pid.data(), pid.size(), 0) < 0) {
        // The lock alone still keeps a second instance out.
      }
      std::unique_lock<std::mutex> guard(lock);
      started = true;
      wake.wait(guard, [&] { return stopRequested; });
      guard.unlock();
      try {
        OnStop();
      } catch (...) {
      }
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      done = true;
    }
    const char c = 1;
    if (write(doneFd[1], &c, 1) < 0) {
      // The main loop also looks at the flag on every wake.
    }
  });

  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (done) break;
    }
    pollfd fds[3] = {{sigFd, POLLIN, 0}, {dispatch::EventFd(), POLLIN, 0}, {doneFd[0], POLLIN, 0}};
    if (poll(fds, 3, 1000) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      while (read(sigFd, &info, sizeof info) == sizeof info) {
      }
      std::lock_guard<std::mutex> guard(lock);
      stopRequested = true;
      wake.notify_all();
    }
    if (tookMain) dispatch::Pump();
  }
  service.join();
  // A clean end leaves no pid file behind, so no lock on it can be mistaken
  // for a running service.
  unlink(FPidFile.c_str());
  if (tookMain) {
    dispatch::Pump();
    dispatch::ClearMainThread();
  }
  close(doneFd[0]);
  close(doneFd[1]);
  if (sigFd >= 0) close(sigFd);
  return started ? 0 : 1;
}

}  // namespace velkor::service
