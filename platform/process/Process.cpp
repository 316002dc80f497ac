/*
 * Starts outside programs with fork and execve, either waiting for them with their output captured
 * or leaving them detached. Run makes the pipes and has Spawn start the program, then a single
 * poll loop moves input and output while it watches the exit, the deadline and the cancel.
 * StartDetached forks twice, so the program loses its tie to the caller, and its pid comes back
 * through a pipe. Both starts use a close-on-exec pipe to learn of a failed exec: an errno in it
 * is the failure, plain end of file is taken as success. Argument and environment arrays are built
 * before the fork.
 */
#include "platform/process/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace velkor::process {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor, -1 meaning none. It can't be copied, so no two objects close the same
// number. The forked children leave by _exit, which runs no destructors.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Close(); }
  int Get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  // Forgetting the number makes a second call do nothing. Run relies on this: it closes inWrite
  // once the input is written and again after its loop.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The regular-file test is needed because a folder with search permission also passes access with
// X_OK.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The strings of an argv or envp, kept alive beside their pointer array.
struct TCStrings {
  std::vector<std::string> Items;
  std::vector<char*> Pointers;

  // Call this last: the pointers lead into the strings of Items, so a later change there could
  // leave them dangling. Moving the whole struct keeps them valid, since a moved vector keeps its
  // elements in place.
  void Seal() {
    Pointers.clear();
    for (auto& s : Items) Pointers.push_back(s.data());
    // execve finds the end of the array by this null pointer.
    Pointers.push_back(nullptr);
  }
};

// Takes the caller's variables except those named in Options.Env, then adds the latter. With
// HOME=/root and LANG=C inherited and HOME set to /tmp in the options, the result is LANG=C,
// HOME=/tmp. Leaving the old entry out matters, as a lookup that stops at the first match would
// find it.
TCStrings MakeEnv(const TRunOptions& Options) {
  TCStrings env;
  for (char** e = environ; e && *e; ++e) {
    std::string item = *e;
    std::string name = item.substr(0, item.find('='));
    bool replaced = false;
    for (const auto& [n, v] : Options.Env) replaced = replaced || n == name;
    if (!replaced) env.Items.push_back(std::move(item));
  }
  for (const auto& [n, v] : Options.Env) env.Items.push_back(n + "=" + v);
  env.Seal();
  return env;
}

TCStrings MakeArgv(const std::vector<std::string>& Args) {
  TCStrings argv;
  argv.Items = Args;
  argv.Seal();
  return argv;
}

// The descriptor polls as readable once the process ends. On -1, Run leaves it out of its poll set
// and learns of the end from the output pipe instead.
int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void SetNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// An exit with status 3 gives ExitCode 3 and leaves Signal at 0; a death by SIGTERM gives ExitCode
// -1 and Signal 15.
void StoreStatus(TRunResult& r, int status) {
  if (WIFEXITED(status)) {
    r.ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.ExitCode = -1;
    r.Signal = WTERMSIG(status);
  }
}

