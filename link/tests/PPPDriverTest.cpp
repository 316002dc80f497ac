// The PPP connection: the relay's address written into the connection
// settings, the service's three refusals, and commands through the port the
// service's settings give for the COM number (the emulator on TCP stands in
// for the running service's relay).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "emulator/Emulator.h"
#include "link/PPPDriver.h"
#include "link/PPPServiceSettings.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "platform/testing/TestSupport.h"

using linktest::Bytes;
using linktest::Hex;

namespace {

// Imitates the service through what the driver looks at: a registry key, a locked pid file and a
// settings file. A test calls Install, Run and Configure for the state it needs, Install before
// Run because it sets the pid file's path. The driver works on params itself, not on a copy, so
// its changes show there and later changes to ComNumber reach it.
class PPPDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(velkor::service::ServiceKey(kPPPServiceName));
    std::remove(TPPPServiceSettings::GetConfigPath().c_str());
    params.ComNumber = 3;
    params.Timeout = 300;
    // Address, name, port and TLS mode differ from what the driver must set, so a value it failed
    // to replace would show.
    params.IPAddress = "10.1.1.1";
    params.ComputerName = "kkt";
    params.TCPPort = 1;
    params.TLSMode = 1;
  }
  void TearDown() override {
    // Closing a descriptor also releases its flock; -1 means that Run did not open it.
    if (fFd >= 0) close(fFd);
    if (fLockFd >= 0) close(fLockFd);
  }

  void Install() {
    fPidFile = velkor::testing::MakeTempDir("run") + "/vellinkservice.pid";
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(velkor::service::ServiceKey(kPPPServiceName), true));
    reg.WriteString("ImagePath", "/nonexistent/vellink");
    reg.WriteString("PidFile", fPidFile);
  }
  // Holds the instance lock and the pid file's lock with a pid in it, as the
  // running service does.
  void Run() {
    // A flock belongs to the open file, not to the process, so a second open of the same file
    // meets the lock even inside this test. LOCK_NB makes a lock already taken fail at once
    // instead of hanging.
    fLockFd = open((fPidFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(fLockFd, LOCK_EX | LOCK_NB), 0);
    fFd = open(fPidFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(flock(fFd, LOCK_EX | LOCK_NB), 0);
    const std::string pid = std::to_string(getpid());
    ASSERT_EQ(write(fFd, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
  }
  // Replaces the whole file, so sections from an earlier call are gone. The temporary stream is
  // closed at the end of the statement, so the text is on disk before the driver reads it.
  void Configure(const std::string& Sections) {
    const std::string path = TPPPServiceSettings::GetConfigPath();
    velkor::paths::EnsureDir(path.substr(0, path.rfind('/')));
    std::ofstream(path, std::ios::binary) << "[settings]\nLog=0\n" << Sections;
  }
  // Derives a separate address pair from the COM number, 2 giving .4 and .5 and 3 giving .6 and
  // .7, because sections with clashing addresses are dropped on reading.
  static std::string Section(int Com, int Port) {
    return "[COM" + std::to_string(Com) + "]\nTCPPort=" + std::to_string(Port) +
           "\nTCPPortKKT=7778\nSocksPort=1080\nIP=192.168.1." + std::to_string(2 * Com) +
           "\nIPKKT=192.168.1." + std::to_string(2 * Com + 1) + "\nDNS=8.8.8.8\n";
  }
  // Returns the error text, or "opened" on success, so that an unexpected success shows up as a
  // plain text mismatch.
  std::string OpenError(TPPPDriver& Driver) {
    try {
      Driver.OpenPort();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "opened";
  }
  // Sends one command over the open port and gives the first two answer bytes as hex; "FC 00" is
  // the command code followed by a zero byte.
  static std::string Metrics(TPPPDriver& Driver) {
    TCommandRec rec;
    rec.Code = 0xFC;
    rec.Command = Bytes("FC");
    rec.Timeout = 500;
    Driver.Send(rec);
    return Hex(rec.Answer.substr(0, 2));
  }

  TConnectionParams params;
  std::string fPidFile;
  int fFd = -1;
  int fLockFd = -1;
};

TEST_F(PPPDriverTest, MakingTheDriverPointsTheSettingsAtTheLocalRelay) {
  // Construction alone rewrites params, and no port is opened. Port 7700 stays until OpenPort
  // finds the one configured for the COM number.
  TPPPDriver driver(params);
  EXPECT_TRUE(params.UseTCP);
  EXPECT_TRUE(params.UseIPAddress);
  EXPECT_EQ(params.IPAddress, "127.0.0.1");
  EXPECT_EQ(params.ComputerName, "127.0.0.1");
  EXPECT_EQ(params.TCPPort, 7700);
  EXPECT_EQ(params.TCPConnectionTimeout, 2000);
  EXPECT_EQ(params.TLSMode, 0);
  EXPECT_FALSE(driver.GetPortOpened());
  EXPECT_EQ(driver.GetPortName(), "");
  EXPECT_FALSE(driver.GetPortLocked());
}

TEST_F(PPPDriverTest, RefusesWithTheServiceCondition) {
  TPPPDriver driver(params);
  EXPECT_EQ(OpenError(driver), "Служба vellinkservice не установлена");
  Install();
  EXPECT_EQ(OpenError(driver), "Служба vellinkservice не запущена");
  // A pid file left behind without its lock is not a running service.
  std::ofstream(fPidFile) << getpid();
  EXPECT_EQ(OpenError(driver), "Служба vellinkservice не запущена");
  // The leftover file is opened without truncation and overwritten with the same pid, so what
  // changes the outcome is the lock.
  Run();
  // No settings file: no devices.
  EXPECT_EQ(OpenError(driver), "Порт COM3отсутствует в конфигурации vellinkservice");
  Configure(Section(3, 7777));
  params.ComNumber = 4;
  EXPECT_EQ(OpenError(driver), "Порт COM4отсутствует в конфигурации vellinkservice");
  EXPECT_EQ(params.TCPPort, 7700);
}

TEST_F(PPPDriverTest, APortOutsideTheRangeIsNoDeviceAndIsNeverDialled) {
  // The emulator listens where the port cut to 16 bits would lead.
  velkor::emu::Emulator emu(1);
  const int port = emu.StartTcp();
  Install();
  Run();
  const std::string log = linktest::StartLog();
  // With port 40000 the file would say 105536, which cut to 16 bits is 40000 again. The emulator
  // would then see a connection, so a count of 0 proves that none was tried.
  Configure(Section(3, port + 65536));
  TPPPDriver driver(params);
  EXPECT_EQ(OpenError(driver), "Порт COM3отсутствует в конфигурации vellinkservice");
  Logger()->SetEnabled(false);
  const std::string line =
      "[COM3] TCPPort=" + std::to_string(port + 65536) + " is outside 1..65535: no device";
  EXPECT_NE(linktest::ReadFile(log).find(line), std::string::npos) << linktest::ReadFile(log);
  EXPECT_EQ(emu.Connections(), 0);
}

TEST_F(PPPDriverTest, ReachesTheDeviceOnTheServicePortForItsCOMNumber) {
  for (int protocol : {1, 2}) {
    SCOPED_TRACE(protocol);
    velkor::emu::Emulator first(protocol), second(protocol);
    const int firstPort = first.StartTcp();
    const int secondPort = second.StartTcp();
    Install();
    Run();
    // COM2 comes first in the file, so reaching the first emulator shows that the section is
    // chosen by its number and not by its position.
    Configure(Section(2, secondPort) + Section(3, firstPort));
    params.ProtocolType = protocol == 2 ? 1 : 0;
    TPPPDriver driver(params);
    driver.OpenPort();
    EXPECT_EQ(params.TCPPort, firstPort);
    EXPECT_EQ(Metrics(driver), "FC 00");
    // An open connection keeps its port; the next one reads the settings again.
    Configure(Section(3, secondPort));
    // Opening an open port does nothing: the connection stays with the first emulator although the
    // file now names the second. The counts of 1 at the end confirm that there was no reconnect.
    driver.OpenPort();
    EXPECT_EQ(Metrics(driver), "FC 00");
    driver.ClosePort();
    EXPECT_FALSE(driver.GetPortOpened());
    driver.OpenPort();
    EXPECT_EQ(params.TCPPort, secondPort);
    EXPECT_EQ(Metrics(driver), "FC 00");
    driver.ClosePort();
    EXPECT_EQ(first.Connections(), 1);
    EXPECT_EQ(second.Connections(), 1);
    close(fFd);
    fFd = -1;
  }
}

}  // namespace
