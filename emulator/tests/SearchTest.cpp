// What the device search meets on the device: the serial-number read
// refused until a technological reset, and the program's announcements.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/net/UdpSocket.h"
#include "platform/testing/TestSupport.h"

// Checks the serial-number read on an EmulatorDevice in process, and the announcements by running
// velkor-emulator as a child. Spawn hands back the pid and the read end of the child's stdout; the
// caller must close that descriptor and reap the child, through Stop or its own waitpid. The child
// receives this process's environment through environ.
extern char** environ;

namespace velkor::emu {
namespace {

TEST(EmulatorSearch, TheSerialNumberReadFailsUntilATechnologicalReset) {
  EmulatorDevice dev;
  const std::string serialRead = B({0x1F}) + kPw + B({18, 1, 0, 1});
  const std::string otherField = B({0x1F}) + kPw + B({18, 1, 0, 2});
  const std::string good = dev.Execute(serialRead);
  ASSERT_EQ(good.substr(0, 2), B({0x1F, 0}));
  // The error applies to this one field: the read of field 2 below still succeeds.
  dev.WithState([](DeviceState& s) { s.search.serialReadError = 116; });
  EXPECT_EQ(dev.Execute(serialRead), B({0x1F, 116}));
  EXPECT_EQ(dev.Execute(otherField).substr(0, 2), B({0x1F, 0}));
  EXPECT_EQ(dev.Execute(B({0x16})), B({0x16, 0}));
  // Command 16h lifts the error but keeps the serial number, so the answer equals the one taken at
  // the start.
  EXPECT_EQ(dev.Execute(serialRead), good);
  EXPECT_EQ(dev.State().resetCount, 1);
}

// Starts the program with its stdout on a pipe; returns the pid.
pid_t Spawn(const std::vector<std::string>& Args, int& Out) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_addclose(&files, out[0]);
  std::string program = velkor::testing::ProgramDir() + "/velkor-emulator";
  std::vector<std::string> args{program};
  args.insert(args.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or go away before posix_spawn
  // has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of -1, so any nonzero result is turned into the -1
  // that callers test for.
  if (posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  ::close(out[1]);
  // The read end is handed over even when the spawn failed; only a failed pipe leaves Out
  // untouched.
  Out = out[0];
  return pid;
}

int Stop(pid_t Pid) {
  ::kill(Pid, SIGTERM);
  int status = 0;
  ::waitpid(Pid, &status, 0);
  // Death by a signal gives 128 plus its number, so a child that SIGTERM kills outright returns
  // 143 and cannot pass for a clean exit of 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(EmulatorSearch, TheProgramAnnouncesItsTcpPortOnceASecond) {
  net::UdpReceiver udp;
  udp.BindIPv4(0);
  // Guards got, which the receive callback fills while the test waits on it.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> got;
  udp.Start([&](const std::string& d) {
    std::lock_guard<std::mutex> g(m);
    got.push_back(d);
    cv.notify_all();
  });
  int out = -1;
  // The receiver is already running here, so the first announcement is not missed.
  pid_t pid = Spawn(
      {"--tcp", "0", "--announce", std::to_string(udp.Port()), "--serial", "7700112233"}, out);
  ASSERT_GT(pid, 0);
  std::string line;
  char c;
  // The 5000 ms limit applies to each byte, and the loop also ends at end of file, so a silent
  // child cannot hang the test.
  pollfd p{out, POLLIN, 0};
  while (::poll(&p, 1, 5000) > 0 && ::read(out, &c, 1) == 1 && c != '\n') line += c;
  ::close(out);
  {
    std::unique_lock<std::mutex> g(m);
    // The predicate is checked before waiting, so datagrams that came while the line was being
    // read count too.
    EXPECT_TRUE(cv.wait_for(g, std::chrono::seconds(5), [&] { return got.size() >= 2; }));
  }
  EXPECT_EQ(Stop(pid), 0);
  // got is read without the lock from here on, so the receiver is closed first.
  udp.Close();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], "KKT; SN 7700112233; IP 127.0.0.1; port " + line);
  EXPECT_EQ(got[1], got[0]);
}

TEST(EmulatorSearch, AnnouncingNeedsTcpAndAPort) {
  // One row has no --tcp; the others have ports outside 1 to 65535.
  for (std::vector<std::string> args : {std::vector<std::string>{"--pty", "--announce", "5000"},
                                        {"--tcp", "0", "--announce", "0"},
                                        {"--tcp", "0", "--announce", "70000"},
                                        {"--tcp", "0", "--announce", "-3"}}) {
    int out = -1;
    pid_t pid = Spawn(args, out);
    ASSERT_GT(pid, 0);
    // No signal is sent: the program must exit by itself with status 2, and waitpid would block if
    // it kept running.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args.back();
  }
}

}  // namespace
}  // namespace velkor::emu
