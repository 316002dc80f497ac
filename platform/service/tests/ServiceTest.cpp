// Service control: the state from the pid file's lock, start and stop of a
// detached service and their bounds, the stale pid file, the systemd branch
// against a stand-in systemctl, and the daemon's side (one instance, SIGTERM
// as the stop control).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/service/Firewall.h"
#include "platform/service/Service.h"
#include "platform/service/ServiceHost.h"
#include "platform/testing/TestSupport.h"

namespace svc = velkor::service;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kName = "testservice";

// A missing file reads as an empty string, so a comparison on it fails without an exception.
std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of its statement, so the script is complete before it
// is made executable and run.
void WriteScript(const std::string& Path, const std::string& Body) {
  std::ofstream(Path) << "#!/bin/sh\n" << Body;
  chmod(Path.c_str(), 0755);
}

// Done is tested before the deadline, so a condition that already holds returns without sleeping.
bool WaitUntil(const std::function<bool()>& Done, int Ms = 10000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(Ms);
  while (!Done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Works only for children of this process: waitpid gives 0 while the child runs. A child that has
// ended is reaped by the call, so it must not be waited for again.
bool Alive(pid_t Pid) {
  return waitpid(Pid, nullptr, WNOHANG) == 0;
}

// DisplayName and Description stay empty, so svc::Install removes those values.
void Install(const std::string& ImagePath, const std::string& PidFile,
             const std::string& Unit = "") {
  svc::TServiceConfig config;
  config.ImagePath = ImagePath;
  config.PidFile = PidFile;
  config.SystemdUnit = Unit;
  svc::Install(kName, config);
}

}  // namespace

// A daemon on TServiceHost: args pid file, then "fail" to fail its start or a
// file whose appearance lets the start finish; it writes "stopped" into the
// pid file's folder when its stop handler runs.
VELKOR_CHILD(HostedService) {
  const std::string pidFile = args.at(0);
  const std::string gate = args.size() > 1 ? args[1] : "";
  svc::TServiceHost host(pidFile);
  std::string message;
  const int rc = host.Run(
      [&] {
        if (gate == "fail") return false;
        // An empty gate skips the loop and the start finishes at once. With a gate, the daemon
        // holds its pid file locked and empty until the file appears, which is the kStartPending
        // state.
        while (!gate.empty() && access(gate.c_str(), F_OK) != 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
      },
      [&] { std::ofstream(pidFile + ".stopped") << "stopped"; }, &message);
  // Run sets a message only when it gives up before its handlers run, so the file's text tells why
  // an instance did not start.
  if (!message.empty()) std::ofstream(pidFile + ".message") << message;
  return rc;
}

// A process that has nothing to do with any service; its pid serves as the wrong target in the
// stale pid file test.
VELKOR_CHILD(Sleeper) {
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

TEST(Service, AnUnknownServiceIsStoppedAndCannotBeControlled) {
  EXPECT_FALSE(svc::Installed(kName));
  EXPECT_EQ(svc::QueryState(kName), svc::kStopped);
  // Both calls return false at the Installed check, so the 100 ms are never waited.
  EXPECT_FALSE(svc::Start(kName, 100));
  EXPECT_FALSE(svc::Stop(kName, 100));
  // Installing over an older registration drops what it no longer names.
  Install("/usr/bin/daemon", "", "testservice.service");
  Install("/usr/bin/daemon", "/run/x.pid");
  EXPECT_TRUE(svc::Installed(kName));
  EXPECT_EQ(svc::ReadServiceValue(kName, "SystemdUnit"), "");
  EXPECT_EQ(svc::ReadServiceValue(kName, "PidFile"), "/run/x.pid");
  EXPECT_TRUE(svc::Uninstall(kName));
  EXPECT_FALSE(svc::Installed(kName));
  // The second removal finds no key and says so with false.
  EXPECT_FALSE(svc::Uninstall(kName));
}

TEST(ServiceHost, HoldsItsPidFileRunsOnceAndStopsOnSIGTERM) {
  const std::string dir = velkor::testing::MakeTempDir("run");
  const std::string pidFile = dir + "/svc.pid";
  const std::string gate = dir + "/go";
  // The gate does not exist yet, so the start handler blocks and the pending state can be seen
  // reliably.
  const pid_t first = velkor::testing::StartChild("HostedService", {pidFile, gate});
  ASSERT_TRUE(WaitUntil([&] { return svc::PidFileState(pidFile) == svc::kStartPending; }));
  // Creating the file is enough: the child looks only for its existence.
  std::ofstream(gate) << "";
  pid_t pid = 0;
  ASSERT_TRUE(WaitUntil([&] { return svc::PidFileState(pidFile, &pid) == svc::kRunning; }));
  EXPECT_EQ(pid, first);
  // A second instance leaves at once and the first runs on.
  EXPECT_EQ(velkor::testing::RunChild("HostedService", {pidFile}), 1);
  EXPECT_NE(ReadFile(pidFile + ".message").find("already running"), std::string::npos);
  // The second instance fails on the instance lock before it touches the pid file, so the first
  // one's lock and pid are still in place.
  EXPECT_EQ(svc::PidFileState(pidFile), svc::kRunning);
  struct stat st {};
  ASSERT_EQ(stat(pidFile.c_str(), &st), 0);
  // Others need to read the file to learn the state; Run widens it from 0600 only after it is
  // locked.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(kill(first, SIGTERM), 0);
  // Exit status 0 stands for a service that started and then ended on the stop signal.
  EXPECT_EQ(velkor::testing::WaitChild(first), 0);
  EXPECT_EQ(ReadFile(pidFile + ".stopped"), "stopped");
  EXPECT_EQ(svc::PidFileState(pidFile), svc::kStopped);
  // A start that fails ends the daemon with 1 and runs no stop.
  std::filesystem::remove(pidFile + ".stopped");
  // The start handler returns false, so Run skips the stop handler and the marker removed above
  // must not come back.
  EXPECT_EQ(velkor::testing::RunChild("HostedService", {pidFile, "fail"}), 1);
  EXPECT_FALSE(std::filesystem::exists(pidFile + ".stopped"));
}

// Run puts a fresh, already locked file in place of the old one, so a lock on the old file, shared
// or exclusive, must not hinder the start.
TEST(ServiceHost, AReadersLockOnAnOldPidFileKeepsNoInstanceOut) {
  for (const int lock : {LOCK_SH, LOCK_EX}) {
    SCOPED_TRACE(lock);
    const std::string dir = velkor::testing::MakeTempDir("run");
    const std::string pidFile = dir + "/svc.pid";
    // The file an instance that was killed leaves, locked through a
    // read-only descriptor as anyone who may read it can.
    std::ofstream(pidFile) << "";
    chmod(pidFile.c_str(), 0644);
    const int reader = open(pidFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(flock(reader, lock | LOCK_NB), 0);
    const pid_t daemon = velkor::testing::StartChild("HostedService", {pidFile});
    pid_t pid = 0;
    bool ended = false;
    WaitUntil([&] {
      if (svc::PidFileState(pidFile, &pid) == svc::kRunning) return true;
      // waitpid reaps a daemon that has ended, so this is remembered to keep the cleanup below
      // from waiting for it twice. It also ends the wait early when the start fails.
      ended = waitpid(daemon, nullptr, WNOHANG) == daemon;
      return ended;
    });
    // Runs before the assertion, which would leave the test at once and the daemon running.
    if (pid != daemon && !ended) {
      kill(daemon, SIGKILL);
      velkor::testing::WaitChild(daemon);
    }
    ASSERT_EQ(pid, daemon) << ReadFile(pidFile + ".message");
    struct stat st {};
    ASSERT_EQ(stat((pidFile + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The instance lock still keeps a second one out.
    EXPECT_EQ(velkor::testing::RunChild("HostedService", {pidFile}), 1);
    EXPECT_NE(ReadFile(pidFile + ".message").find("already running"), std::string::npos);
    ASSERT_EQ(kill(daemon, SIGTERM), 0);
    EXPECT_EQ(velkor::testing::WaitChild(daemon), 0);
    // The reader still holds its lock here, but on the replaced file; the daemon's own pid file
    // was removed by its clean end.
    EXPECT_EQ(svc::PidFileState(pidFile), svc::kStopped);
    EXPECT_FALSE(std::filesystem::exists(pidFile));
    // Closed only now, so that all the checks above run with the old file locked.
    close(reader);
  }
}

// A killed service leaves its pid file naming it; a reader's lock on that file
// must not make the service look running (Start would refuse, Stop would
// signal whoever has the pid now).
TEST(ServiceHost, AReadersLockOnAKilledServicesPidFileIsNoService) {
  const std::string dir = velkor::testing::MakeTempDir("run");
  const std::string pidFile = dir + "/svc.pid";
  const pid_t daemon = velkor::testing::StartChild("HostedService", {pidFile});
  pid_t pid = 0;
  ASSERT_TRUE(WaitUntil([&] { return svc::PidFileState(pidFile, &pid) == svc::kRunning; }));
  // SIGKILL gives Run no chance to remove the pid file, which stays behind with the pid in it.
  ASSERT_EQ(kill(daemon, SIGKILL), 0);
  // Reaping matters: a zombie still answers signal 0, so its pid would look alive.
  velkor::testing::WaitChild(daemon);
  ASSERT_TRUE(std::filesystem::exists(pidFile));
  const int reader = open(pidFile.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(svc::PidFileState(pidFile, &pid), svc::kStopped);
  // PidFileState clears pid first, so the number read while the daemon ran does not survive.
  EXPECT_EQ(pid, 0);
  // Without the instance lock's file to look at, the dead pid tells.
  ASSERT_EQ(unlink((pidFile + ".lock").c_str()), 0);
  ASSERT_EQ(mkdir((pidFile + ".lock").c_str(), 0), 0);
  EXPECT_EQ(svc::PidFileState(pidFile, &pid), svc::kStopped);
  close(reader);
}

TEST(Service, StartAndStopDriveADetachedService) {
  const std::string dir = velkor::testing::MakeTempDir("svc");
  const std::string pidFile = dir + "/svc.pid";
  // The daemon is this test program run again as HostedService. With exec it takes over the
  // shell's pid, so no extra process stands between the launcher and the service.
  WriteScript(dir + "/daemon", "exec '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                   "' --velkor-child HostedService '" + pidFile + "'\n");
  Install(dir + "/daemon", pidFile);
  EXPECT_TRUE(svc::Start(kName));
  EXPECT_EQ(svc::QueryState(kName), svc::kRunning);
  pid_t pid = 0;
  // Read before Stop, because the pid file is gone after a clean end.
  svc::PidFileState(pidFile, &pid);
  EXPECT_THROW(svc::Start(kName), EOSError);
  EXPECT_TRUE(svc::Stop(kName));
  EXPECT_EQ(svc::QueryState(kName), svc::kStopped);
  // The stop handler runs before the pid file is removed and its lock released, so the marker is
  // complete once Stop has seen kStopped.
  EXPECT_EQ(ReadFile(pidFile + ".stopped"), "stopped");
  EXPECT_THROW(svc::Stop(kName), EOSError);
  // Cleanup for a daemon that outlived Stop, so it does not run on after the test.
  if (pid > 0 && kill(pid, 0) == 0) kill(pid, SIGKILL);
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly(svc::ServiceKey(kName)));
  EXPECT_EQ(reg.ReadInteger("Start"), 2);
}

TEST(Service, AServiceThatNeverComesUpGivesFalseAfterTheBound) {
  const std::string dir = velkor::testing::MakeTempDir("svc");
  // The script notes its pid outside svc.pid and becomes sleep under the same pid. It never makes
  // or locks svc.pid, so the state stays kStopped while the process lives, and only the time bound
  // can end the wait.
  WriteScript(dir + "/daemon", "echo $$ > '" + dir + "/pid'\nexec sleep 30\n");
  Install(dir + "/daemon", dir + "/svc.pid");
  const auto start = Clock::now();
  EXPECT_FALSE(svc::Start(kName, 1500));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));
  const pid_t pid = std::atoi(ReadFile(dir + "/pid").c_str());
  ASSERT_GT(pid, 0);
  // Start does not end a process that failed to come up, so the test has to.
  kill(pid, SIGKILL);
  // One that ends at once is not waited for.
  WriteScript(dir + "/daemon", "exit 1\n");
  const auto again = Clock::now();
  EXPECT_FALSE(svc::Start(kName, 20000));
  // Well below the 20000 ms allowed: the wait must end because the process is gone, not because
  // the time ran out.
  EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(10000));
}

TEST(Service, APidFileWhoseLockNobodyHoldsIsNeverSignalled) {
  const std::string dir = velkor::testing::MakeTempDir("svc");
  const pid_t other = velkor::testing::StartChild("Sleeper");
  // The file names a live process but nobody locks it, as after a crash when the pid has been
  // given to another program.
  std::ofstream(dir + "/svc.pid") << other << "\n";
  Install(dir + "/daemon", dir + "/svc.pid");
  EXPECT_EQ(svc::QueryState(kName), svc::kStopped);
  EXPECT_THROW(svc::Stop(kName, 1000), EOSError);
  // Gives a signal sent by mistake time to take effect before the process is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Alive(other));
  kill(other, SIGKILL);
  velkor::testing::WaitChild(other);
}

TEST(Service, WithASystemdUnitTheStateAndControlGoToSystemctl) {
  const std::string bin = velkor::testing::MakeTempDir("bin");
  const std::string state = bin + "/state";
  const std::string calls = bin + "/calls";
  WriteScript(bin + "/systemctl", "echo \"$*\" >> '" + calls +
                                      "'\n"
                                      "case \"$1\" in\n"
                                      "  is-active) cat '" +
                                      state + "'; [ \"$(cat '" + state +
                                      "')\" = active ];;\n"
                                      "  start) echo active > '" +
                                      state +
                                      "';;\n"
                                      "  stop) echo inactive > '" +
                                      state +
                                      "';;\n"
                                      "esac\n");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  Install("/usr/bin/vellink", "", "testservice.service");

  struct Case {
    const char* text;
    int32_t state;
  };
  // The numbers are the kRunning to kStopped constants written out. Any word without a state of
  // its own, such as "failed", counts as stopped.
  for (Case c :
       {Case{"active", 4}, Case{"reloading", 4}, Case{"activating", 2}, Case{"deactivating", 3},
        Case{"failed", 1}, Case{"inactive", 1}, Case{"unknown", 1}}) {
    std::ofstream(state) << c.text << "\n";
    EXPECT_EQ(svc::QueryState(kName), c.state) << c.text;
  }
  // Start refuses any state but stopped, and the loop's last word is replaced by a plain inactive
  // unit.
  std::ofstream(state) << "inactive\n";
  // Clears the queries logged by the loop, so the log holds only the control calls that follow.
  std::filesystem::remove(calls);
  EXPECT_TRUE(svc::Start(kName));
  // The state file now says active, so this throws before a second start is sent.
  EXPECT_THROW(svc::Start(kName), EOSError);
  EXPECT_TRUE(svc::Stop(kName));
  EXPECT_THROW(svc::Stop(kName), EOSError);
  setenv("PATH", path.c_str(), 1);
  const std::string log = ReadFile(calls);
  EXPECT_NE(log.find("is-active testservice.service\n"), std::string::npos) << log;
  EXPECT_NE(log.find("start testservice.service\n"), std::string::npos) << log;
  EXPECT_NE(log.find("stop testservice.service\n"), std::string::npos) << log;
  // find gives the first place of each text, so this checks that the start was sent before the
  // stop.
  EXPECT_LT(log.find("start testservice.service"), log.find("stop testservice.service"));
}

TEST(Firewall, RulesAreRecordedUnderTheKeyAndScriptedForLoopbackOnly) {
  Install("/usr/bin/vellink", "");
  svc::RecordFirewallRule(kName, {"testservice_7777_IN", 7777, true});
  svc::RecordFirewallRule(kName, {"testservice_7777_OUT", 7777, false});
  EXPECT_EQ(svc::RecordedFirewallRules(kName),
            (std::vector<std::string>{"testservice_7777_IN", "testservice_7777_OUT"}));
  TRegistry reg(HKEY_LOCAL_MACHINE);
  // Reads the key directly, so the place and the text of a recorded rule are checked without the
  // functions that wrote them.
  ASSERT_TRUE(reg.OpenKeyReadOnly(svc::ServiceKey(kName) + "\\FirewallRules"));
  EXPECT_EQ(reg.ReadString("testservice_7777_IN"),
            "protocol=TCP localport=7777 action=allow dir=IN");
  svc::DeleteFirewallRule(kName, "testservice_7777_IN");
  svc::DeleteFirewallRule(kName, "testservice_7777_OUT");
  // Deleting the rules leaves the subkey itself, now without values, and that reads as an empty
  // list.
  EXPECT_TRUE(svc::RecordedFirewallRules(kName).empty());

  // The rules are passed in directly, as nothing recorded is left. The whole text is compared, so
  // each rule must land in its own chain: port 7777 as dport on input and as sport on output.
  EXPECT_EQ(svc::NftScript("testservice", {{"testservice_7777_IN", 7777, true},
                                           {"testservice_7777_OUT", 7777, false}}),
            "table inet testservice\n"
            "delete table inet testservice\n"
            "table inet testservice {\n"
            "  chain input {\n"
            "    type filter hook input priority 0; policy accept;\n"
            "    iifname \"lo\" tcp dport 7777 accept comment \"testservice_7777_IN\"\n"
            "  }\n"
            "  chain output {\n"
            "    type filter hook output priority 0; policy accept;\n"
            "    oifname \"lo\" tcp sport 7777 accept comment \"testservice_7777_OUT\"\n"
            "  }\n"
            "}\n");
}
