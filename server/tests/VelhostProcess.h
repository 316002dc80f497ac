#pragma once
// velhost started as a child of the test under the test's VELKOR_ROOT,
// headless; killed by pid when the test ends without stopping it.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestPorts.h"

extern char** environ;

namespace velhosttest {

class TVelhostProcess {
 public:
  TVelhostProcess() = default;
  ~TVelhostProcess() { Kill(); }
  TVelhostProcess(const TVelhostProcess&) = delete;
  TVelhostProcess& operator=(const TVelhostProcess&) = delete;

  // Starts velhost with the arguments; its standard error goes to ErrFile
  // when given.
  void Start(const std::vector<std::string>& Args, const std::string& ErrFile = {}) {
    std::vector<std::string> all{VELKOR_VELHOST};
    all.insert(all.end(), Args.begin(), Args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.push_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!ErrFile.empty())
      posix_spawn_file_actions_addopen(&actions, 2, ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ASSERT_EQ(posix_spawn(&FPid, all[0].c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  pid_t Pid() const { return FPid; }

  // Waits at most TimeoutMs for the program's TCP listener on loopback to
  // accept: it opens after the local endpoint.
  static bool WaitTcp(int Port, int TimeoutMs = 10000) {
    return velkor::testing::WaitTcpListener(Port, TimeoutMs);
  }

  // Waits at most TimeoutMs for the program's local endpoint to accept.
  static bool WaitEndpoint(const std::string& Path, int TimeoutMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, Path.c_str(), sizeof(a.sun_path) - 1);
      const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
      close(fd);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The exit status within TimeoutMs (-1 when it is still running).
  int Wait(int TimeoutMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (FPid > 0) {
      int status = 0;
      pid_t r = waitpid(FPid, &status, WNOHANG);
      if (r == FPid) {
        FPid = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // SIGTERM, then the status within 10 s.
  int Stop() {
    if (FPid > 0) kill(FPid, SIGTERM);
    return Wait(10000);
  }
  void Kill() {
    if (FPid <= 0) return;
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }
  // Runs velhost to its end; its exit status.
  static int Run(const std::vector<std::string>& Args) {
    TVelhostProcess p;
    p.Start(Args);
    return p.Wait(20000);
  }

 private:
  pid_t FPid = -1;
};

}  // namespace velhosttest