// Reads what the pipe holds now; false at its end.
bool Drain(int fd, TRunResult& r, const TRunOptions& Options) {
  // The descriptor must be non-blocking, or the read after the last waiting byte would hang here.
  const size_t limit = Options.MaxOutput;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (Options.KeepTail) {
        r.Output.append(buf, static_cast<size_t>(n));
        // Cutting after each read keeps Output within the limit plus one buffer. With a limit of
        // 8, "aaaaaaaa" followed by "END\n" makes 12 bytes; the first 4 go and "aaaaEND\n" stays.
        if (r.Output.size() > limit) r.Output.erase(0, r.Output.size() - limit);
        continue;
      }
      // With a limit of 8 and "START\n" held, room is 2, and 0 from then on. Reading goes on
      // regardless, so the program never blocks on a full pipe.
      size_t room = limit > r.Output.size() ? limit - r.Output.size() : 0;
      r.Output.append(buf, std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // Empty for now counts as still open; another error is treated like the end.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Ends the program's process group at its time-out or cancel and reaps the
// program.
void KillGroup(pid_t pid, const TRunOptions& Options, int& status) {
  // The pid must not have been reaped yet, or its number could already belong to another process.
  if (Options.KillGraceMs > 0) {
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    const auto end = Clock::now() + std::chrono::milliseconds(Options.KillGraceMs);
    while (Clock::now() < end) {
      // Looked at without reaping: the group id stays the program's own.
      siginfo_t info{};
      // With WNOHANG, waitid also returns 0 when nothing has ended; si_pid, zeroed beforehand,
      // tells the two cases apart.
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // What is left of the group goes now, whatever the program did.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// In the child: Fd becomes descriptor 3 and stays across the exec; Report,
// the pipe that tells a failed exec, leaves 3 first. Async-signal-safe.
bool PassAsThree(int Fd, int& Report) {
  // Otherwise the dup2 onto 3 would close the report pipe. Report is a reference, so the caller
  // goes on with the new number.
  if (Report == 3) {
    const int moved = ::fcntl(Report, F_DUPFD_CLOEXEC, 4);
    if (moved < 0) return false;
    Report = moved;
  }
  // dup2 of 3 onto itself changes nothing and would leave a close-on-exec flag set, so the flag is
  // cleared directly. In the other case the copy made by dup2 starts without it.
  if (Fd == 3) return ::fcntl(3, F_SETFD, 0) == 0;
  return ::dup2(Fd, 3) == 3;
}

// Starts the program as Run wants it: a process group of its own, the
// signals as at a fresh start, In as its standard input, Out as its output
// (and its error when captured), no other descriptor of ours but PassFd.
// After the fork the child makes async-signal-safe calls only. The pid, or
// -1 with Error.
pid_t Spawn(const std::string& Program, TCStrings& Argv, TCStrings& Env, int In, int Out,
            const TRunOptions& Options, std::string& Error) {
  int execPipe[2];
  if (::pipe2(execPipe, O_CLOEXEC) != 0) {
    Error = std::string("pipe: ") + std::strerror(errno);
    return -1;
  }
  TFd execRead(execPipe[0]), execWrite(execPipe[1]);
  const pid_t caller = ::getpid();
  const char* dir = Options.WorkingDir.empty() ? nullptr : Options.WorkingDir.c_str();
  const bool captureStderr = Options.CaptureStderr;
  const bool endWithCaller = Options.EndWithCaller;
  const int passFd = Options.PassFd;
  // No handler of ours runs in the child before it has set them back.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  // Only the parent gets its mask back here; the child stays blocked until its signal actions are
  // the default ones.
  if (pid != 0) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) {
    Error = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // Set before the check: a caller that ended in between is seen as a
    // parent that is no longer the caller.
    if (endWithCaller && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != caller))
      ::_exit(127);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    // An exec resets handlers but keeps ignored signals ignored, so each is set back explicitly.
    // The calls for SIGKILL and SIGSTOP fail, which does no harm.
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int report = execWrite.Get();
    int err = 0;
    // The first step that fails leaves its errno in err and skips the rest, exec included; the
    // report below then sends it.
    if (::dup2(In, 0) < 0 || ::dup2(Out, 1) < 0 || (captureStderr && ::dup2(Out, 2) < 0)) {
      err = errno;
    } else if (dir && ::chdir(dir) != 0) {
      err = errno;
    } else if (passFd >= 0 && !PassAsThree(passFd, report)) {
      err = errno;
    } else {
      // The report pipe on the first number free where it can go, closed by
      // the exec; nothing else passes.
      const int first = passFd >= 0 ? 4 : 3;
      // With report at 9 and no PassFd, the pipe is copied to 3 and everything from 4 up is
      // closed. If the copy fails, report stays 9, and 3 to 8 are closed separately from 10 and
      // up. With PassFd, first is 4, so descriptor 3 survives.
      if (report != first && ::dup3(report, first, O_CLOEXEC) == first) report = first;
      if (report > first)
        ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(report) - 1, 0);
      ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
      ::execve(Program.c_str(), Argv.Pointers.data(), Env.Pointers.data());
      err = errno;
    }
    (void)!::write(report, &err, sizeof err);
    ::_exit(127);
  }
  // Also from this side: a kill of the group right after the start finds it.
  ::setpgid(pid, pid);
  // While this side holds a write end, the read below could never see end of file.
  execWrite.Close();
  int err = 0;
  ssize_t n = 0;
  do {
    n = ::read(execRead.Get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  // The child has failed and is about to exit, so it is reaped here and no zombie stays behind.
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Error = std::strerror(err);
    return -1;
  }
  return pid;
}

}  // namespace

std::string FindProgram(const std::string& Name) {
  if (Name.empty()) return std::string();
  if (Name.find('/') != std::string::npos) return IsExecutableFile(Name) ? Name : std::string();
  const char* path = std::getenv("PATH");
  // The fallback is for an unset PATH only; one set to an empty string gives a single empty entry,
  // the current folder.
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry means the current folder: "/a::/b" tries /a, then ".", then /b.
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + Name;
    if (IsExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::string();
}

TRunResult Run(const std::vector<std::string>& Args, const TRunOptions& Options) {
  TRunResult r;
  if (Args.empty()) {
    r.Error = "no program given";
    return r;
  }
  std::string program = FindProgram(Args[0]);
  if (program.empty()) {
    r.Error = "program not found: " + Args[0];
    return r;
  }
  int outPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    r.Error = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  TFd outRead(outPipe[0]), outWrite(outPipe[1]);
  TFd inRead, inWrite;
  bool feedInput = !Options.Input.empty();
  if (feedInput) {
    int inPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) {
      r.Error = std::string("pipe: ") + std::strerror(errno);
      return r;
    }
    inRead.Reset(inPipe[0]);
    inWrite.Reset(inPipe[1]);
  }

  TFd devNull;
  if (!feedInput) {
    devNull.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (devNull.Get() < 0) {
      r.Error = std::string("/dev/null: ") + std::strerror(errno);
      return r;
    }
  }
  TCStrings argv = MakeArgv(Args);
  TCStrings env = MakeEnv(Options);
  const pid_t pid = Spawn(program, argv, env, feedInput ? inRead.Get() : devNull.Get(),
                          outWrite.Get(), Options, r.Error);
  if (pid < 0) {
    r.Error = Args[0] + ": " + r.Error;
    return r;
  }
  r.Started = true;
  // The program must hold the only write ends left, or its output would never reach end of file
  // here.
  outWrite.Close();
  inRead.Close();
  SetNonBlocking(outRead.Get());
  // Input larger than the pipe would otherwise block this write while the program blocks on output
  // nobody reads.
  if (feedInput) SetNonBlocking(inWrite.Get());

  TFd exitFd(PidfdOpen(pid));
  const bool limited = Options.TimeoutMs >= 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? Options.TimeoutMs : 0);
  const bool cancellable = static_cast<bool>(Options.Cancel);
  // At least 1 ms, so that poll doesn't spin with a zero wait.
  const int cancelPoll = std::max(Options.CancelPollMs, 1);
  size_t written = 0;
  bool outOpen = true, exited = false;
  int status = 0;

  // Either condition ends the loop: a program may close its output and run on, or exit while a
  // child of its own still holds the output open.
  while (outOpen && !exited) {
    if (cancellable && Options.Cancel()) {
      r.Cancelled = true;
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {outRead.Get(), POLLIN, 0};
    // The input and exit entries are optional, so their places vary; -1 marks one that isn't
    // polled this round.
    int inIndex = -1, exitIndex = -1;
    if (inWrite.Get() >= 0) {
      inIndex = static_cast<int>(n);
      fds[n++] = {inWrite.Get(), POLLOUT, 0};
    }
    if (exitFd.Get() >= 0) {
      exitIndex = static_cast<int>(n);
      fds[n++] = {exitFd.Get(), POLLIN, 0};
    }
    int wait = -1;
    if (limited) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        r.TimedOut = true;
        break;
      }
      wait = static_cast<int>(left);
    }
    // With 180 ms left and a cancel poll of 20, the wait is 20. A poll that runs out goes round
    // again, which asks Cancel and checks the deadline.
    if (cancellable) wait = wait < 0 ? cancelPoll : std::min(wait, cancelPoll);
    int ready = ::poll(fds, n, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    if (fds[0].revents) outOpen = Drain(outRead.Get(), r, Options);
    if (inIndex >= 0 && fds[inIndex].revents) {
      ssize_t w =
          ::write(inWrite.Get(), Options.Input.data() + written, Options.Input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      // After a lasting write error the rest of the input counts as written, which closes the pipe
      // and lets the output still be collected.
      if (w < 0 && errno != EAGAIN && errno != EINTR) written = Options.Input.size();
      if (written >= Options.Input.size()) inWrite.Close();
    }
    if (exitIndex >= 0 && fds[exitIndex].revents) exited = true;
  }
  // Closed before any wait, so a program still reading its input sees the end instead of waiting
  // for more.
  inWrite.Close();

  if (r.TimedOut || r.Cancelled) {
    KillGroup(pid, Options, status);
    StoreStatus(r, status);
    return r;
  }
  // The program ended, or closed its output: take what is left and reap it.
  if (exited && outOpen) Drain(outRead.Get(), r, Options);
  for (;;) {
    // With no limit and no cancel this simply blocks. Otherwise it returns 0 while the program
    // runs, and the loop checks both every 2 ms.
    pid_t w = ::waitpid(pid, &status, limited || cancellable ? WNOHANG : 0);
    if (w == pid) break;
    if (w < 0 && errno == EINTR) continue;
    // No status can be had, so ExitCode keeps its initial -1.
    if (w < 0) return r;
    if (cancellable && Options.Cancel()) {
      r.Cancelled = true;
      KillGroup(pid, Options, status);
      break;
    }
    if (limited && Clock::now() >= deadline) {
      r.TimedOut = true;
      KillGroup(pid, Options, status);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  StoreStatus(r, status);
  return r;
}

// Of Options, only Env and WorkingDir have an effect here.
pid_t StartDetached(const std::vector<std::string>& Args, std::string* Error,
                    const TRunOptions& Options) {
  auto fail = [&](const std::string& text) {
    if (Error) *Error = text;
    return static_cast<pid_t>(-1);
  };
  if (Args.empty()) return fail("no program given");
  std::string program = FindProgram(Args[0]);
  if (program.empty()) return fail("program not found: " + Args[0]);

  // Everything the children need is made before fork: after it only
  // async-signal-safe calls are made.
  TCStrings argv = MakeArgv(Args);
  TCStrings env = MakeEnv(Options);
  TFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devNull.Get() < 0) return fail(std::string("/dev/null: ") + std::strerror(errno));
  int pidPipe[2], execPipe[2];
  if (::pipe2(pidPipe, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  TFd pidRead(pidPipe[0]), pidWrite(pidPipe[1]);
  if (::pipe2(execPipe, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  TFd execRead(execPipe[0]), execWrite(execPipe[1]);
  const char* dir = Options.WorkingDir.empty() ? nullptr : Options.WorkingDir.c_str();

  pid_t middle = ::fork();
  if (middle < 0) return fail(std::string("fork: ") + std::strerror(errno));
  if (middle == 0) {
    ::setsid();
    // The middle process exits right after this fork, so the program is orphaned and adopted by
    // the system. It belongs to the new session without leading it.
    pid_t child = ::fork();
    if (child == 0) {
      ::close(pidWrite.Get());
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int s : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGCHLD, SIGQUIT}) ::signal(s, SIG_DFL);
      ::dup2(devNull.Get(), 0);
      ::dup2(devNull.Get(), 1);
      ::dup2(devNull.Get(), 2);
      int err = 0;
      if (dir && ::chdir(dir) != 0) {
        err = errno;
      } else {
        ::execve(program.c_str(), argv.Pointers.data(), env.Pointers.data());
        err = errno;
      }
      (void)!::write(execWrite.Get(), &err, sizeof err);
      ::_exit(127);
    }
    (void)!::write(pidWrite.Get(), &child, sizeof child);
    ::_exit(child < 0 ? 1 : 0);
  }
  // Both write ends must be closed before readAll, which returns only at end of file or on an
  // error.
  pidWrite.Close();
  execWrite.Close();
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  auto readAll = [](int fd) {
    std::string bytes;
    char buf[64];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        bytes.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return bytes;
    }
  };
  std::string pidBytes = readAll(pidRead.Get());
  pid_t pid = -1;
  if (pidBytes.size() == sizeof pid) std::memcpy(&pid, pidBytes.data(), sizeof pid);
  // Covers a pid that never arrived as well as the -1 the middle process sends when its own fork
  // failed.
  if (pid <= 0) return fail("fork failed");
  // The exec pipe closes at a successful exec; a failure leaves its errno.
  std::string errBytes = readAll(execRead.Get());
  if (errBytes.size() == sizeof(int)) {
    int err = 0;
    std::memcpy(&err, errBytes.data(), sizeof err);
    return fail(Args[0] + ": " + std::strerror(err));
  }
  return pid;
}

}  // namespace velkor::process
