#pragma once
// Running vellink as a child in the foreground under the test's root: its
// installation, its settings file and library, and the calls a recording
// library saw.

#include <fcntl.h>
#include <signal.h>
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

#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/PPPServiceSettings.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "platform/testing/TestSupport.h"
#include "pppservice/untvellinkservice.h"
#include "platform/testing/TestPaths.h"

namespace vellinktest {

using Clock = std::chrono::steady_clock;

inline std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The service's log as text: the file holds the system code page.
inline std::string ReadLog(const std::string& Path) {
  return AnsiToUnicode(ReadFile(Path), LogFileCodePage());
}

inline bool WaitUntil(const std::function<bool()>& Done, int Ms = 20000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(Ms);
  while (!Done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// `vellink --install` into the test's root; its status.
inline int Install(const std::vector<std::string>& More = {}) {
  std::vector<std::string> args{VELLINK, "--install"};
  args.insert(args.end(), More.begin(), More.end());
  return librarytest::Capture(args, 30000).status;
}

// A copy of Library in a folder of its own that nobody else may write; the
// service's key names it.
inline std::string UseLibrary(const std::string& Library, mode_t Mode = 0755) {
  const std::string dir = velkor::testing::MakeTempDir("lib");
  chmod(dir.c_str(), 0755);
  const std::string path = dir + "/libvelstack.so";
  std::filesystem::copy_file(Library, path, std::filesystem::copy_options::overwrite_existing);
  chmod(path.c_str(), Mode);
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey(velkor::service::ServiceKey(kPPPServiceName), true);
  reg.WriteString("Library", path);
  return path;
}

struct TDeviceSpec {
  int Com;
  int Port;
};

// Writes Vellink.ini with the log on into a file of the root; returns the
// log's path.
inline std::string Configure(const std::vector<TDeviceSpec>& Devices, bool Firewall = true) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/vellink.log";
  const std::string path = TPPPServiceSettings::GetConfigPath();
  velkor::paths::EnsureDir(path.substr(0, path.rfind('/')));
  TPPPServiceSettings s;
  s.SetLog(true);
  s.SetLogFile(log);
  s.SetAddFirewallRule(Firewall);
  for (const TDeviceSpec& d : Devices) s.AddAuto(d.Com, d.Port, 7778);
  std::remove(path.c_str());
  s.SaveToFile(path);
  return log;
}

inline std::string PidFile() {
  return Tvellinkservice::GetPidFileName();
}

// The calls of the recording library: "<call> COM<n>" with their times.
struct TCall {
  std::string Name;
  std::string Com;
  long long Ms = 0;
};

inline std::vector<TCall> Calls(const std::string& Record) {
  std::vector<TCall> calls;
  std::istringstream in(ReadFile(Record));
  for (TCall c; in >> c.Name >> c.Com >> c.Ms;) calls.push_back(c);
  return calls;
}

inline std::vector<std::string> Names(const std::vector<TCall>& Calls, const std::string& Com) {
  std::vector<std::string> names;
  for (const TCall& c : Calls)
    if (c.Com == Com) names.push_back(c.Name);
  return names;
}

// vellink in the foreground, killed when the test leaves it running.
class TVellink {
 public:
  TVellink() = default;
  ~TVellink() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }
  TVellink(const TVellink&) = delete;
  TVellink& operator=(const TVellink&) = delete;

  void Start() {
    FPid = fork();
    if (FPid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      execl(VELLINK, VELLINK, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  pid_t Pid() const { return FPid; }
  // Running: it holds its pid file with its pid in it.
  bool WaitRunning(int Ms = 20000) {
    return WaitUntil(
               [this] {
                 return velkor::service::PidFileState(PidFile()) == velkor::service::kRunning ||
                        Ended();
               },
               Ms) &&
           !Ended();
  }
  // The exit status once it has ended within Ms; -1 while it runs.
  int Wait(int Ms) {
    WaitUntil([this] { return Ended(); }, Ms);
    return FStatus;
  }
  int Terminate(int Ms = 20000) {
    if (FPid > 0 && FStatus < 0) kill(FPid, SIGTERM);
    return Wait(Ms);
  }

 private:
  bool Ended() {
    if (FStatus >= 0) return true;
    int status = 0;
    if (FPid <= 0 || waitpid(FPid, &status, WNOHANG) != FPid) return false;
    FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FPid = -1;
    return true;
  }

  pid_t FPid = -1;
  int FStatus = -1;
};

}  // namespace vellinktest
