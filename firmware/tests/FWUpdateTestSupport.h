#pragma once
// The updaters' tests: the driver library registered, so that the updaters
// make their private objects through COM as in a host; a device emulator on
// a pty mapped to COM1; short waits.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "emulator/Emulator.h"
#include "firmware/DFU.h"
#include "firmware/FWUpdater.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/tests/LinkTestSupport.h"
#include "link/tests/SearchTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

namespace fwtest {

using velkor::emu::DeviceState;
using velkor::emu::Emulator;

// A loopback port nobody listens on: the search's network fallback meets
// no other test's device there.
inline int32_t ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Bytes of every value in a random order.
inline std::string RandomImage(size_t Size) {
  std::mt19937 gen(20261216);
  std::string out(Size, '\0');
  for (size_t i = 0; i < Size; ++i) out[i] = static_cast<char>(i < 256 ? i : gen() & 0xFF);
  std::shuffle(out.begin(), out.end(), gen);
  return out;
}

inline std::string WriteFile(const std::string& Name, const std::string& Data) {
  const std::string path = velkor::testing::MakeTempDir("fw") + "/" + Name;
  std::ofstream(path, std::ios::binary) << Data;
  return path;
}

// The status text of an update refused a file that is no regular file: What
// names what it is ("Is a named pipe (FIFO)").
inline std::string NotRegularFileError(const std::string& File, const char* What) {
  return "Ошибка обновления: Cannot open file \"" + File + "\". " + What;
}

// The DFU tool the updaters start.
inline void SetTool(const std::string& Path) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey(kDFUUtilKey, true);
  reg.WriteString(kDFUUtilValue, Path);
}

// A shell script in place of the DFU tool.
inline std::string FakeTool(const std::string& Body) {
  const std::string path = velkor::testing::MakeTempDir("tool") + "/dfu-util";
  std::ofstream(path) << "#!/bin/sh\n" << Body;
  ::chmod(path.c_str(), 0755);
  SetTool(path);
  return path;
}

// A fake tool that writes the image where the device in download mode
// takes it.
inline void ToolWritingTo(const std::string& Drop) {
  FakeTool("cp \"$2\" " + Drop + ".part && mv " + Drop + ".part " + Drop + " && echo Done!\n");
}

// Whether a process has ended: gone, or a zombie nobody has reaped yet.
inline bool Ended(pid_t Pid) {
  std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z' ||
         line[paren + 2] == 'X';
}

// A fake tool that tells its pid in Folder/pid and then waits for ten
// minutes as itself, as a tool waiting for its device would.
inline void ToolThatWaits(const std::string& Folder) {
  FakeTool("echo $$ > " + Folder + "/pid.part && mv " + Folder + "/pid.part " + Folder +
           "/pid\nexec sleep 600\n");
}

// The pid ToolThatWaits tells, once it runs; 0 when it did not start.
inline pid_t WaitingToolPid(const std::string& Folder) {
  pid_t pid = 0;
  linktest::WaitUntil(
      [&] {
        std::ifstream(Folder + "/pid") >> pid;
        return pid > 0;
      },
      40000);
  return pid;
}

// A device that comes back elsewhere after its restart: once Ready holds,
// it answers at Speed on a new line mapped to COM2, and the old line goes
// away with it.
class TDeviceMover {
 public:
  TDeviceMover(Emulator& Emu, uint32_t Speed, std::function<bool()> Ready)
      : FThread([this, &Emu, Speed, Ready = std::move(Ready)] {
          while (!FDone && !Ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          Emu.SetSpeed(Speed);
          const std::string moved = Emu.StartPty();
          linktest::ClearComMap();
          linktest::MapCom(2, moved);
        }) {}
  ~TDeviceMover() { Join(); }
  void Join() {
    FDone = true;
    if (FThread.joinable()) FThread.join();
  }

 private:
  std::atomic<bool> FDone{false};
  std::thread FThread;
};

class FWUpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(linktest::RegisterDriverLibrary(), 0);
    linktest::ClearComMap();
    linktest::SetDriverParam("SearchTimeout", 100);
    for (const char* name :
         {"FWUpdDelayBeforeWrite", "FWUpdDelayBeforeSearch", "FWUpdDelayAfterReboot"})
      linktest::SetDriverParam(name, 20);
    linktest::SetDriverParam("FWUpdWriteTimeout", 50);
    linktest::SetDriverParam("ConnectionTimeout", 100);
    TFWUpdaterTimings& t = FWUpdaterTimings();
    t.AfterWriteMs = 20;
    t.AfterRebootMs = 20;
    t.SyncCharMs = 3000;
    t.ToolLimitMs = 10000;
    t.ToolKillGraceMs = 500;
    t.FallbackAddress = "127.0.0.1";
    t.FallbackPort = ClosedPort();
    FLog = linktest::StartLog();
  }

  // The device on COM1, speaking Protocol at any speed.
  Emulator& Device(int Protocol = 2) {
    FEmu = std::make_unique<Emulator>(Protocol);
    FEmu->Device().WithState([](DeviceState& s) { s.firmware.speedFollowsExchange = true; });
    FPath = FEmu->StartPty();
    linktest::MapCom(1, FPath);
    return *FEmu;
  }

  TConnectionParams Params(int Protocol = 2) const {
    TConnectionParams p;
    p.ComNumber = 1;
    p.BaudRate = 6;
    p.Timeout = 1000;
    p.ProtocolType = Protocol == 2 ? 1 : 0;
    return p;
  }

  // Starts the update and waits for its end; false when it did not end.
  static bool RunToEnd(TFWUpdater& Updater, const std::string& File, const TConnectionParams& P,
                       bool SaveTables = true, bool SaveCash = true, TFFDUpdateParams FFD = {}) {
    Updater.Start(File, 0, P, SaveTables, SaveCash, FFD);
    return linktest::WaitUntil([&] { return !Updater.GetStarted(); }, 40000);
  }

  // The installs so far, read without copying the device's state: a mover
  // that waits for one sees it at once, also in a slow build.
  int Installs() const {
    int n = 0;
    FEmu->Device().WithState([&](DeviceState& s) { n = s.firmware.installs; });
    return n;
  }

  std::string Log() const { return AnsiToUnicode(linktest::ReadFile(FLog), LogFileCodePage()); }

  std::unique_ptr<Emulator> FEmu;
  std::string FPath;
  std::string FLog;
};

}  // namespace fwtest
