// The serial line over pty pairs: exclusive opens, time-outs, the wait hook,
// long writes and hang-ups.

#include "platform/serial/SerialLine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "platform/testing/TestSupport.h"

using velkor::serial::SerialError;
using velkor::serial::SerialLine;

namespace {

struct Pty {
  Pty() : pair(velkor::serial::OpenPty()) {}
  ~Pty() {
    if (pair.master >= 0) ::close(pair.master);
  }
  velkor::serial::PtyPair pair;
};

SerialError::Kind OpenKind(SerialLine& line, const std::string& path) {
  try {
    line.Open(path);
  } catch (const SerialError& e) {
    return e.kind();
  }
  return SerialError::Kind::Io;  // stands for "opened"
}

TEST(SerialLine, OpenIsExclusiveAndNeedsATerminal) {
  Pty pty;
  SerialLine a;
  a.Open(pty.pair.slavePath);
  SerialLine b;
  EXPECT_EQ(OpenKind(b, pty.pair.slavePath), SerialError::Kind::Busy);
  a.Close();
  EXPECT_EQ(OpenKind(b, pty.pair.slavePath), SerialError::Kind::Io);
  std::string file = velkor::testing::MakeTempDir("serial") + "/file";
  std::ofstream(file) << "x";
  SerialLine c;
  EXPECT_EQ(OpenKind(c, file), SerialError::Kind::Unavailable);
  EXPECT_EQ(OpenKind(c, "/dev/pts/no-such"), SerialError::Kind::Unavailable);
  EXPECT_FALSE(c.IsOpen());
}

// Whether the line behind Fd is marked for exclusive use.
bool Exclusive(int Fd) {
  int mark = -1;
  return ::ioctl(Fd, TIOCGEXCL, &mark) == 0 && mark == 1;
}

// A plain open of Path, as a terminal program makes it, by uid 65534 in a
// child: 0 when it opened, else its errno.
int OpenAsAnotherUser(const std::string& Path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Raw calls: the child of a threaded program is its only thread.
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
        ::syscall(SYS_setresgid, 65534, 65534, 65534) != 0 ||
        ::syscall(SYS_setresuid, 65534, 65534, 65534) != 0)
      ::_exit(255);
    const int fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::_exit(fd >= 0 ? 0 : errno);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The lock keeps out only those who take it too: the line is also taken
// exclusively, against a terminal program's plain open, and let go with it.
TEST(SerialLine, TheLineIsTakenExclusivelyBesideTheLock) {
  Pty pty;
  const std::string& path = pty.pair.slavePath;
  // Root passes the mark: another user tries the open.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  }
  SerialLine line;
  line.Open(path);
  EXPECT_TRUE(Exclusive(line.Fd()));
  if (root) {
    EXPECT_EQ(OpenAsAnotherUser(path), EBUSY);
  }
  line.Close();
  // A pty would keep the mark while its master lives.
  const int plain = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(plain, 0);
  EXPECT_FALSE(Exclusive(plain));
  ::close(plain);
  if (root) {
    EXPECT_EQ(OpenAsAnotherUser(path), 0);
  }
}

TEST(SerialLine, ConfigureSetsRawSpeedSeenFromTheMaster) {
  Pty pty;
  SerialLine line;
  line.Open(pty.pair.slavePath);
  for (uint32_t bps : {2400u, 115200u, 921600u}) {
    line.Configure(bps);
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.pair.master, &tio), 0);
    EXPECT_EQ(velkor::serial::SpeedFromConstant(::cfgetospeed(&tio)), bps);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  }
}

