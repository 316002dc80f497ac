#pragma once
// Test support shared by every folder's test program.
//
// Each test runs under a fresh VELKOR_ROOT (a temporary folder made when the
// test starts and removed when it ends), with HOME and the XDG folders inside
// it, so tests never touch the user's settings nor see what an earlier test of
// the same program left. Outside a test the program's own root is in use.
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

// Runs Call at the start of every later test, once its root is in use: for
// what keeps a path of the root or the home for the life of the process.
void AtTestStart(std::function<void()> Call);

// What a library reads once per process (the language of the driver's
// libraries) is fresh only for the first test a process runs. A test that
// needs it fresh begins with
//   if (velkor::testing::RunAloneUnlessFirst()) return;
// After an earlier test of the process, this runs the test alone in a new
// process of the same program (its output shown, its failure this test's) and
// answers true; for the first test it answers false and the test goes on.
bool RunAloneUnlessFirst();

// Whether every folder above Path lets other users through (o+x): a test whose
// child runs as another user inside the root skips where the root lies below
// a folder closed to them (a TMPDIR of mode 0700).
bool OthersPassAbove(const std::string& Path);

// A fresh folder inside the root.
std::string MakeTempDir(const std::string& prefix = "tmp");

// A fresh folder that lasts as long as the program, outside every test's root:
// for what a program makes once for all its tests (a signing key).
std::string MakeProgramTempDir(const std::string& prefix);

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
