#pragma once
// Starting outside programs. A program is always given as an argument list
// and executed directly, never through a shell, so no argument is ever
// interpreted. Args[0] names the program: a path when it holds a '/',
// otherwise it is looked up in PATH.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velkor::process {

struct TRunOptions {
  // Milliseconds the program may run; below 0 it is waited for without a
  // limit. A program still running at the limit is killed with its process
  // group: SIGTERM first when KillGraceMs is above 0, SIGKILL when the
  // program is still there KillGraceMs later (at once otherwise).
  int TimeoutMs = -1;
  int KillGraceMs = 0;
  // Bytes written to the program's standard input, which is then closed;
  // without them the input is /dev/null.
  std::string Input;
  // Folder the program starts in; empty: the caller's.
  std::string WorkingDir;
  // Variables set (or replaced) in the program's environment, which is the
  // caller's otherwise.
  std::vector<std::pair<std::string, std::string>> Env;
  // Standard error joins the captured output; otherwise it goes to the
  // caller's standard error.
  bool CaptureStderr = true;
  // Output beyond this many bytes is read and dropped: the first bytes are
  // kept, or the last ones with KeepTail.
  size_t MaxOutput = 16u << 20;
  bool KeepTail = false;
  // Asked every CancelPollMs while the program runs: true ends it with its
  // process group as the time-out does.
  std::function<bool()> Cancel;
  int CancelPollMs = 20;
  // The program gets SIGKILL when the caller's process ends, however it
  // ends (a crash or a kill included), so it never outlives the one waiting
  // for it. On Linux the parent-death signal, set before the exec.
  bool EndWithCaller = false;
  // For Run: a descriptor of the caller's that the program gets as its
  // descriptor 3, to open as kPassedFdPath; the only one it gets besides its
  // standard streams. -1: none.
  int PassFd = -1;
};

inline constexpr const char* kPassedFdPath = "/dev/fd/3";

struct TRunResult {
  // False when the program could not be started (Error says why).
  bool Started = false;
  // True when the time-out ended it.
  bool TimedOut = false;
  // True when the cancel ended it.
  bool Cancelled = false;
  // The exit status, or -1 when a signal ended it (Signal holds it).
  int ExitCode = -1;
  int Signal = 0;
  std::string Output;
  std::string Error;

  bool Succeeded() const { return Started && !TimedOut && !Cancelled && ExitCode == 0; }
};

// Runs the program in a process group of its own and waits for it to end
// (or for the time-out or the cancel).
TRunResult Run(const std::vector<std::string>& Args, const TRunOptions& Options = {});

// Starts the program detached: in a session of its own, its standard streams
// on /dev/null, not a child of the caller (nobody has to wait for it). Returns
// its pid, or -1 with Error set when it could not be executed.
pid_t StartDetached(const std::vector<std::string>& Args, std::string* Error = nullptr,
                    const TRunOptions& Options = {});

// The full path of a program name as Run would execute it; empty when PATH
// holds no executable file of that name.
std::string FindProgram(const std::string& Name);

}  // namespace velkor::process
