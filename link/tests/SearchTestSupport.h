#pragma once
// The driver library registered in the test's registry, so that the search
// makes its private objects through COM as it does in a host.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/registry/Registry.h"
#include "platform/testing/TestPaths.h"

namespace linktest {

inline int RegisterDriverLibrary() {
  pid_t pid = fork();
  if (pid == 0) {
    execl(VELKOR_REGSVR, VELKOR_REGSVR, "/s", VELKOR_LIBRARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A driver setting every private object loads, in both settings roots.
inline void SetDriverParam(const std::string& Name, int Value) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    TRegistry reg(root);
    reg.OpenKey("\\SOFTWARE\\Korvath\\Ostvel\\Param", true);
    reg.WriteInteger(Name, Value);
  }
}

// Polls Done every 10 ms until it holds or TimeoutMs passed.
inline bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace linktest
