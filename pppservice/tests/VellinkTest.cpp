// The service as it runs: vellink in the foreground under the test's root
// with a Velstack that records its calls, ended by SIGTERM.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/LogFile.h"
#include "foundation/VersionInfo.h"
#include "link/ServiceManager.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/service/Firewall.h"
#include "platform/service/Service.h"
#include "platform/testing/TestPaths.h"
#include "pppservice/PPPService_v2.h"
#include "pppservice/Velstack_api_v2.h"
#include "pppservice/tests/VellinkSupport.h"
#include "pppservice/untvellinkservice.h"

using namespace vellinktest;
using Strings = std::vector<std::string>;

namespace {

// Built with parentheses on purpose: braces would pick the initializer-list constructor and give
// the two characters 61 and '=', that is "==".
const std::string kBar(61, '=');

// A test reaches its vellink child through the environment, the service's registry key and files
// under the root. The child copies the environment at fork, so modes have to be set before Start;
// a later change never reaches it.
class VellinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values an earlier test left in the key, such as Library or SystemdUnit, would otherwise
    // carry over into this test's installation.
    TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(velkor::service::ServiceKey(kPPPServiceName));
    ASSERT_EQ(Install(), 0);
    // A fresh folder means the record file does not exist yet. ReadFile gives "" for a missing
    // file, so Recorded() is empty until the library's first call.
    fRecord = velkor::testing::MakeTempDir("rec") + "/calls";
    setenv("VELSTACK_RECORD", fRecord.c_str(), 1);
    UseLibrary(VELSTACK_RECORDER);
  }
  void TearDown() override {
    // The variables live in the test process and would pass to the children of later tests. A mode
    // set for a further COM port has to be added to this list; VELSTACK_RECORD needs no reset, as
    // SetUp overwrites it.
    for (const char* com : {"COM3", "COM4"})
      unsetenv((std::string("VELSTACK_MODE_") + com).c_str());
  }
  // The recording library reads the variable in its init, inside the child, so call this before
  // Start. Without it a port runs in "block" mode.
  static void Mode(const std::string& Com, const std::string& Mode) {
    setenv(("VELSTACK_MODE_" + Com).c_str(), Mode.c_str(), 1);
  }
  // Reads the file anew on each call, which lets WaitUntil poll it while vellink is still
  // appending.
  std::vector<TCall> Recorded() const { return Calls(fRecord); }
  // A plain substring search: Line may be a part of a log line, and it says nothing about where or
  // how often it occurs.
  static bool Has(const std::string& Log, const std::string& Line) {
    return Log.find(Line) != std::string::npos;
  }

  std::string fRecord;
};

