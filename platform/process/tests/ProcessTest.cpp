#include "platform/process/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/testing/TestSupport.h"

namespace velkor::process {
namespace {

std::string WriteScript(const std::string& dir, const std::string& name, const std::string& body) {
  std::string path = dir + "/" + name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

TRunOptions InDir(const std::string& dir) {
  TRunOptions o;
  o.WorkingDir = dir;
  return o;
}

TRunOptions WithTimeout(int ms) {
  TRunOptions o;
  o.TimeoutMs = ms;
  return o;
}

bool Alive(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

// Gone, or a zombie nobody has reaped yet.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z';
}

// Waits up to a generous bound for Condition.
bool WaitFor(const std::function<bool()>& Condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The pid a script wrote to File, once it is there; 0 when it never is.
pid_t PidIn(const std::string& File) {
  pid_t pid = 0;
  WaitFor([&] {
    std::ifstream(File) >> pid;
    return pid > 0;
  });
  return pid;
}

// A script that tells its pid in File and then sleeps as itself.
std::vector<std::string> TellsItsPidAndSleeps(const std::string& File) {
  return {"sh", "-c",
          "echo $$ > " + File + ".part && mv " + File + ".part " + File + " && exec sleep 600"};
}

// Another program: it runs a program that lasts, ended with its caller, and
// is killed before that program ends.
VELKOR_CHILD(RunsALastingProgram) {
  if (args.size() != 1) return 2;
  TRunOptions o;
  o.EndWithCaller = true;
  process::Run(TellsItsPidAndSleeps(args[0]), o);
  return 1;
}

// Arguments reach the program as they are: nothing is split, expanded or
// interpreted by a shell.
TEST(ProcessTest, ArgumentsArePassedWithoutAShell) {
  const std::string dir = testing::MakeTempDir("args");
  TRunResult r =
      process::Run({"printf", "%s|", "a b", "$HOME", "*", "; rm -rf x", "`id`"}, InDir(dir));
  ASSERT_TRUE(r.Succeeded()) << r.Error;
  EXPECT_EQ(r.Output, "a b|$HOME|*|; rm -rf x|`id`|");
}

TEST(ProcessTest, StatusOutputInputAndEnvironment) {
  const std::string dir = testing::MakeTempDir("status");
  std::string script = WriteScript(dir, "prog",
                                   "echo out; echo err >&2; pwd; echo \"v=$VELKOR_TEST_VALUE\"; "
                                   "read line; echo \"in=$line\"; exit 3\n");
  TRunOptions options;
  options.Input = "typed\n";
  options.WorkingDir = dir;
  options.Env = {{"VELKOR_TEST_VALUE", "set"}};
  TRunResult r = process::Run({script}, options);
  ASSERT_TRUE(r.Started) << r.Error;
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, 3);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(r.Output, "out\nerr\n" + dir + "\nv=set\nin=typed\n");

  options.CaptureStderr = false;
  options.Input.clear();
  r = process::Run({script}, options);
  EXPECT_EQ(r.Output, "out\n" + dir + "\nv=set\nin=\n");
}

// The descriptor passed is the program's 3, readable by its path, and the
// only one of ours it gets.
TEST(ProcessTest, APassedDescriptorIsTheProgramsThree) {
  const std::string file = testing::MakeTempDir("pass") + "/data";
  std::ofstream(file) << "passed";
  const int passed = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int inheritable = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(passed, 0);
  ASSERT_GE(inheritable, 0);
  const std::string script = "cat " + std::string(kPassedFdPath) + " 2>/dev/null; for n in 3 4 " +
                             std::to_string(inheritable) +
                             "; do [ -e /proc/self/fd/$n ] && echo \" $n\"; done; true";
  TRunOptions options;
  options.PassFd = passed;
  TRunResult r = process::Run({"sh", "-c", script}, options);
  EXPECT_TRUE(r.Succeeded()) << r.Error;
  EXPECT_EQ(r.Output, "passed 3\n");
  r = process::Run({"sh", "-c", script});
  EXPECT_TRUE(r.Succeeded()) << r.Error;
  EXPECT_EQ(r.Output, "");
  ::close(passed);
  ::close(inheritable);
}

TEST(ProcessTest, MissingProgramAndSignal) {
  TRunResult r = process::Run({"velkor-no-such-program"});
  EXPECT_FALSE(r.Started);
  EXPECT_NE(r.Error.find("velkor-no-such-program"), std::string::npos);
  EXPECT_FALSE(process::Run({}).Started);

  r = process::Run({"sh", "-c", "kill -TERM $$"});
  ASSERT_TRUE(r.Started);
  EXPECT_EQ(r.ExitCode, -1);
  EXPECT_EQ(r.Signal, SIGTERM);
}

// A program over its time is killed with what it started, and a program that
// leaves a child holding its output still counts as ended when it exits.
TEST(ProcessTest, TimeOutKillsTheGroupAndAnExitedProgramIsNotWaitedForItsChildren) {
  const std::string dir = testing::MakeTempDir("timeout");
  std::string pidFile = dir + "/child.pid";
  auto start = std::chrono::steady_clock::now();
  TRunResult r =
      process::Run({"sh", "-c", "sleep 30 & echo $! > " + pidFile + "; wait"}, WithTimeout(300));
  EXPECT_TRUE(r.TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  pid_t child = 0;
  std::ifstream(pidFile) >> child;
  ASSERT_GT(child, 0);
  for (int i = 0; i < 200 && Alive(child); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(Alive(child));

  start = std::chrono::steady_clock::now();
  r = process::Run({"sh", "-c", "sleep 30 & echo $! > " + pidFile + "; echo done"});
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.Output, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  std::ifstream(pidFile) >> child;
  ::kill(child, SIGKILL);
}

// With a grace time the group gets SIGTERM first and SIGKILL only when
// something in it is still there at the end of the grace time.
TEST(ProcessTest, TimeOutTermsTheGroupThenKillsWhatIgnoresIt) {
  const std::string dir = testing::MakeTempDir("grace");
  const std::string pidFile = dir + "/child.pid";
  TRunOptions o = WithTimeout(200);
  o.KillGraceMs = 3000;
  auto start = std::chrono::steady_clock::now();
  TRunResult r = process::Run({"sh", "-c", "sleep 30 & echo $! > " + pidFile + "; wait"}, o);
  EXPECT_TRUE(r.TimedOut);
  EXPECT_EQ(r.Signal, SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  pid_t child = 0;
  std::ifstream(pidFile) >> child;
  ASSERT_GT(child, 0);
  for (int i = 0; i < 200 && Alive(child); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(Alive(child));

  // An ignored SIGTERM stays ignored in what the script starts.
  o.KillGraceMs = 300;
  start = std::chrono::steady_clock::now();
  r = process::Run({"sh", "-c", "trap '' TERM; sleep 30"}, o);
  EXPECT_TRUE(r.TimedOut);
  EXPECT_EQ(r.Signal, SIGKILL);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// A cancel ends the program with what it started, long before its time-out;
// the caller is asked while the program runs and after it closed its output.
TEST(ProcessTest, ACancelEndsTheProgramWithItsGroup) {
  const std::string dir = testing::MakeTempDir("cancel");
  const std::string pidFile = dir + "/child.pid";
  for (const char* closes : {"", "exec >/dev/null 2>&1; "}) {
    SCOPED_TRACE(*closes ? "output closed" : "output open");
    ::unlink(pidFile.c_str());
    TRunOptions o = WithTimeout(10 * 60 * 1000);
    o.KillGraceMs = 3000;
    o.Cancel = [&] { return ::access(pidFile.c_str(), F_OK) == 0; };
    TRunResult r = process::Run({"sh", "-c",
                                 std::string(closes) + "sleep 600 & echo $! > " + pidFile +
                                     ".part; mv " + pidFile + ".part " + pidFile + "; wait"},
                                o);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(r.Signal, SIGTERM);
    pid_t child = 0;
    std::ifstream(pidFile) >> child;
    ASSERT_GT(child, 0);
    EXPECT_TRUE(WaitFor([&] { return Ended(child); }));
  }
}

// The caller is killed while its program runs: the program goes too.
TEST(ProcessTest, AProgramEndedWithItsCallerGoesWhenTheCallerIsKilled) {
  const std::string pidFile = testing::MakeTempDir("caller") + "/program.pid";
  const pid_t caller = testing::StartChild("RunsALastingProgram", {pidFile});
  const pid_t program = PidIn(pidFile);
  ::kill(caller, SIGKILL);
  EXPECT_EQ(testing::WaitChild(caller), 128 + SIGKILL);
  ASSERT_GT(program, 0);
  EXPECT_TRUE(WaitFor([&] { return Ended(program); }));
  if (!Ended(program)) ::kill(program, SIGKILL);
}

TEST(ProcessTest, KeepTailKeepsTheLastBytesOfALongOutput) {
  TRunOptions o;
  o.MaxOutput = 8;
  o.KeepTail = true;
  TRunResult r = process::Run({"sh", "-c", "head -c 100000 /dev/zero | tr '\\0' a; echo END"}, o);
  EXPECT_EQ(r.Output, "aaaaEND\n");
  o.KeepTail = false;
  r = process::Run({"sh", "-c", "echo START; head -c 100000 /dev/zero"}, o);
  EXPECT_EQ(r.Output, std::string("START\n\0\0", 8));
}

TEST(ProcessTest, ProgramsAreFoundInPath) {
  const std::string dir = testing::MakeTempDir("path");
  std::string script = WriteScript(dir, "velkor-path-probe", "echo found \"$@\"\n");
  std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir + ":" + old).c_str(), 1);
  EXPECT_EQ(FindProgram("velkor-path-probe"), script);
  TRunResult r = process::Run({"velkor-path-probe", "x"});
  setenv("PATH", old.c_str(), 1);
  EXPECT_EQ(r.Output, "found x\n");
  EXPECT_EQ(FindProgram("velkor-path-probe"), "");
  EXPECT_EQ(FindProgram(dir), "");  // a folder is not a program
}

// A detached program is not our child, runs in its own session and outlives
// the call; a program that can't be executed is reported, not started.
TEST(ProcessTest, DetachedStart) {
  const std::string dir = testing::MakeTempDir("detached");
  std::string out = dir + "/out";
  std::string script = WriteScript(
      dir, "prog",
      "read -r a b c d e sid rest < /proc/$$/stat; echo \"$1 $sid\" > " + out + "; sleep 30\n");
  std::string error;
  pid_t pid = StartDetached({script, "-Embedding"}, &error);
  ASSERT_GT(pid, 0) << error;
  std::string line;
  for (int i = 0; i < 500 && line.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream f(out);
    std::getline(f, line);
  }
  EXPECT_EQ(line.substr(0, 10), "-Embedding");
  EXPECT_NE(std::stoi(line.substr(11)), ::getsid(0));  // a session of its own
  EXPECT_NE(::getppid(), pid);
  EXPECT_TRUE(Alive(pid));
  ::kill(pid, SIGKILL);

  std::string plain = dir + "/not-executable";
  std::ofstream(plain) << "x";
  EXPECT_EQ(StartDetached({plain}, &error), -1);
  EXPECT_NE(error.find("not found"), std::string::npos) << error;
  std::string badInterpreter = dir + "/bad";
  std::ofstream(badInterpreter) << "#!/nonexistent/interpreter\n";
  ::chmod(badInterpreter.c_str(), 0755);
  EXPECT_EQ(StartDetached({badInterpreter}, &error), -1);
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
}  // namespace velkor::process
