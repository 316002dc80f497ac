// The whole road: the emulator on a pty mapped to COM3, vellink relaying a
// loopback port to it through the Velstack stand-in, and the registered
// driver run by velkor-script over connection type 7.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "emulator/Emulator.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/paths/Paths.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "platform/testing/TestPaths.h"
#include "pppservice/tests/VellinkSupport.h"

using namespace vellinktest;
using librarytest::Capture;
using librarytest::Lines;
using librarytest::Outcome;
using librarytest::RunScript;
using linktest::FreeTcpPort;

namespace {

// Compares whole lines, so "TCPPort = 77" is not found in "TCPPort = 7700".
bool Has(const std::vector<std::string>& Lines, const std::string& Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

// The middle of the line is free, so a test can name the start and the message of an error without
// its number. The size check keeps the compare position from wrapping below zero on a line shorter
// than Suffix.
bool HasPrefix(const std::vector<std::string>& Lines, const std::string& Prefix,
               const std::string& Suffix) {
  for (const std::string& l : Lines)
    if (l.rfind(Prefix, 0) == 0 && l.size() >= Suffix.size() &&
        l.compare(l.size() - Suffix.size(), Suffix.size(), Suffix) == 0)
      return true;
  return false;
}

// The local addresses listening on Port ("0100007F" is 127.0.0.1).
std::vector<std::string> Listeners(int Port) {
  std::vector<std::string> found;
  for (const linktest::TTcpListener& l : linktest::TcpListeners(Port)) found.push_back(l.Address);
  return found;
}

// A failed ASSERT leaves only this function: the failure is recorded, but the calling test goes
// on.
void Register() {
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
}

// Lines with "=" set a property, the others call a method or print a property's value. One item at
// 46.50 is paid with 50. The text is emptied before the close, so the item's name is not still set
// when FNCloseCheckEx runs.
constexpr const char* kReceipt =
    "Connect\n"
    "GetECRStatus\n"
    "OpenSession\n"
    "CheckType = 1\n"
    "Quantity = 1\n"
    "Price = 46.50\n"
    "Department = 1\n"
    "Tax1 = 1\n"
    "StringForPrinting = \"Хлеб ржаной\"\n"
    "FNOperation\n"
    "StringForPrinting = \"\"\n"
    "Summ1 = 50\n"
    "FNCloseCheckEx\n"
    "IPAddress\n"
    "ComputerName\n"
    "TCPPort\n"
    "Disconnect\n";

// The parameter is the emulator's protocol, 1 or 2, and becomes part of the test's name, as in
// Protocol2.
class VellinkRoad : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Protocols, VellinkRoad, ::testing::Values(1, 2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(VellinkRoad, TheDriverClosesAReceiptThroughTheService) {
  Register();
  velkor::emu::Emulator emu(GetParam());
  linktest::MapCom(3, emu.StartPty());
  // Registration, library and device list must be in place before Start, because the service works
  // from them once it is up.
  ASSERT_EQ(Install(), 0);
  UseLibrary(VELSTACK_STANDIN);
  const int port = FreeTcpPort();
  Configure({{3, port}});
  TVellink vellink;
  vellink.Start();
  ASSERT_TRUE(vellink.WaitRunning());
  // The relay opens its port on a worker thread, so a service that reports running does not yet
  // prove that the port can be reached.
  ASSERT_TRUE(WaitUntil([&] { return !Listeners(port).empty(); }));
  // The whole list is compared: a second listener, or one bound to all addresses instead of
  // loopback, fails the test.
  EXPECT_EQ(Listeners(port), std::vector<std::string>{"0100007F"});

  // The emulator counts protocols from 1 and the driver from 0, so 2 becomes ProtocolType 1 and 1
  // becomes 0.
  const Outcome run = RunScript(fmt::format("ConnectionType = 7\nProtocolType = {}\nComNumber = 3\n"
                                            "Timeout = 1000\nPassword = 30\n",
                                            GetParam() == 2 ? 1 : 0) +
                                kReceipt);
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const char* line :
       {"Connect: 0 Ошибок нет", "GetECRStatus: 0 Ошибок нет", "FNOperation: 0 Ошибок нет",
        "FNCloseCheckEx: 0 Ошибок нет", "IPAddress = 127.0.0.1", "ComputerName = 127.0.0.1"})
    EXPECT_TRUE(Has(lines, line)) << line << "\n" << run.out;
  EXPECT_TRUE(Has(lines, fmt::format("TCPPort = {}", port))) << run.out;
  // The service ends before the emulator does; the other way round the relay would see its line
  // hang up and report a failed run.
  EXPECT_EQ(vellink.Terminate(), 0);
  emu.Stop();
  // The frames reached the device unchanged.
  EXPECT_GE(emu.Device().Received().size(), 5u);
}

// `flock -s /dev/fd/3 cat` run as uid 65534 and handed File as its
// descriptor 3: it opens File itself through it, as a user who may read the
// file, wherever the test's folders lie, and holds a shared lock on it until
// its input is closed.
class TForeignLock {
 public:
  TForeignLock(const std::string& Setpriv, const std::string& Flock, const std::string& File) {
    const int file = open(File.c_str(), O_RDONLY | O_CLOEXEC);
    // The pipe is the holder's leash: cat reads from it, and the parent keeps the write end.
    // O_CLOEXEC matters here, since a write end inherited by cat would keep its input open for
    // good.
    int input[2];
    if (file < 0 || pipe2(input, O_CLOEXEC) != 0) {
      if (file >= 0) close(file);
      return;
    }
    FPid = fork();
    if (FPid == 0) {
      dup2(input[0], 0);
      // Descriptor 3 has to survive exec. dup2 makes a copy without the close-on-exec flag, but on
      // equal numbers it does nothing and the flag stays, so in that case it is cleared directly.
      if (file == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(file, 3) != 3) _exit(127);
      execl(Setpriv.c_str(), "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            Flock.c_str(), "-s", "/dev/fd/3", "cat", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(file);
    close(input[0]);
    FInput = input[1];
  }
  ~TForeignLock() {
    // Closing comes before waiting: cat ends at end of input, flock ends with it and drops the
    // lock. In the other order waitpid would never return.
    if (FInput >= 0) close(FInput);
    if (FPid > 0) waitpid(FPid, nullptr, 0);
  }
  // Held: nobody else gets the file exclusively, while the holder lives.
  bool Held(const std::string& File) {
    const int fd = open(File.c_str(), O_RDONLY | O_CLOEXEC);
    // Asks for the exclusive lock without waiting; EWOULDBLOCK means that somebody holds the file.
    // A lock won by this probe is gone again when fd is closed.
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0) close(fd);
    // waitpid with WNOHANG gives 0 only while the child is still running, so a lock held by
    // somebody else after its death does not count.
    return held && waitpid(FPid, nullptr, WNOHANG) == 0;
  }

 private:
  pid_t FPid = -1;
  int FInput = -1;
};

TEST(VellinkRoadPidFile, AnotherUsersLockOnThePidFileDoesNotKeepTheServiceDown) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the lock is taken as uid 65534";
  const std::string setpriv = velkor::process::FindProgram("setpriv");
  const std::string flock = velkor::process::FindProgram("flock");
  if (setpriv.empty() || flock.empty()) GTEST_SKIP() << "no setpriv or flock";
  Register();
  velkor::emu::Emulator emu(1);
  linktest::MapCom(3, emu.StartPty());
  ASSERT_EQ(Install(), 0);
  UseLibrary(VELSTACK_STANDIN);
  const int port = FreeTcpPort();
  Configure({{3, port}});
  // The pid file as a killed service leaves it, readable by every user.
  const std::string pidFile = PidFile();
  velkor::paths::EnsureDir(pidFile.substr(0, pidFile.rfind('/')));
  std::ofstream(pidFile) << "";
  chmod(pidFile.c_str(), 0644);
  TForeignLock lock(setpriv, flock, pidFile);
  // setpriv and flock need a moment to start. Without this wait the service could reach the pid
  // file first and the test would prove nothing.
  ASSERT_TRUE(WaitUntil([&] { return lock.Held(pidFile); }));

  TVellink vellink;
  vellink.Start();
  ASSERT_TRUE(vellink.WaitRunning());
  ASSERT_TRUE(WaitUntil([&] { return !Listeners(port).empty(); }));
  const Outcome run = RunScript(
      "ConnectionType = 7\nComNumber = 3\nTimeout = 1000\nConnect\n"
      "GetECRStatus\nDisconnect\n");
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_TRUE(Has(lines, "Connect: 0 Ошибок нет")) << run.out << run.err;
  EXPECT_TRUE(Has(lines, "GetECRStatus: 0 Ошибок нет")) << run.out;
  EXPECT_EQ(vellink.Terminate(), 0);
  // The foreign lock is still held at this point, so a locked pid file alone must not make the
  // service look as if it were running.
  EXPECT_EQ(velkor::service::QueryState(kPPPServiceName), velkor::service::kStopped);
}

// A listener of uid 65534 on 127.0.0.1:Port, as another user may start one
// on a relay port while the service is down. It takes every connection and
// counts what comes over them; it ends with the count's sign (0: nothing
// came) once its control pipe is closed.
class TListenerAsNobody {
 public:
  explicit TListenerAsNobody(int Port) {
    // ready carries one byte up to the parent once the child listens. control carries no data: its
    // closing is the signal to end.
    int ready[2], control[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    if (pipe2(control, O_CLOEXEC) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      close(ready[0]);
      // The child gives up its own copy of the write end, or the parent's close would never show
      // as a hang-up.
      close(control[1]);
      // Done before the socket is made, so that the socket belongs to uid 65534. The user id goes
      // last because the group calls need root.
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
          setresuid(65534, 65534, 65534) != 0)
        _exit(126);
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      const int on = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(Port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0)
        _exit(125);
      if (write(ready[1], "x", 1) != 1) _exit(124);
      // Entry 0 is the control pipe, entry 1 the listener, and accepted connections follow.
      std::vector<pollfd> fds = {{control[0], POLLIN, 0}, {fd, POLLIN, 0}};
      size_t got = 0;
      for (;;) {
        // Any event on the control pipe ends the loop, and so does a minute in which nothing
        // happens.
        if (poll(fds.data(), fds.size(), 60000) <= 0 || fds[0].revents != 0) break;
        // Walks by index because push_back may move the entries. A connection added in this round
        // has revents 0 and is passed over until the next poll.
        for (size_t i = 1; i < fds.size(); ++i) {
          if (fds[i].revents == 0) continue;
          if (i == 1) {
            const int c = accept(fd, nullptr, nullptr);
            if (c >= 0) fds.push_back({c, POLLIN, 0});
            continue;
          }
          char buf[256];
          const ssize_t n = read(fds[i].fd, buf, sizeof buf);
          // A connection at its end would be reported readable on each poll, so it is no longer
          // watched for input.
          if (n > 0)
            got += static_cast<size_t>(n);
          else
            fds[i].events = 0;
        }
      }
      // An exit status keeps only eight bits, so the count is reduced to a sign: 256 bytes would
      // otherwise read as 0.
      _exit(got > 0 ? 1 : 0);
    }
    // With the parent's copy closed, a child that dies before it listens shows at once as end of
    // file, and FListening stays false without the ten-second wait.
    close(ready[1]);
    close(control[0]);
    FControl = control[1];
    pollfd p{ready[0], POLLIN, 0};
    char c = 0;
    FListening = poll(&p, 1, 10000) == 1 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~TListenerAsNobody() { Result(); }
  bool Listening() const { return FListening; }
  // Its exit status: 0 when no byte reached it.
  int Result() {
    // Can be called again: descriptor and pid are reset, so the pipe is closed and the child
    // reaped once, and later calls, the destructor's included, return the kept status.
    if (FControl >= 0) close(FControl);
    FControl = -1;
    if (FPid > 0) {
      int status = 0;
      waitpid(FPid, &status, 0);
      FPid = -1;
      // 128 stands for a child that did not exit by itself, which keeps it apart from the 0 and 1
      // of the count and the 124 to 126 of a failed set-up.
      FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    return FStatus;
  }

 private:
  pid_t FPid = -1;
  int FControl = -1;
  bool FListening = false;
  int FStatus = -1;
};

TEST(VellinkRoadRefusals, TheDriverNamesWhyTheServiceCannotBeReached) {
  Register();
  // Removes whatever registration an earlier test left, so that the first Connect meets a machine
  // without the service.
  TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(velkor::service::ServiceKey(kPPPServiceName));
  // Each call is a new script run, and the properties are printed after Connect even when it
  // fails. The steps below clear one obstacle after another: not installed, not running, COM port
  // not configured.
  const auto connect = [](int Com) {
    return Lines(RunScript(fmt::format("ConnectionType = 7\nComNumber = {}\nTimeout = 300\n"
                                       "Connect\nIPAddress\nComputerName\nUseIPAddress\n"
                                       "TCPPort\nTCPConnectionTimeout\n",
                                       Com))
                     .out);
  };

  std::vector<std::string> lines = connect(3);
  EXPECT_TRUE(HasPrefix(lines, "Connect: -", " Служба vellinkservice не установлена")) << lines[0];
  // Making the driver pointed the settings at the relay.
  for (const char* line : {"IPAddress = 127.0.0.1", "ComputerName = 127.0.0.1",
                           "UseIPAddress = true", "TCPPort = 7700", "TCPConnectionTimeout = 2000"})
    EXPECT_TRUE(Has(lines, line)) << line;

  ASSERT_EQ(Install(), 0);
  lines = connect(3);
  EXPECT_TRUE(HasPrefix(lines, "Connect: -", " Служба vellinkservice не запущена")) << lines[0];

  const std::string record = velkor::testing::MakeTempDir("rec") + "/calls";
  // Set before the start, so that the service process inherits it.
  setenv("VELSTACK_RECORD", record.c_str(), 1);
  UseLibrary(VELSTACK_RECORDER);
  const int port = FreeTcpPort();
  Configure({{3, port}});
  TVellink vellink;
  vellink.Start();
  ASSERT_TRUE(vellink.WaitRunning());
  // Only COM3 is configured, so asking for COM4 reaches a running service that does not know the
  // port.
  lines = connect(4);
  EXPECT_TRUE(HasPrefix(lines, "Connect: -", " Порт COM4отсутствует в конфигурации vellinkservice"))
      << lines[0];

  // The recorder relays nothing: another user's listener on COM3's port is
  // refused as type 1 refuses another user's server, and gets no byte.
  if (geteuid() == 0) {
    TListenerAsNobody other(port);
    ASSERT_TRUE(other.Listening());
    lines = connect(3);
    // There may be no account for the uid; the expected message then has the bare number without a
    // name.
    const passwd* nobody = getpwuid(65534);
    const std::string named =
        nobody ? fmt::format("{} (uid 65534)", nobody->pw_name) : std::string("uid 65534");
    // lines[0] is read next, so an empty output has to end the test here.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Connect: -16 ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(fmt::format("порт {}, работает от пользователя {}", port, named)),
              std::string::npos)
        << lines[0];
    // Result first closes the control pipe and waits for the child, so the answer covers the whole
    // time the listener was up.
    EXPECT_EQ(other.Result(), 0) << "a byte went to the other user's listener";
  }
  EXPECT_EQ(vellink.Terminate(), 0);
}

}  // namespace