TEST_F(VellinkTest, TwoDevicesRunTwoWorkersUntilSIGTERMStopsBoth) {
  // Both devices ask for 17777. The second is moved to the next number, 17778, which is why the
  // four firewall rules below name two ports, each with IN and OUT.
  const std::string log = Configure({{3, 17777}, {4, 17777}});
  TVellink vellink;
  // Taken before the fork, so the measured time covers the whole start. Two workers at a second
  // each make about 2000 ms; the bound of 1900 leaves some slack.
  const auto start = Clock::now();
  vellink.Start();
  ASSERT_TRUE(vellink.WaitRunning());
  // A second after each worker's start.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));
  // Four calls are init and run for each of two ports. They are polled for, since a running
  // service need not have got both run calls into the file yet. The comparisons go port by port
  // because the order between the two workers is not fixed.
  EXPECT_TRUE(WaitUntil([&] { return Recorded().size() >= 4; }));
  EXPECT_EQ(Names(Recorded(), "COM3"), (Strings{"init", "run"}));
  EXPECT_EQ(Names(Recorded(), "COM4"), (Strings{"init", "run"}));
  // The firewall rules are recorded, nothing more.
  Strings rules = velkor::service::RecordedFirewallRules(kPPPServiceName);
  std::sort(rules.begin(), rules.end());
  EXPECT_EQ(rules, (Strings{"vellinkservice_17777_IN", "vellinkservice_17777_OUT",
                            "vellinkservice_17778_IN", "vellinkservice_17778_OUT"}));

  // Zero means vellink handled the signal and exited by itself. Killed by SIGTERM it would give
  // 128 + 15 = 143, and still running after the wait, -1.
  EXPECT_EQ(vellink.Terminate(), 0);
  EXPECT_EQ(Names(Recorded(), "COM3"), (Strings{"init", "run", "stop", "deinit"}));
  EXPECT_EQ(Names(Recorded(), "COM4"), (Strings{"init", "run", "stop", "deinit"}));
  EXPECT_TRUE(velkor::service::RecordedFirewallRules(kPPPServiceName).empty());
  const std::string text = ReadLog(log);
  // A loop over a braced list needs elements of one type, hence the std::string around the bare
  // literals next to kBar and the version text.
  for (const std::string& line :
       {kBar, std::string("  Запуск службы"), "version " + ModuleVersion().ToString(),
        std::string("Служба запущена"), std::string("TPPPServiceV2 Starting Velstack on COM3"),
        std::string("TPPPServiceV2   TCP Port = 17778"),
        std::string("TPPPServiceV2   IP KKT = 192.168.1.4"), std::string("Thread started"),
        std::string("TPPPServiceV2 Stopping PPPService on COM4"),
        std::string("TPPPServiceV2 release service context"), std::string("  Остановка службы"),
        std::string("Firewall rule vellinkservice_17777_IN: protocol=TCP localport=17777")})
    EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
  EXPECT_LT(text.find("  Запуск службы"), text.find("Служба запущена"));
}

TEST_F(VellinkTest, AFailedInitLeavesTheServiceRunningAndItsWorkerUntouched) {
  Mode("COM3", "initfail");
  const std::string log = Configure({{3, 17777}, {4, 17777}});
  TVellink vellink;
  vellink.Start();
  ASSERT_TRUE(vellink.WaitRunning());
  EXPECT_EQ(velkor::service::QueryState(kPPPServiceName), velkor::service::kRunning);
  EXPECT_EQ(vellink.Terminate(), 0);
  // Init returned no context, so there is nothing to run, stop or deinit; any further call for
  // COM3 would be working on a null context.
  EXPECT_EQ(Names(Recorded(), "COM3"), (Strings{"init"}));
  EXPECT_EQ(Names(Recorded(), "COM4"), (Strings{"init", "run", "stop", "deinit"}));
  const std::string text = ReadLog(log);
  // The line break is part of the searched text, so this matches when nothing follows the colon
  // and space on that line. The search for the next "\r\n" then finds this same break, and adding
  // 2 lands on the first character of the JSON line.
  const size_t error = text.find("Velstack initialization error: \r\n");
  ASSERT_NE(error, std::string::npos) << text;
  // The JSON on a line of its own right after.
  const size_t next = text.find("\r\n", error) + 2;
  const std::string line = text.substr(next, text.find("\r\n", next) - next);
  EXPECT_NE(line.find("[DEBUG] {\"handle_signals\":false,"), std::string::npos) << line;
  EXPECT_NE(line.find("\"path\":\"COM3\""), std::string::npos) << line;
  // The closing braces of the nested objects end the line, which shows that the JSON was logged to
  // its end and not cut short.
  EXPECT_EQ(line.substr(line.size() - 2), "}}") << line;
  EXPECT_TRUE(Has(text, "Служба запущена"));
  // The worker's end was told on the main thread.
  EXPECT_TRUE(Has(text, "TPPPServiceV2 Thread stopped")) << text;
}

