#pragma once
// A program a test starts with its standard output on a pipe, read a line at
// a time as it prints them (its first lines name what it opened, as the
// emulator's pty). SIGTERM and a wait end it when the object goes, unless
// Stop ended it before.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace velkor::testing {

class TProgramLines {
 public:
  explicit TProgramLines(std::vector<std::string> Args) {
    int out[2];
    if (Args.empty() || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addclose(&files, out[0]);
    std::vector<char*> argv;
    for (std::string& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&FPid, argv[0], &files, nullptr, argv.data(), environ) != 0) FPid = 0;
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    FOut = out[0];
  }
  ~TProgramLines() {
    Stop();
    if (FOut >= 0) ::close(FOut);
  }
  TProgramLines(const TProgramLines&) = delete;
  TProgramLines& operator=(const TProgramLines&) = delete;

  bool Started() const { return FPid > 0; }

  // The next line without its end; what came within WaitMs when no end came.
  std::string ReadLine(int WaitMs = 5000) {
    std::string line;
    char c = 0;
    pollfd p{FOut, POLLIN, 0};
    while (FOut >= 0 && ::poll(&p, 1, WaitMs) > 0 && ::read(FOut, &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }

  // Everything it prints until it closes its output (or WaitMs pass quietly).
  std::string ReadRest(int WaitMs = 5000) {
    std::string rest;
    char c = 0;
    pollfd p{FOut, POLLIN, 0};
    while (FOut >= 0 && ::poll(&p, 1, WaitMs) > 0 && ::read(FOut, &c, 1) == 1) rest += c;
    return rest;
  }

  // Asks it to end; StopAndWait then gives its status.
  void Terminate() {
    if (FPid > 0) ::kill(FPid, SIGTERM);
  }

  // SIGTERM and its wait status; -1 when it was not running.
  int Stop() {
    if (FPid <= 0) return -1;
    ::kill(FPid, SIGTERM);
    return Wait();
  }

  // The wait status of its end, after Terminate.
  int Wait() {
    if (FPid <= 0) return -1;
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = 0;
    return status;
  }

 private:
  pid_t FPid = 0;
  int FOut = -1;
};

// A wait status of a program that ended by itself with code 0.
inline bool EndedWell(int Status) {
  return Status >= 0 && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

}  // namespace velkor::testing