TEST(SerialLine, ReadsEndAtCountTotalTimeOrGap) {
  Pty pty;
  SerialLine line;
  line.Open(pty.pair.slavePath);
  line.Configure(9600);
  char buf[16];
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(line.Read(buf, 4, 60), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(55));
  ASSERT_EQ(::write(pty.pair.master, "abcdef", 6), 6);
  EXPECT_EQ(line.Read(buf, 4, 1000), 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // Two bytes there, then silence: the gap ends the read long before the total.
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(line.Read(buf, 10, 5000, 30), 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
}

// Reads that had to wait for the line.
int gWaits = 0;

TEST(SerialLine, TheWaitHookRunsOnlyWhenAReadWaits) {
  Pty pty;
  SerialLine line;
  line.Open(pty.pair.slavePath);
  line.Configure(9600);
  line.SetBeforeWait([] { ++gWaits; });
  char buf[16];
  ASSERT_EQ(::write(pty.pair.master, "abcd", 4), 4);
  // Give the pty time to pass the bytes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gWaits = 0;
  EXPECT_EQ(line.Read(buf, 4, 1000), 4u);
  EXPECT_EQ(gWaits, 0);
  EXPECT_EQ(line.Read(buf, 1, 20), 0u);
  EXPECT_GE(gWaits, 1);
}

TEST(SerialLine, LongWritesArriveWhole) {
  Pty pty;
  SerialLine line;
  line.Open(pty.pair.slavePath);
  line.Configure(115200);
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    while (got.size() < data.size()) {
      ssize_t n = ::read(pty.pair.master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  });
  line.Write(data, 5000);
  reader.join();
  EXPECT_EQ(got, data);
}

TEST(SerialLine, HangUpIsSeenAndReported) {
  Pty pty;
  SerialLine line;
  line.Open(pty.pair.slavePath);
  line.Configure(9600);
  EXPECT_FALSE(line.HungUp());
  ::close(pty.pair.master);
  pty.pair.master = -1;
  EXPECT_TRUE(line.HungUp());
  char c;
  try {
    line.Read(&c, 1, 100);
    FAIL() << "read after hang-up";
  } catch (const SerialError& e) {
    EXPECT_EQ(e.kind(), SerialError::Kind::HungUp);
  }
  EXPECT_THROW(line.Write("x", 100), SerialError);
}

TEST(SerialLine, PurgeDropsWaitingInput) {
  Pty pty;
  SerialLine line;
  line.Open(pty.pair.slavePath);
  line.Configure(9600);
  ASSERT_EQ(::write(pty.pair.master, "stale", 5), 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  line.Purge();
  char buf[8];
  EXPECT_EQ(line.Read(buf, 5, 50), 0u);
}

// On a pty what the line wrote is already the peer's unread input; a purge of
// the output must not take it away (a real line has sent it by then).
TEST(SerialLine, PurgeOfTheOutputKeepsWhatAPtyPeerHasNotReadYet) {
  Pty pty;
  SerialLine line;
  line.Open(pty.pair.slavePath);
  line.Configure(9600);
  line.Write("\x06", 100);
  line.PurgeOutput();
  pollfd p{pty.pair.master, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char buf[4];
  ASSERT_EQ(::read(pty.pair.master, buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], '\x06');
}

}  // namespace

TEST(SerialLine, WaitingBytesDrainAndNoCountersOnAPty) {
  Pty pty;
  SerialLine line;
  line.Open(pty.pair.slavePath);
  line.Configure(velkor::serial::LineSettings{});
  EXPECT_EQ(line.BytesWaiting(), 0u);
  ASSERT_EQ(::write(pty.pair.master, "abc", 3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(line.BytesWaiting(), 3u);
  line.Write("xy", 100);
  line.Drain();
  char buf[4];
  EXPECT_EQ(::read(pty.pair.master, buf, sizeof buf), 2);
  velkor::serial::LineErrorCounts counts;
  EXPECT_FALSE(line.ErrorCounts(counts));
  velkor::serial::LineSettings toggle;
  toggle.rts = velkor::serial::RtsMode::Toggle;
  EXPECT_THROW(line.Configure(toggle), SerialError);
}

// The device goes away while its answer is awaited: the read ends at once
// with a hang-up, without spinning on a line that keeps reading as empty.
TEST(SerialLine, AHangUpDuringTheAnswerEndsTheReadAtOnce) {
  Pty pty;
  SerialLine line;
  line.Open(pty.pair.slavePath);
  line.Configure(9600);
  ASSERT_EQ(::write(pty.pair.master, "abc", 3), 3);
  // The master closes once the line has taken the first bytes and waits.
  static int* master = nullptr;
  master = &pty.pair.master;
  line.SetBeforeWait([] {
    if (*master < 0) return;
    ::close(*master);
    *master = -1;
  });
  auto cpu = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto wallStart = std::chrono::steady_clock::now();
  const auto cpuStart = cpu();
  char buf[16];
  SerialError::Kind kind = SerialError::Kind::Io;
  bool raised = false;
  try {
    line.Read(buf, 10, 20000, 0);
  } catch (const SerialError& e) {
    raised = true;
    kind = e.kind();
  }
  const auto wall = std::chrono::steady_clock::now() - wallStart;
  const auto used = cpu() - cpuStart;
  EXPECT_EQ(pty.pair.master, -1) << "the hook never ran";
  ASSERT_TRUE(raised) << "the read ran out its time";
  EXPECT_EQ(kind, SerialError::Kind::HungUp);
  EXPECT_TRUE(line.HungUp());
  // Against 20 s of time-out: room for a loaded machine.
  EXPECT_LT(wall, std::chrono::seconds(5));
  EXPECT_LT(used, std::chrono::seconds(1));
}