TEST_F(VellinkTest, RunIsCalledAgainAtOnceAfterZeroAndAfterAPauseOnAnError) {
  Mode("COM3", "zero");
  Mode("COM4", "err5");
  const std::string log = Configure({{3, 17777}, {4, 17777}});
  TVellink vellink;
  vellink.Start();
  ASSERT_TRUE(vellink.WaitRunning());
  // Runs on COM4 spaced a little over the 490 ms demanded below fall near 0, 500 and 1000 ms, so
  // 1600 ms has room for the three that are required.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(vellink.Terminate(), 0);
  std::vector<TCall> com3, com4;
  for (const TCall& c : Recorded())
    if (c.Name == "run") (c.Com == "COM3" ? com3 : com4).push_back(c);
  // The recorder answers 0 to the first 20 runs and blocks in the next, so a worker that keeps
  // calling makes 21.
  ASSERT_GE(com3.size(), 21u);
  // Index 20 is the 21st call, so this spans 20 returns of zero. A pause of just 20 ms after each
  // would already take 400 ms and fail.
  EXPECT_LT(com3[20].Ms - com3[0].Ms, 400);
  ASSERT_GE(com4.size(), 3u);
  for (size_t i = 1; i < com4.size(); ++i) EXPECT_GE(com4[i].Ms - com4[i - 1].Ms, 490);
  EXPECT_TRUE(Has(ReadLog(log), "Velstack run error 5"));
  // Zero is a normal return that leads to another run, so it must not be logged as an error.
  EXPECT_FALSE(Has(ReadLog(log), "Velstack run error 0"));
}

