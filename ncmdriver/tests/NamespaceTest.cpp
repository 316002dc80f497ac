// velwire as a daemon between two network namespaces the test makes: the
// kernel's IP stack on both sides (198.18.0.1 and 198.18.0.2, no route
// out), the emulator's NCM function behind the adapter with its Ethernet
// side on a TAP in the other namespace, and the driver library reaching the
// device emulator over TCP through it. The normal build only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/testing/TestPaths.h"
#include "platform/testing/TestSupport.h"

namespace {

// What a test killed half way must still undo: every process group it
// started (the daemon, the helpers, the command running) and the two
// namespaces. The signal handler reads it, so fixed storage only.
struct TNsLeftovers {
  static constexpr int kGroups = 16;
  std::atomic<pid_t> Groups[kGroups] = {};
  char Netns[2][64] = {};
  std::atomic<bool> Armed{false};
};
TNsLeftovers gNsLeftovers;

void NsTrack(pid_t Group) {
  for (auto& g : gNsLeftovers.Groups) {
    pid_t free = 0;
    if (g.compare_exchange_strong(free, Group)) return;
  }
}
void NsUntrack(pid_t Group) {
  for (auto& g : gNsLeftovers.Groups) {
    pid_t mine = Group;
    g.compare_exchange_strong(mine, 0);
  }
}

// SIGTERM and SIGINT: the groups end (the daemon takes its interface with
// it), the namespaces go as ip netns del removes them, then the signal's own
// end. Only async-signal-safe calls.
void NsOnSignal(int Signal) {
  if (gNsLeftovers.Armed.load()) {
    for (auto& g : gNsLeftovers.Groups)
      if (pid_t p = g.load(); p > 0) kill(-p, SIGTERM);
    for (int i = 0; i < 60; ++i) {
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      bool alive = false;
      for (auto& g : gNsLeftovers.Groups)
        if (pid_t p = g.load(); p > 0 && kill(-p, 0) == 0) alive = true;
      if (!alive) break;
      timespec pause{0, 50 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    for (auto& g : gNsLeftovers.Groups)
      if (pid_t p = g.load(); p > 0) kill(-p, SIGKILL);
    for (const char* path : gNsLeftovers.Netns)
      if (path[0]) {
        umount2(path, MNT_DETACH);
        unlink(path);
      }
  }
  signal(Signal, SIG_DFL);
  raise(Signal);
}

// Args in a process group of its own, told to end when the test process
// does; its output to OutFd (or nowhere). Tracked until it is waited for.
pid_t NsSpawn(const std::vector<std::string>& Args, int OutFd) {
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, &old);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int fd = OutFd >= 0 ? OutFd : open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    dup2(fd, 2);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    std::vector<char*> argv;
    for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) {
    setpgid(pid, pid);
    NsTrack(pid);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return pid;
}

// Waits for a spawned command; its exit status, -1 when it did not exit.
int NsWait(pid_t Pid) {
  int st = 0;
  while (waitpid(Pid, &st, 0) < 0 && errno == EINTR) {
  }
  NsUntrack(Pid);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A shell command, its output dropped; 0 when it succeeded.
int NsSh(const std::string& Command) {
  const pid_t pid = NsSpawn({"/bin/sh", "-c", Command}, -1);
  return pid > 0 ? NsWait(pid) : -1;
}

std::string Output(const std::string& Command, int* Status = nullptr) {
  std::string out;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return out;
  const pid_t pid = NsSpawn({"/bin/sh", "-c", Command}, fds[1]);
  close(fds[1]);
  char b[4096];
  ssize_t n;
  while ((n = read(fds[0], b, sizeof b)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(b, static_cast<size_t>(n));
  close(fds[0]);
  const int st = pid > 0 ? NsWait(pid) : -1;
  if (Status) *Status = st;
  return out;
}

// A process started with an argument list; stopped by its pid.
pid_t Start(const std::vector<std::string>& Args, const std::string& OutFile) {
  const int fd = open(OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = NsSpawn(Args, fd);
  if (fd >= 0) close(fd);
  return pid;
}

int Stop(pid_t Pid) {
  if (Pid <= 0) return -1;
  kill(Pid, SIGTERM);
  int st = 0, result = -2;
  for (int i = 0; i < 100 && result == -2; ++i) {
    if (waitpid(Pid, &st, WNOHANG) == Pid)
      result = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (result == -2) {
    kill(Pid, SIGKILL);
    waitpid(Pid, &st, 0);
  }
  kill(-Pid, SIGKILL);  // what it left in its group
  NsUntrack(Pid);
  return result;
}

// Polls Pred, which runs commands, every 50 ms.
template <typename P>
bool WaitForCommands(P Pred, int TimeoutMs = 5000) {
  for (int t = 0; t < TimeoutMs; t += 50) {
    if (Pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Pred();
}

class Namespaces : public ::testing::Test {
 protected:
  void SetUp() override {
    if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy end-to-end test: normal build";
    const std::string id = std::to_string(getpid());
    A = "vwa" + id;
    B = "vwb" + id;
    Host = "vwh" + id.substr(0, 10);
    Dev = "vwd" + id.substr(0, 10);
    RemoveOrphans();
    // A kill from here on still removes what the test made.
    std::snprintf(gNsLeftovers.Netns[0], sizeof gNsLeftovers.Netns[0], "/var/run/netns/%s",
                  A.c_str());
    std::snprintf(gNsLeftovers.Netns[1], sizeof gNsLeftovers.Netns[1], "/var/run/netns/%s",
                  B.c_str());
    struct sigaction action = {};
    action.sa_handler = NsOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &OldTerm);
    sigaction(SIGINT, &action, &OldInt);
    gNsLeftovers.Armed = true;
    if (NsSh("ip netns add " + A) != 0) GTEST_SKIP() << "cannot make a network namespace";
    Made = true;
    if (NsSh("ip netns add " + B) != 0) GTEST_SKIP() << "cannot make a second namespace";
    if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun";
    NsSh("ip -n " + A + " link set lo up");
    NsSh("ip -n " + B + " link set lo up");
  }
  void TearDown() override {
    for (pid_t p : Helpers) Stop(p);
    if (Daemon > 0) Stop(Daemon);
    if (Made) {
      NsSh("ip netns del " + A);
      NsSh("ip netns del " + B);
    }
    if (gNsLeftovers.Armed.exchange(false)) {
      sigaction(SIGTERM, &OldTerm, nullptr);
      sigaction(SIGINT, &OldInt, nullptr);
    }
  }
  // Namespaces of test processes that no longer exist (killed before their
  // clean-up), and whatever still runs in them.
  static void RemoveOrphans() {
    std::istringstream list(Output("ip netns list"));
    std::string line;
    while (std::getline(list, line)) {
      const std::string name = line.substr(0, line.find(' '));
      if (name.size() < 4 || name.rfind("vw", 0) != 0 || (name[2] != 'a' && name[2] != 'b') ||
          name.find_first_not_of("0123456789", 3) != std::string::npos)
        continue;
      const long pid = std::strtol(name.c_str() + 3, nullptr, 10);
      if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      NsSh("ip netns pids " + name + " | xargs -r kill -9; ip netns del " + name);
    }
  }
  // The daemon in A; the device's TAP moved to B and both sides addressed.
  void StartAdapter() {
    Log = velkor::testing::MakeTempDir("velwire") + "/velwire.log";
    Daemon = Start({"ip", "netns", "exec", A, VELWIRE_PROGRAM, "--sim", Dev, "--tap", Host}, Log);
    ASSERT_TRUE(WaitForCommands([&] {
      return NsSh("ip -n " + A + " link show " + Host) == 0 &&
             NsSh("ip -n " + A + " link show " + Dev) == 0;
    })) << Output("cat " + Log);
    ASSERT_EQ(NsSh("ip -n " + A + " link set " + Dev + " netns " + B), 0);
    ASSERT_EQ(NsSh("ip -n " + B + " addr add 198.18.0.2/24 dev " + Dev), 0);
    ASSERT_EQ(NsSh("ip -n " + B + " link set " + Dev + " up"), 0);
    ASSERT_EQ(NsSh("ip -n " + A + " addr add 198.18.0.1/24 dev " + Host), 0);
    ASSERT_EQ(NsSh("ip -n " + A + " link set " + Host + " up"), 0);
    ASSERT_TRUE(WaitForCommands([&] { return HostLink().find("LOWER_UP") != std::string::npos; }))
        << HostLink();
  }
  std::string HostLink() { return Output("ip -n " + A + " link show " + Host); }
  std::string Query(const std::string& Args) {
    return Output("ip netns exec " + A + " " + VELWIRE_PROGRAM + " --query " + Host + " " + Args);
  }
  uint64_t Sys(const std::string& Counter) {
    return std::strtoull(
        Output("ip netns exec " + A + " cat /sys/class/net/" + Host + "/statistics/" + Counter)
            .c_str(),
        nullptr, 10);
  }
  // The 64-bit answer of an OID from the query's output.
  uint64_t Counter(const std::string& Oid) {
    std::istringstream in(Query(Oid + " 8"));
    std::string line;
    uint64_t v = 0;
    while (std::getline(in, line))
      if (line.rfind("bytes", 0) == 0) {
        std::istringstream b(line.substr(5));
        unsigned x;
        int shift = 0;
        while (b >> std::hex >> x) {
          v |= static_cast<uint64_t>(x) << shift;
          shift += 8;
        }
      }
    return v;
  }

  std::string A, B, Host, Dev, Log;
  struct sigaction OldTerm = {}, OldInt = {};
  bool Made = false;
  pid_t Daemon = 0;
  std::vector<pid_t> Helpers;
};

TEST_F(Namespaces, TcpEchoThroughTheAdapterAndItsCounters) {
  StartAdapter();
  const std::string dir = velkor::testing::MakeTempDir("echo");
  Helpers.push_back(Start(
      {"ip", "netns", "exec", B, "socat", "TCP-LISTEN:7777,bind=198.18.0.2,reuseaddr", "EXEC:cat"},
      dir + "/server.log"));
  std::string data(1 << 20, '\0');
  std::mt19937 rng(7);
  for (char& c : data) c = static_cast<char>(rng());
  std::ofstream(dir + "/in", std::ios::binary) << data;
  ASSERT_TRUE(WaitForCommands(
      [&] { return NsSh("ip netns exec " + B + " ss -ltn | grep -q 198.18.0.2:7777") == 0; }));
  ASSERT_EQ(NsSh("ip netns exec " + A + " socat -t 10 - TCP:198.18.0.2:7777 < " + dir + "/in > " +
                 dir + "/out"),
            0);
  std::ifstream back(dir + "/out", std::ios::binary);
  const std::string echoed((std::istreambuf_iterator<char>(back)), {});
  EXPECT_EQ(echoed.size(), data.size());
  EXPECT_TRUE(echoed == data);

  // Everything the kernel sent on the interface went out, and the other way.
  ASSERT_TRUE(WaitForCommands([&] { return Counter("OID_GEN_XMIT_OK") == Sys("tx_packets"); }))
      << Counter("OID_GEN_XMIT_OK") << " " << Sys("tx_packets");
  // The adapter counts a frame before the kernel has taken it: the two meet
  // once the last frames of the connection's end are through.
  EXPECT_TRUE(WaitForCommands([&] { return Counter("OID_GEN_RCV_OK") == Sys("rx_packets"); }))
      << Counter("OID_GEN_RCV_OK") << " " << Sys("rx_packets");
  EXPECT_GT(Sys("tx_packets"), 700u);
}

TEST_F(Namespaces, UdpFloodFromAnUnprivilegedUserLeavesTheDaemonUp) {
  StartAdapter();
  Helpers.push_back(
      Start({"ip", "netns", "exec", B, "socat", "-u", "UDP-RECV:7781,bind=198.18.0.2", "/dev/null"},
            Log + ".sink"));
  const uint64_t before = Counter("OID_GEN_XMIT_OK");
  // Six senders of small datagrams as nobody: the daemon stays up and
  // forwards. Whether a write ends while a send is still queuing is left to
  // chance here, so a send path that touches a queued buffer again passes;
  // DataPath.AQueuedBufferSentAndReusedAtOnceIsNotReadAgain is the test of
  // that.
  NsSh("ip netns exec " + A +
       " sh -c 'for i in 1 2 3 4 5 6; do timeout 20 setpriv --reuid=65534 --regid=65534 "
       "--clear-groups socat -u -b 64 /dev/zero UDP-SENDTO:198.18.0.2:7781 & done; wait'");
  EXPECT_EQ(waitpid(Daemon, nullptr, WNOHANG), 0) << Output("cat " + Log);
  EXPECT_GT(Counter("OID_GEN_XMIT_OK"), before + 1000);
  EXPECT_EQ(Stop(Daemon), 0) << Output("cat " + Log);
  Daemon = 0;
}

TEST_F(Namespaces, QueriesAndTheLink) {
  StartAdapter();
  EXPECT_NE(HostLink().find("00:12:ab:34:cd:56"), std::string::npos) << HostLink();
  EXPECT_NE(HostLink().find("mtu 1500"), std::string::npos);
  const std::string four = Query("OID_GEN_XMIT_OK 4");
  EXPECT_NE(four.find("status 0x00000000\nBytesWritten 4\nBytesNeeded 0\n"), std::string::npos)
      << four;
  EXPECT_NE(Query("OID_GEN_XMIT_OK 6").find("status 0xC0010014\nBytesWritten 0\nBytesNeeded 8"),
            std::string::npos);
  EXPECT_NE(Query("0x00020101 8").find("BytesWritten 8"), std::string::npos);
  EXPECT_NE(Query("OID_GEN_STATISTICS 100").find("BytesNeeded 152"), std::string::npos);
  EXPECT_NE(Query("OID_GEN_VENDOR_DESCRIPTION 64")
                .find("BytesWritten 12\nBytesNeeded 0\nbytes 42 72 65 6E 76 69 6B 20 4A 53 43 00"),
            std::string::npos);
  EXPECT_NE(Query("OID_GEN_XMIT_OK 5000").find("LEN"), std::string::npos);
  const std::string link = Query("link");
  EXPECT_NE(link.find("MediaConnectState connected\nMediaDuplexState full"), std::string::npos)
      << link;

  // Only the owner may ask.
  struct stat st;
  const std::string sock = velkor::testing::Root() + "/run/velwire/" + Host + ".sock";
  ASSERT_EQ(stat(sock.c_str(), &st), 0) << sock;
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The device's side goes down: the adapter's carrier follows.
  ASSERT_EQ(NsSh("ip -n " + B + " link set " + Dev + " down"), 0);
  EXPECT_TRUE(WaitForCommands([&] { return HostLink().find("NO-CARRIER") != std::string::npos; }))
      << HostLink();
  EXPECT_NE(Query("link").find("MediaConnectState disconnected"), std::string::npos);
  ASSERT_EQ(NsSh("ip -n " + B + " link set " + Dev + " up"), 0);
  EXPECT_TRUE(WaitForCommands([&] { return HostLink().find("LOWER_UP") != std::string::npos; }));

  // Down and up pause and restart: traffic again afterwards.
  ASSERT_EQ(NsSh("ip -n " + A + " link set " + Host + " down"), 0);
  ASSERT_EQ(NsSh("ip -n " + A + " link set " + Host + " up"), 0);
  Helpers.push_back(Start(
      {"ip", "netns", "exec", B, "socat", "TCP-LISTEN:7778,bind=198.18.0.2,reuseaddr", "EXEC:cat"},
      Log + ".socat"));
  ASSERT_TRUE(WaitForCommands(
      [&] { return NsSh("ip netns exec " + B + " ss -ltn | grep -q 198.18.0.2:7778") == 0; }));
  EXPECT_EQ(Output("echo again | ip netns exec " + A + " socat -t 15 - TCP:198.18.0.2:7778"),
            "again\n");

  // SIGTERM: the interface and the socket go, the daemon ends cleanly.
  EXPECT_EQ(Stop(Daemon), 0) << Output("cat " + Log);
  Daemon = 0;
  EXPECT_NE(NsSh("ip -n " + A + " link show " + Host), 0);
  EXPECT_NE(access(sock.c_str(), F_OK), 0);
}

TEST_F(Namespaces, NetworkAddressSettingIsTheInterfacesAddress) {
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(
        reg.OpenKey("SYSTEM\\CurrentControlSet\\Services\\Velwire\\Parameters\\" + Host, true));
    reg.WriteString("NetworkAddress", "02A0B0C0D0E0");
  }
  StartAdapter();
  EXPECT_NE(HostLink().find("02:a0:b0:c0:d0:e0"), std::string::npos) << HostLink();
  EXPECT_NE(Query("OID_802_3_PERMANENT_ADDRESS 6").find("bytes 00 12 AB 34 CD 56"),
            std::string::npos);
}

TEST_F(Namespaces, DriverReachesTheDeviceEmulatorThroughTheAdapter) {
  StartAdapter();
  const std::string dir = velkor::testing::MakeTempDir("script");
  const int port = 17000 + getpid() % 1000;
  Helpers.push_back(Start({"ip", "netns", "exec", B, VELKOR_EMULATOR_PROGRAM, "--tcp",
                           std::to_string(port), "--protocol", "2"},
                          dir + "/emulator.log"));
  ASSERT_TRUE(WaitForCommands([&] {
    return NsSh("ip netns exec " + B + " ss -ltn | grep -q 127.0.0.1:" + std::to_string(port)) == 0;
  })) << Output("cat " + dir + "/emulator.log");
  Helpers.push_back(
      Start({"ip", "netns", "exec", B, "socat", "TCP-LISTEN:7780,bind=198.18.0.2,reuseaddr,fork",
             "TCP:127.0.0.1:" + std::to_string(port)},
            dir + "/socat.log"));
  ASSERT_TRUE(WaitForCommands(
      [&] { return NsSh("ip netns exec " + B + " ss -ltn | grep -q 198.18.0.2:7780") == 0; }));
  ASSERT_EQ(NsSh(std::string(VELKOR_REGSVR) + " /s " + VELKOR_LIBRARY), 0);
  std::ofstream(dir + "/job.vks") << "ConnectionType = 6\n"
                                     "ProtocolType = 1\n"
                                     "IPAddress = 198.18.0.2\n"
                                     "UseIPAddress = 1\n"
                                     "TCPPort = 7780\n"
                                     "Timeout = 1000\n"
                                     "Password = 30\n"
                                     "Connect\n"
                                     "Beep\n"
                                     "GetECRStatus\n";
  int status = -1;
  const std::string out = Output("ip netns exec " + A + " " + VELKOR_SCRIPT_PROGRAM +
                                     " --progid Addin.Velkor " + dir + "/job.vks",
                                 &status);
  EXPECT_EQ(status, 0) << out;
  for (const char* m : {"Connect: 0", "Beep: 0", "GetECRStatus: 0"})
    EXPECT_NE(out.find(m), std::string::npos) << m << "\n" << out;
}

}  // namespace

namespace {

TEST_F(Namespaces, ArgumentsAndAMissingUsbDevice) {
  const std::string velwire = std::string("ip netns exec ") + A + " " + VELWIRE_PROGRAM;
  int status = -1;
  const std::string out = Output(velwire + " --usb 1234:5678 --tap " + Host, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("no USB device 1234:5678"), std::string::npos) << out;
  EXPECT_NE(NsSh("ip -n " + A + " link show " + Host), 0);  // the interface went with it
  for (const char* bad : {"--usb 12345:1", "--usb 1234", "--usb -1:-1", "--usb 0x12:0x34",
                          "--usb +1:2", "--usb '1: 2'", "--usb 12:34:56", "--usb :1", "--sim a/b",
                          "--tap", "", "--query", "--query x", "--usb 1234:5678 --sim d"}) {
    Output(velwire + " " + bad, &status);
    EXPECT_EQ(status, 2) << bad;
  }
  Output(velwire + " --query " + Host + " OID_NOTHING", &status);
  EXPECT_EQ(status, 2);
  // LEN is decimal digits alone up to 4096, refused before any adapter is asked.
  for (const char* len : {"+4", "' 4'", "-0", "4097", "0x10", "''"}) {
    Output(velwire + " --query " + Host + " OID_GEN_XMIT_OK " + len, &status);
    EXPECT_EQ(status, 2) << len;
  }
  Output(velwire + " --query " + Host + " OID_GEN_XMIT_OK", &status);
  EXPECT_EQ(status, 1);  // no adapter answers
}

}  // namespace
