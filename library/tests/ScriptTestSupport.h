#pragma once
// Running the library's client programs as a user would: a program with its
// output captured and a time limit, its output as lines, and the script lines
// that connect to the emulator.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace librarytest {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program with its stdout and stderr captured; kills it when it has
// not ended within timeoutMs. With OwnGroup the program leads a process group
// of its own, which is killed when it ends: what a shell left running in the
// background goes with it.
inline Outcome Capture(const std::vector<std::string>& args, int timeoutMs, bool OwnGroup = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    if (OwnGroup) setpgid(0, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (OwnGroup) setpgid(pid, pid);
  Outcome r;
  int status = 0;
  bool reaped = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool killed = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 && !killed) {
      kill(OwnGroup ? -pid : pid, SIGKILL);
      killed = true;
    }
    // The group's other members may hold the pipes after the program ended.
    if (OwnGroup && !reaped && waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      kill(-pid, SIGKILL);
    }
    const int wait = killed ? 1000 : static_cast<int>(OwnGroup && left > 200 ? 200 : left);
    int n = poll(fds, 2, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 && killed) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  if (!reaped) waitpid(pid, &status, 0);
  if (OwnGroup) kill(-pid, SIGKILL);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Connecting to COM1 in the frame protocol of the emulator.
inline std::string ConnectLines(int Protocol, int Password = 30) {
  return "ConnectionType = 0\nProtocolType = " + std::to_string(Protocol == 2 ? 1 : 0) +
         "\nComNumber = 1\nBaudRate = 6\nTimeout = 500\nPassword = " + std::to_string(Password) +
         "\nConnect\n";
}

#ifdef VELKOR_SCRIPT
// Runs a script through velkor-script to its end, whatever its results.
inline Outcome RunScript(const std::string& Script) {
  const std::string path = velkor::testing::MakeTempDir("script") + "/script.vks";
  std::ofstream(path) << Script;
  return Capture({VELKOR_SCRIPT, "--progid", "Addin.Velkor", "--keep-going", path}, 120000);
}
#endif

}  // namespace librarytest