// Only a file of root's (or the service's user's) that nobody else may write,
// in folders nobody else may write, is read: another's cannot start a worker
// nor put the service's log where it says.
TEST_F(VellinkTest, NoDevicesOrAFileAnotherUserCouldHaveWrittenStartNoWorker) {
  const std::string path = TPPPServiceSettings::GetConfigPath();
  const std::string folder = path.substr(0, path.rfind('/'));
  struct TCase {
    const char* Name;
    std::vector<TDeviceSpec> Devices;
    // Runs after Configure, which removes and rewrites the file and would undo a changed mode or
    // owner. For the same reason each case starts from a fresh file.
    std::function<void()> Spoil;
    bool Refused;
  } cases[] = {
      {"no devices", {}, [] {}, false},
      {"anyone may write it", {{3, 17777}}, [&] { chmod(path.c_str(), 0666); }, true},
      {"another user's",
       {{3, 17777}},
       [&] { ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0); },
       true},
      {"in a folder others may write", {{3, 17777}}, [&] { chmod(folder.c_str(), 0777); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Giving a file away takes root.
    if (c.Name == std::string("another user's") && geteuid() != 0) continue;
    const std::string log = Configure(c.Devices);
    c.Spoil();
    TVellink vellink;
    vellink.Start();
    ASSERT_TRUE(vellink.WaitRunning());
    EXPECT_EQ(vellink.Terminate(), 0);
    // Configure renews the file but not the mode of an existing folder, so the folder is put back
    // here, once vellink has ended. Left at 0777 it would have later tests' settings refused too.
    chmod(folder.c_str(), 0755);
    EXPECT_TRUE(Recorded().empty());
    if (c.Refused) {
      // The log's path stands in the refused file, so nothing may appear there. A missing log and
      // an empty one both read as "".
      EXPECT_EQ(ReadLog(log), "");
    } else {
      EXPECT_TRUE(Has(ReadLog(log), "Служба запущена"));
    }
    EXPECT_TRUE(velkor::service::RecordedFirewallRules(kPPPServiceName).empty());
  }
}

TEST_F(VellinkTest, ASectionWithAPortOutOfRangeGetsNoWorker) {
  const std::string log = Configure({{3, 17777}, {4, 17777}});
  // Cut to 16 bits, 83313 would be COM3's 17777 again.
  const std::string path = TPPPServiceSettings::GetConfigPath();
  std::string text = ReadFile(path);
  // The 13 characters are "TCPPort=17777", COM3's entry, as COM4 was moved to 17778. 83313 - 65536
  // = 17777, so a port cut to 16 bits would pass unnoticed. Should the entry be missing, find
  // gives npos and replace throws.
  text.replace(text.find("TCPPort=17777"), 13, "TCPPort=83313");
  // The temporary stream is flushed and closed at the end of this statement, before vellink
  // starts. Truncating an existing file keeps its owner and mode, so it is still accepted for
  // reading.
  std::ofstream(path, std::ios::binary) << text;
  TVellink vellink;
  vellink.Start();
  ASSERT_TRUE(vellink.WaitRunning());
  EXPECT_EQ(vellink.Terminate(), 0);
  // Not even init is recorded: the section is dropped before a worker exists, unlike a failed
  // init, which leaves one call.
  EXPECT_EQ(Names(Recorded(), "COM3"), Strings{});
  EXPECT_EQ(Names(Recorded(), "COM4"), (Strings{"init", "run", "stop", "deinit"}));
  EXPECT_TRUE(Has(ReadLog(log), "[COM3] TCPPort=83313 is outside 1..65535: no device"))
      << ReadLog(log);
}

TEST_F(VellinkTest, ALibraryThatCannotBeHadEndsTheStartWithStatusOne) {
  struct Case {
    const char* what;
    std::function<void()> use;
    const char* logged;
  };
  const Case cases[] = {
      {"missing",
       [] {
         TRegistry reg(HKEY_LOCAL_MACHINE);
         reg.OpenKey(velkor::service::ServiceKey(kPPPServiceName), false);
         // Written straight into the key, because UseLibrary copies an existing file and stores
         // its absolute path, and so could produce neither this case nor the relative one.
         reg.WriteString("Library", velkor::testing::Root() + "/nothing/libvelstack.so");
       },
       "file not exists"},
      {"no stop entry point", [] { UseLibrary(VELSTACK_NOSTOP); },
       "LoadLibrary error: Velstack_api_stop"},
      {"group-writable", [] { UseLibrary(VELSTACK_RECORDER, 0775); }, "writable by other users"},
      {"relative path",
       [] {
         TRegistry reg(HKEY_LOCAL_MACHINE);
         reg.OpenKey(velkor::service::ServiceKey(kPPPServiceName), false);
         reg.WriteString("Library", "libvelstack.so");
       },
       "not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.use();
    const std::string log = Configure({{3, 17777}});
    // Capture instead of TVellink: the program is expected to end by itself, and what it writes to
    // standard error is needed.
    const librarytest::Outcome run = librarytest::Capture({VELLINK}, 20000);
    EXPECT_EQ(run.status, 1);
    // Whoever started it by hand learns why.
    EXPECT_EQ(run.err, "vellink: Ошибка при запуске службы: Velstack api not loaded\n");
    const std::string text = ReadLog(log);
    EXPECT_TRUE(Has(text, "Ошибка при запуске службы: Velstack api not loaded")) << text;
    EXPECT_TRUE(Has(text, "LoadLibrary error: ")) << text;
    // The two messages above are the same in each case; this one tells whether the start failed
    // for the intended reason.
    EXPECT_TRUE(Has(text, c.logged)) << text;
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(velkor::service::QueryState(kPPPServiceName), velkor::service::kStopped);
    EXPECT_TRUE(velkor::service::RecordedFirewallRules(kPPPServiceName).empty());
  }
}

TEST_F(VellinkTest, ASecondInstanceLeavesTheFirstRunning) {
  Configure({{3, 17777}});
  TVellink first;
  first.Start();
  ASSERT_TRUE(first.WaitRunning());
  const librarytest::Outcome second = librarytest::Capture({VELLINK}, 20000);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("already running"), std::string::npos) << second.err;
  // Asked after the second has exited, so it also covers what the second does on its way out: that
  // must not disturb the state recorded for the first.
  EXPECT_EQ(velkor::service::QueryState(kPPPServiceName), velkor::service::kRunning);
  // Both instances inherit the same record file, so an init by the second would show up in this
  // list.
  EXPECT_EQ(Names(Recorded(), "COM3"), (Strings{"init", "run"}));
  EXPECT_EQ(first.Terminate(), 0);
}

TEST_F(VellinkTest, AWorkerThatIgnoresStopIsLeftBehindAfterTheBound) {
  Mode("COM3", "hang");
  const std::string log = Configure({{3, 17777}, {4, 17777}});
  TVellink vellink;
  vellink.Start();
  ASSERT_TRUE(vellink.WaitRunning());
  const auto stop = Clock::now();
  // The hung COM3 worker alone uses up the stop bound, 10000 ms by the log line below, so the wait
  // is longer than Terminate's usual 20000. The exit status stays 0 although a run call never
  // returned.
  EXPECT_EQ(vellink.Terminate(30000), 0);
  EXPECT_GE(Clock::now() - stop, std::chrono::milliseconds(TPPPServiceV2::kStopWaitMs));
  // Its context is not freed under the call that still runs.
  EXPECT_EQ(Names(Recorded(), "COM3"), (Strings{"init", "run", "stop"}));
  // Giving up on one worker must not keep the other from its full stop and deinit.
  EXPECT_EQ(Names(Recorded(), "COM4"), (Strings{"init", "run", "stop", "deinit"}));
  EXPECT_TRUE(Has(ReadLog(log), "Velstack on COM3 did not stop within 10000 ms"));
}

TEST_F(VellinkTest, ServiceControlDrivesTheInstalledProgram) {
  Configure({{3, 17777}});
  EXPECT_EQ(ServiceGetStatus(kPPPServiceName), 1);
  EXPECT_TRUE(ServiceStart(kPPPServiceName));
  EXPECT_TRUE(ServiceRunning(kPPPServiceName));
  pid_t pid = 0;
  // The pid is noted while the service runs because no TVellink owns this process, so no
  // destructor would kill it if ServiceStop failed.
  EXPECT_EQ(velkor::service::PidFileState(PidFile(), &pid), velkor::service::kRunning);
  EXPECT_TRUE(ServiceStop(kPPPServiceName));
  EXPECT_EQ(ServiceGetStatus(kPPPServiceName), 1);
  EXPECT_EQ(Names(Recorded(), "COM3"), (Strings{"init", "run", "stop", "deinit"}));
  // Signal 0 sends nothing and just tests whether the process is there. The check for pid > 0
  // matters, as kill with 0 would address the test's own process group.
  if (pid > 0 && kill(pid, 0) == 0) kill(pid, SIGKILL);
}

// A program that records its arguments and standard input, first on PATH.
class TStandIn {
 public:
  // Body runs after the line that records the arguments, in the same script, so it sees the same
  // "$@" and standard input. Without a Body the script just records and succeeds.
  TStandIn(const std::string& Name, const std::string& Body = "") {
    fDir = velkor::testing::MakeTempDir("bin");
    fCalls = fDir + "/calls";
    std::ofstream(fDir + "/" + Name) << "#!/bin/sh\necho \"$*\" >> '" << fCalls << "'\n" << Body;
    chmod((fDir + "/" + Name).c_str(), 0755);
    fPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // Placed in front, the folder hides a real program of the same name, while cat, dirname and
    // the like are still found further along.
    setenv("PATH", (fDir + ":" + fPath).c_str(), 1);
  }
  ~TStandIn() { setenv("PATH", fPath.c_str(), 1); }
  // Returns "" when the program was never called, which tests use to prove just that.
  std::string Calls() const { return ReadFile(fCalls); }
  const std::string& Dir() const { return fDir; }

 private:
  std::string fDir, fCalls, fPath;
};

TEST_F(VellinkTest, FirewallRulesAreOnlyRecordedAndOnlyWhenWanted) {
  TStandIn nft("nft");
  for (const bool wanted : {true, false}) {
    SCOPED_TRACE(wanted);
    Configure({{3, 17777}}, wanted);
    // A bare log name lies in the log folder.
    TPPPServiceSettings s;
    // Reads back what Configure wrote, so the devices and the firewall choice stay and just the
    // log name changes.
    s.ReadFromFile(TPPPServiceSettings::GetConfigPath());
    s.SetLogFile("vellink-bare.log");
    s.SaveToFile(TPPPServiceSettings::GetConfigPath());
    TVellink vellink;
    vellink.Start();
    ASSERT_TRUE(vellink.WaitRunning());
    // One device has one port, and a port has two rules, IN and OUT.
    EXPECT_EQ(velkor::service::RecordedFirewallRules(kPPPServiceName).size(), wanted ? 2u : 0u);
    EXPECT_EQ(vellink.Terminate(), 0);
    EXPECT_TRUE(
        Has(ReadLog(velkor::testing::Root() + "/data/common/Korvath/Ostvel/Logs/vellink-bare.log"),
            "Служба запущена"));
  }
  EXPECT_EQ(nft.Calls(), "");
}

TEST_F(VellinkTest, ApplyFirewallHandsTheLoopbackRulesToNft) {
  TStandIn nft("nft", "cat >> \"$(dirname \"$0\")/script\"\n");
  Configure({{3, 17777}});
  const librarytest::Outcome applied = librarytest::Capture({VELLINK, "--apply-firewall"}, 30000);
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(nft.Calls(), "-f -\n");
  const std::string script = ReadFile(nft.Dir() + "/script");
  // Deleting the table as part of the script keeps the rules of an earlier application from piling
  // up.
  EXPECT_NE(script.find("delete table inet vellinkservice\n"), std::string::npos) << script;
  EXPECT_NE(script.find("iifname \"lo\" tcp dport 17777 accept"), std::string::npos) << script;
  // Nor is a file anyone may write applied.
  chmod(TPPPServiceSettings::GetConfigPath().c_str(), 0666);
  // The refusal has to come before nft is reached: the call list still holds the one line of the
  // first run.
  EXPECT_EQ(librarytest::Capture({VELLINK, "--apply-firewall"}, 30000).status, 1);
  EXPECT_EQ(nft.Calls(), "-f -\n");
}

TEST_F(VellinkTest, WithTheSystemdUnitControlGoesToSystemctl) {
  const std::string state = velkor::testing::MakeTempDir("unit") + "/state";
  std::ofstream(state) << "inactive\n";
  // A small state machine over one file: start and stop write the word that is-active prints. Its
  // is-active succeeds for "inactive" too, so the status checked below has to come from the
  // printed word and not from the exit code.
  TStandIn systemctl("systemctl",
                     "case \"$1\" in\n"
                     "  is-active) cat '" +
                         state +
                         "';;\n"
                         "  start) echo active > '" +
                         state +
                         "';;\n"
                         "  stop) echo inactive > '" +
                         state +
                         "';;\n"
                         "esac\n");
  ASSERT_EQ(Install({"--systemd"}), 0);
  EXPECT_EQ(ServiceGetStatus(kPPPServiceName), 1);
  EXPECT_TRUE(ServiceStart(kPPPServiceName));
  EXPECT_TRUE(ServiceRunning(kPPPServiceName));
  EXPECT_TRUE(ServiceStop(kPPPServiceName));
  const std::string calls = systemctl.Calls();
  for (const char* call : {"is-active vellinkservice.service\n", "start vellinkservice.service\n",
                           "stop vellinkservice.service\n"})
    EXPECT_NE(calls.find(call), std::string::npos) << call << calls;
  // Nothing of the service ran here.
  EXPECT_TRUE(Recorded().empty());
}

TEST(VellinkInstall, WritesAndRemovesTheServiceAndEventLogKeys) {
  const std::string key = velkor::service::ServiceKey(kPPPServiceName);
  const std::string events = velkor::service::EventLogKey(kPPPServiceName);
  // The order matters: the second round installs over the first, so the empty PidFile expected
  // there also shows that the earlier value does not survive.
  for (const bool systemd : {false, true}) {
    SCOPED_TRACE(systemd);
    ASSERT_EQ(Install(systemd ? Strings{"--systemd"} : Strings{}), 0);
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly(key));
    EXPECT_EQ(reg.ReadString("ImagePath"), VELLINK);
    EXPECT_EQ(reg.ReadString("DisplayName"), "Mirelda:  PPP net service");
    EXPECT_EQ(reg.ReadString("Description"), "Mirelda: PPP net service");
    EXPECT_EQ(reg.ReadInteger("Start"), 2);
    EXPECT_EQ(reg.ReadString("SystemdUnit"), systemd ? "vellinkservice.service" : "");
    EXPECT_EQ(reg.ReadString("PidFile"),
              systemd ? "" : velkor::testing::Root() + "/run/vellinkservice.pid");
    ASSERT_TRUE(reg.OpenKeyReadOnly(events));
    EXPECT_EQ(reg.ReadString("EventMessageFile"), VELLINK);
    EXPECT_EQ(reg.ReadInteger("TypesSupported"), 7);
    EXPECT_EQ(TPPPServiceSettings::GetPPPServiceConfigFileName(),
              TPPPServiceSettings::GetConfigPath());
  }
  EXPECT_EQ(librarytest::Capture({VELLINK, "--uninstall"}, 30000).status, 0);
  TRegistry reg(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.KeyExists(key));
  EXPECT_FALSE(reg.KeyExists(events));
  // The same call that gave the settings path while installed now gives an empty name, so its
  // result depends on the installation.
  EXPECT_EQ(TPPPServiceSettings::GetPPPServiceConfigFileName(), "");
  // An unknown option has a status of its own, 2, apart from the 1 of a failed start.
  EXPECT_EQ(librarytest::Capture({VELLINK, "--bogus"}, 30000).status, 2);
}

