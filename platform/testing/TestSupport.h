#pragma once
// Test support shared by every folder's test program.
//
// Each test program runs under a fresh VELKOR_ROOT (a temporary folder made
// before the first test and removed after the last), so tests never touch the
// user's settings. CTest runs every test in its own process, so every test has
// its own root.
//
// Child processes: a test that needs "another process" registers a child body
// with VELKOR_CHILD and starts it with StartChild; the child is this same test
// program re-executed, sharing the parent's VELKOR_ROOT.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace velkor::testing {

using ChildBody = std::function<int(const std::vector<std::string>& args)>;

// Registers a child body under a name; use the macro below.
bool RegisterChild(const std::string& name, ChildBody body);

// Starts the named child with arguments; returns its pid.
pid_t StartChild(const std::string& name, const std::vector<std::string>& args = {});

// Waits for a child and returns its exit status (128 + signal when killed).
int WaitChild(pid_t pid);

// Runs a child to its end and returns its exit status.
int RunChild(const std::string& name, const std::vector<std::string>& args = {});

// The test's VELKOR_ROOT.
std::string Root();

// A fresh folder inside the root.
std::string MakeTempDir(const std::string& prefix = "tmp");

// The folder of the running test program (where build-time data files lie).
std::string ProgramDir();

// True in the sanitizer build (VELKOR_SANITIZE). Heavy end-to-end tests run in
// the normal build only: GTEST_SKIP() when this is true.
bool SanitizerBuild();

}  // namespace velkor::testing

#define VELKOR_CHILD_CAT2(a, b) a##b
#define VELKOR_CHILD_CAT(a, b) VELKOR_CHILD_CAT2(a, b)
#define VELKOR_CHILD(name)                                                                     \
  static int VELKOR_CHILD_CAT(VelkorChild_, name)(const std::vector<std::string>& args);       \
  [[maybe_unused]] static const bool VELKOR_CHILD_CAT(VelkorChildReg_, name) =                 \
      ::velkor::testing::RegisterChild(#name, VELKOR_CHILD_CAT(VelkorChild_, name));           \
  static int VELKOR_CHILD_CAT(VelkorChild_, name)([[maybe_unused]] const std::vector<std::string>& args)
