// The marking-code scanner stand-in over its pty, from the host's side.

#include "emulator/EmulatorScanner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/testing/TestSupport.h"

extern char** environ;

namespace {

using velkor::emu::B;
using velkor::emu::ScannerEmulator;
using velkor::emu::TPtyHost;

TEST(ScannerEmulator, AnswersIdentityKeyAndRecordsStatuses) {
  ScannerEmulator scanner;
  TPtyHost host(scanner.StartPty(), B115200);
  EXPECT_EQ(host.Ask(B({0x02, 0x02, 0x9E, 0x01, 0x9D}), 10),
            B({0x02, 0x07, 0x9E, 0x00, 0x34, 0x12, 0x02, 0x00, 0x97,
               0x07 ^ 0x9E ^ 0x34 ^ 0x12 ^ 0x02 ^ 0x97}));
  std::string key = "0123456789ABCDEF";
  scanner.SetKey(key);
  std::string answer = host.Ask(B({0x02, 0x02, 0xAB, 0x00, 0xA9}), 21);
  ASSERT_EQ(answer.size(), 21u);
  EXPECT_EQ(answer.substr(0, 4), B({0x02, 0x12, 0xAB, 0x00}));
  EXPECT_EQ(answer.substr(4, 16), key);
  EXPECT_EQ(host.Ask(B({0x02, 0x04, 0xAA, 0x01, 0x10, 0x20, 0x9F}), 5),
            B({0x02, 0x02, 0xAA, 0x00, 0xA8}));
  // A request with a wrong check byte is not answered, nor recorded.
  EXPECT_EQ(host.Ask(B({0x02, 0x03, 0xAA, 0x01, 0x30, 0x00}), 1, 150), "");
  EXPECT_EQ(scanner.Statuses(), std::vector<std::string>{B({0x10, 0x20})});
  // A command it does not know: 08h.
  EXPECT_EQ(host.Ask(B({0x02, 0x02, 0x55, 0x00, 0x57}), 5), B({0x02, 0x02, 0x55, 0x08, 0x5F}));
}

TEST(ScannerEmulator, FaultsOnTheWire) {
  struct Case {
    ScannerEmulator::Fault fault;
    uint8_t code;
    std::string answer;
  };
  const Case cases[] = {
      {ScannerEmulator::Fault::Silent, 0, ""},
      {ScannerEmulator::Fault::NoStx, 0, B({0x15, 0x02, 0xAA, 0x00, 0xA8})},
      {ScannerEmulator::Fault::BadCheck, 0, B({0x02, 0x02, 0xAA, 0x00, 0xA8 ^ 0xFF})},
      {ScannerEmulator::Fault::OneDataByte, 0, B({0x02, 0x01, 0xAA, 0xAB})},
      {ScannerEmulator::Fault::ErrorCode, 0x02, B({0x02, 0x02, 0xAA, 0x02, 0xAA})},
  };
  ScannerEmulator scanner;
  TPtyHost host(scanner.StartPty(), B115200);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    scanner.SetFault(c.fault);
    if (c.fault == ScannerEmulator::Fault::ErrorCode) scanner.SetErrorCode(c.code);
    EXPECT_EQ(host.Ask(B({0x02, 0x03, 0xAA, 0x01, 0x01, 0xA9}), 6, 150), c.answer);
  }
  // A status is recorded whatever the scanner then answers.
  EXPECT_EQ(scanner.Statuses().size(), std::size(cases));
}

TEST(ScannerEmulator, ProgramPrintsTheScannerPath) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_addclose(&files, out[0]);
  std::string program = velkor::testing::ProgramDir() + "/velkor-emulator";
  std::vector<std::string> args{program, "--pty", "--scanner"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  ::close(out[1]);
  std::vector<std::string> lines(1);
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (lines.size() < 3 && ::poll(&p, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  ::close(out[0]);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("/dev/pts/", 0), 0u) << lines[0];
  ASSERT_EQ(lines[1].rfind("/dev/pts/", 0), 0u) << lines[1];
  {
    TPtyHost host(lines[1], B115200);
    EXPECT_EQ(host.Ask(B({0x02, 0x02, 0x9E, 0x01, 0x9D}), 10).substr(0, 4),
              B({0x02, 0x07, 0x9E, 0x00}));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