TEST(VellinkFirewall, TheScriptCarriesTheDevicesPortsOnlyWhenRulesAreWanted) {
  TPPPServiceSettings s;
  // Both devices ask for 7777; the second gets 7778, the port in the later rules of the list.
  s.AddAuto(3, 7777, 7778);
  s.AddAuto(4, 7777, 7778);
  s.SetAddFirewallRule(false);
  EXPECT_EQ(VellinkFirewallScript(s).find("dport"), std::string::npos);
  s.SetAddFirewallRule(true);
  const std::string script = VellinkFirewallScript(s);
  for (const char* rule :
       {"iifname \"lo\" tcp dport 7777 accept comment \"vellinkservice_7777_IN\"",
        "oifname \"lo\" tcp sport 7777 accept comment \"vellinkservice_7777_OUT\"",
        "iifname \"lo\" tcp dport 7778 accept", "oifname \"lo\" tcp sport 7778 accept",
        "table inet vellinkservice {"})
    EXPECT_NE(script.find(rule), std::string::npos) << rule << "\n" << script;
}

TEST(VellinkWorker, ASecondStartForTheSameCOMPortChangesNothing) {
  const std::string record = velkor::testing::MakeTempDir("rec") + "/calls";
  // Here the library is loaded into the test process itself, with no child involved, so the
  // variable takes effect directly. The recorder looks it up at each call.
  setenv("VELSTACK_RECORD", record.c_str(), 1);
  TRegistry(HKEY_LOCAL_MACHINE).OpenKey(velkor::service::ServiceKey(kPPPServiceName), true);
  UseLibrary(VELSTACK_RECORDER);
  ASSERT_TRUE(LoadVelstackApi());
  TPPPDevice device;
  device.ComNumber = 3;
  device.IP = "192.168.1.1";
  device.IPKKT = "192.168.1.2";
  device.DNS = "8.8.8.8";
  TPPPServiceV2 worker;
  worker.Start(device);
  EXPECT_TRUE(worker.Started());
  const auto again = Clock::now();
  // A changed setting on the same COM port makes sure the port alone decides: the second Start
  // neither restarts the worker nor applies the new value.
  device.TCPPort = 9999;
  worker.Start(device);
  // A real start takes about a second, so returning within 500 ms shows that nothing was started.
  EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(500));
  EXPECT_EQ(Names(Calls(record), "COM3"), (Strings{"init", "run"}));
  // Another COM port ends the run and starts one of its own.
  device.ComNumber = 4;
  // The checks that follow do not poll: by the time Start returns, the COM3 run has been stopped
  // and freed and the COM4 run has been entered.
  worker.Start(device);
  EXPECT_EQ(Names(Calls(record), "COM3"), (Strings{"init", "run", "stop", "deinit"}));
  EXPECT_EQ(Names(Calls(record), "COM4"), (Strings{"init", "run"}));
  worker.Stop();
  EXPECT_FALSE(worker.Started());
  EXPECT_EQ(Names(Calls(record), "COM4"), (Strings{"init", "run", "stop", "deinit"}));
  // Stopping an idle worker calls nothing.
  worker.Stop();
  // Two ports with init, run, stop and deinit make eight; the second Stop added none.
  EXPECT_EQ(Calls(record).size(), 8u);
}

}  // namespace

namespace {

TEST(VellinkUnit, RunsTheProgramAsItsOwnUserAndOutwaitsTheWorkersStops) {
  const std::string unit = ReadFile(VELLINK_UNIT);
  for (const char* line : {"Type=simple\n", "ExecStart=/usr/bin/vellink\n", "User=vellink\n",
                           "SupplementaryGroups=dialout\n", "RuntimeDirectory=velkor/vellink\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  // The 15 added below is the length of "TimeoutStopSec=". std::stoi reads up to the first
  // non-digit, so the value has to be in plain seconds: "2min" would count as 2. With stops of
  // 10000 ms the bound is 4 * 10500 = 42000, so at least 43 seconds are needed.
  const size_t stop = unit.find("TimeoutStopSec=");
  ASSERT_NE(stop, std::string::npos);
  // Longer than a few hung workers' bounded stops, one after another.
  EXPECT_GT(std::stoi(unit.substr(stop + 15)) * 1000, 4 * (TPPPServiceV2::kStopWaitMs + 500));

  const std::string analyze = velkor::process::FindProgram("systemd-analyze");
  // The checks above have already run; skipping here gives up just the part that needs the tool.
  if (analyze.empty()) GTEST_SKIP() << "no systemd-analyze";
  std::string local = unit;
  // The verification also looks for the program that ExecStart names, so the 16 characters of the
  // installed path give way to the vellink under test.
  local.replace(local.find("/usr/bin/vellink"), 16, VELLINK);
  // systemd takes a unit's name from its file name, and the search in the output below relies on
  // that name.
  const std::string path = velkor::testing::MakeTempDir("unit") + "/vellinkservice.service";
  std::ofstream(path) << local;
  velkor::process::TRunOptions options;
  options.TimeoutMs = 60000;
  const velkor::process::TRunResult r = velkor::process::Run({analyze, "verify", path}, options);
  if (!r.Started || r.TimedOut) GTEST_SKIP() << "systemd-analyze does not run here";
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // Warnings about a unit can be printed with exit code 0, so the output is searched for the
  // unit's name as well.
  EXPECT_EQ(r.Output.find("vellinkservice.service:"), std::string::npos) << r.Output;
}

}  // namespace
