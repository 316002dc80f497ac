// The emulator from the outside: its answers and the operator they name, its
// speed check on a raw pty, its frame-number answer, the program's first
// line, its refusals and a TCP host gone before its answer.

#include "emulator/Emulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "emulator/tests/EmulatorTestSupport.h"
#include "foundation/TextEncoding.h"
#include "platform/process/Process.h"
#include "platform/serial/SerialLine.h"
#include "platform/testing/ProgramLines.h"
#include "platform/testing/TestSupport.h"

namespace {

using velkor::emu::B;
using velkor::emu::kPw;
using velkor::emu::TPtyHost;

TEST(EmulatorDevice, AnswerLayouts) {
  velkor::emu::EmulatorDevice dev;
  struct Case {
    std::string command;
    std::string head;  // code echo and error byte
    size_t payload;    // bytes after them
  };
  const Case cases[] = {
      {B({0xFC}), B({0xFC, 0}), 6 + 12},
      {B({0x10}) + kPw, B({0x10, 0}), 15},
      {B({0x11}) + kPw, B({0x11, 0}), 46},
      {B({0x13}) + kPw, B({0x13, 0}), 1},
      {B({0xF7, 1}), B({0xF7, 0}), 37},
      {B({0x10, 99, 0, 0, 0}), B({0x10, 0x4F}), 0},
      {B({0x11, 30, 0}), B({0x11, 0x4F}), 0},
      {B({0x9F}) + kPw, B({0x9F, 0x37}), 0},
      {B({0xFF, 0xF0}) + kPw, B({0xFF, 0xF0, 0x37}), 0},
  };
  for (const auto& c : cases) {
    std::string a = dev.Execute(c.command);
    EXPECT_EQ(a.substr(0, c.head.size()), c.head)
        << static_cast<int>(static_cast<uint8_t>(c.command[0]));
    EXPECT_EQ(a.size() - c.head.size(), c.payload)
        << static_cast<int>(static_cast<uint8_t>(c.command[0]));
  }
  EXPECT_EQ(dev.Execute(B({0xFE, 0xFB, 0, 0, 0, 0})), "");
  EXPECT_EQ(dev.Received().size(), std::size(cases) + 1);
  EXPECT_EQ(AnsiToUnicode(dev.Execute(B({0x6B, 0x4F})).substr(2), 1251), "Неверный пароль");
}

TEST(EmulatorDevice, StatusFollowsTheStateAndHandlersCanBeReplaced) {
  velkor::emu::EmulatorDevice dev;
  dev.WithState([](velkor::emu::DeviceState& s) {
    s.mode = 0x34;
    s.documentNumber = 0x1234;
    s.sessionNumber = 7;
  });
  std::string full = dev.Execute(B({0x11}) + kPw);
  EXPECT_EQ(static_cast<uint8_t>(full[2 + 13]), 0x34);
  EXPECT_EQ(full.substr(2 + 9, 2), B({0x34, 0x12}));
  EXPECT_EQ(full.substr(2 + 34, 2), B({7, 0}));
  std::string status = dev.Execute(B({0x10}) + kPw);
  EXPECT_EQ(static_cast<uint8_t>(status[2 + 3]), 0x34);
  dev.SetHandler(0x55, [](const std::string& c, velkor::emu::DeviceState&) {
    return velkor::emu::EmulatorDevice::Answer(c, 0, "ok");
  });
  EXPECT_EQ(dev.Execute(B({0x55})), B({0x55, 0}) + "ok");
}

// An answer names the operator whose password came with the command: a
// cashier (1..28), the administrator (29) or the system administrator (30),
// found by the passwords table 2 holds now.
TEST(EmulatorDevice, AnswersNameTheOperatorOfThePassword) {
  velkor::emu::EmulatorDevice dev;
  const auto password = [](uint32_t p) { return velkor::emu::Le(p, 4); };
  // Cashier 7's password becomes 1234.
  ASSERT_EQ(velkor::emu::Error(dev.Execute(B({0x1E}) + kPw + B({2, 7, 0, 1}) + password(1234))), 0);
  struct Command {
    const char* name;
    std::string code;  // the code bytes, before the password
    std::string fields;
  };
  const Command commands[] = {
      {"short status", B({0x10}), ""},
      {"full status", B({0x11}), ""},
      {"beep", B({0x13}), ""},
      {"print a line", B({0x17}), B({2}) + std::string(40, 'x')},
      {"test run", B({0x19}), B({1})},
      {"cash register", B({0x1A}), B({241})},
      {"operation register", B({0x1B}), B({144})},
      {"a ware's registers", B({0xFF, 0x1A}), velkor::emu::Le(1, 2)},
      {"the cash acceptor's status", B({0xE5}), ""},
  };
  const std::pair<uint32_t, int> operators[] = {{1, 1},   {14, 14}, {28, 28},
                                                {29, 29}, {30, 30}, {1234, 7}};
  for (const Command& c : commands) {
    for (const auto& [pw, op] : operators) {
      SCOPED_TRACE(std::string(c.name) + ", password " + std::to_string(pw));
      const std::string a = dev.Execute(c.code + password(pw) + c.fields);
      const size_t at = c.code.size() + 1;  // after the code echo and the error byte
      ASSERT_EQ(velkor::emu::Error(a), 0);
      ASSERT_GT(a.size(), at);
      EXPECT_EQ(static_cast<uint8_t>(a[at]), op);
    }
  }
  // Cashier 7's old password is no one's now.
  EXPECT_EQ(velkor::emu::Error(dev.Execute(B({0x10}) + password(7))), 0x4F);
}

// The long status grows by what the model has: the cash core's extended FM
// flags and FM mode after the INN, then the tax control unit's status.
TEST(EmulatorDevice, LongStatusTailFollowsTheModel) {
  struct Case {
    bool cashCore, skno;
    std::string tail;  // the bytes after the INN
  };
  const Case cases[] = {
      {false, false, ""},
      {true, false, B({0xA4, 0x03})},
      {false, true, B({0x01, 0x08})},
      {true, true, B({0xA4, 0x03, 0x01, 0x08})},
  };
  for (const auto& c : cases) {
    velkor::emu::EmulatorDevice dev;
    dev.WithState([&](velkor::emu::DeviceState& s) {
      EXPECT_TRUE(s.SetCapability("CapVazuRovo", c.cashCore));
      EXPECT_TRUE(s.SetCapability("CapSKNO", c.skno));
      s.fmFlagsEx = 0xA4;
      s.fmMode = 3;
      s.sknoStatus = 0x0801;
    });
    std::string full = dev.Execute(B({0x11}) + kPw);
    ASSERT_EQ(full.size(), 2 + 46 + c.tail.size()) << c.cashCore << c.skno;
    EXPECT_EQ(full.substr(2 + 46), c.tail) << c.cashCore << c.skno;
  }
}

// A firmware that knows fewer error texts refuses the codes above its last
// one; asked without a code it still describes the last error.
TEST(EmulatorDevice, ErrorTextsEndAtTheLastDescribedCode) {
  velkor::emu::EmulatorDevice dev;
  EXPECT_EQ(dev.Execute(B({0x6B, 0xFF})).substr(0, 2), B({0x6B, 0}));
  dev.WithState([](velkor::emu::DeviceState& s) {
    s.lastDescribedError = 9;
    s.errorTexts[9] = "Девятая";
  });
  EXPECT_EQ(AnsiToUnicode(dev.Execute(B({0x6B, 0x09})).substr(2), 1251), "Девятая");
  EXPECT_EQ(dev.Execute(B({0x6B, 0x0A})), B({0x6B, velkor::emu::kErrBadLength}));
  EXPECT_EQ(dev.Execute(B({0x6B, 0xFF})), B({0x6B, velkor::emu::kErrBadLength}));
  EXPECT_EQ(AnsiToUnicode(dev.Execute(B({0x6B})).substr(2), 1251),
            "Некорректные параметры в команде");
}

TEST(Emulator, AnswersOnlyAtItsSpeed) {
  velkor::emu::Emulator emu(1);
  std::string path = emu.StartPty();
  emu.SetSpeed(19200);
  {
    TPtyHost wrong(path, B9600);
    EXPECT_EQ(wrong.Ask(B({0x05}), 1, 150), "");
  }
  TPtyHost right(path, B19200);
  EXPECT_EQ(right.Ask(B({0x05}), 1), B({0x15}));
  // The one-byte command, acknowledged, then answered in a checked frame.
  std::string a = right.Ask(B({0x02, 0x01, 0xFC, 0xFD}), 3);
  ASSERT_GE(a.size(), 3u);
  EXPECT_EQ(a.substr(0, 2), B({0x06, 0x02}));
}

TEST(Emulator, FrameNumberAnswerOfProtocolTwo) {
  velkor::emu::Emulator emu(2);
  std::string path = emu.StartPty();
  TPtyHost host(path, B115200);
  EXPECT_EQ(host.Ask(B({0x8F, 0x00, 0x00, 0x0F, 0x1D}), 7),
            B({0x8F, 0x02, 0x00, 0x00, 0x00, 0xA8, 0x69}));
  // A damaged frame is not answered.
  EXPECT_EQ(host.Ask(B({0x8F, 0x03, 0x00, 0x01, 0x00, 0xFC, 0x00, 0x00}), 1, 150), "");
}

// A device switched off is gone from its path, whatever ptys are made after
// it: the system gives a freed pty's number to the next pty made, and a host
// that opens the path again must not reach another program's line. Ptys are
// made here until one is numbered past the stopped one, so every number up
// to it has been given out again.
TEST(Emulator, AStoppedDevicesPathNamesNoOtherLine) {
  const auto number = [](const std::string& Path) {
    return std::stoi(Path.substr(Path.rfind('/') + 1));
  };
  velkor::emu::Emulator emu(2);
  const std::string path = emu.StartPty();
  emu.Stop();
  std::vector<velkor::serial::PtyPair> others;
  while (others.size() < 512) {
    others.push_back(velkor::serial::OpenPty());
    EXPECT_NE(others.back().slavePath, path) << "a new pty took the stopped one's path";
    if (number(others.back().slavePath) > number(path)) break;
  }
  errno = 0;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_LT(fd, 0) << path << " opens again";
  EXPECT_EQ(errno, ENOENT);
  if (fd >= 0) ::close(fd);
  for (const auto& other : others) ::close(other.master);
  // Started again, it answers on a path of its own.
  TPtyHost host(emu.StartPty(), B115200);
  EXPECT_EQ(host.Ask(B({0x8F, 0x00, 0x00, 0x0F, 0x1D}), 7).size(), 7u);
}

TEST(Emulator, ProgramPrintsTheSlavePathFirst) {
  velkor::testing::TProgramLines program(
      {velkor::testing::ProgramDir() + "/velkor-emulator", "--pty", "--protocol", "1"});
  ASSERT_TRUE(program.Started());
  const std::string line = program.ReadLine();
  ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
  {
    TPtyHost host(line, B4800);
    EXPECT_EQ(host.Ask(B({0x05}), 1), B({0x15}));
  }
  EXPECT_TRUE(velkor::testing::EndedWell(program.Stop()));
}

// A TCP host that goes before its answer is an ordinary end of its
// connection: the device answers the next host, and when stopped prints its
// paper roll and ends well.
TEST(Emulator, ProgramOutlivesAHostThatGoesBeforeItsAnswer) {
  velkor::testing::TProgramLines program(
      {velkor::testing::ProgramDir() + "/velkor-emulator", "--tcp", "0"});
  ASSERT_TRUE(program.Started());
  const std::string portLine = program.ReadLine();
  ASSERT_FALSE(portLine.empty());
  const auto port = static_cast<uint16_t>(std::stoi(portLine));
  const auto connectToDevice = [port] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << errno;
    return fd;
  };
  // A frame of the first protocol: STX, length, data, their XOR.
  const auto frame = [](const std::string& data) {
    std::string body = B({static_cast<int>(data.size())}) + data;
    uint8_t x = 0;
    for (char c : body) x ^= static_cast<uint8_t>(c);
    return B({0x02}) + body + B({x});
  };
  const auto send = [](int fd, const std::string& bytes) {
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  };
  // What comes until count bytes came or the line stays quiet for 10 s.
  const auto receive = [](int fd, size_t count) {
    std::string got;
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    while (got.size() < count && ::poll(&p, 1, 10000) > 0) {
      const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - got.size()), 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  };
  // A line printed, answered in full: the acknowledgement, then the answer
  // frame (STX, length 3, 17h, error 0, the operator, its XOR).
  const std::string text = "the line before the drops";
  const int first = connectToDevice();
  send(first, frame(B({0x17}) + kPw + B({2}) + text + std::string(40 - text.size(), '\0')));
  EXPECT_EQ(receive(first, 7), B({0x06}) + frame(B({0x17, 0x00, 30})));
  send(first, B({0x06}));
  // Hosts that send a command and go at once while the device still serves
  // the first: each is gone before the device reads its command, so its
  // answer meets a closed connection. One that goes with a reset fails the
  // device's first write; one that closes in the ordinary way takes the
  // acknowledgement and resets only then, so that the answer after it is
  // written to a connection already reset, the write that raises SIGPIPE.
  for (int i = 0; i < 6; ++i) {
    const int fd = connectToDevice();
    send(fd, frame(B({0x10}) + kPw));
    if (i % 2 == 0) {
      const linger abrupt{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    }
    ::close(fd);
  }
  ::close(first);
  // The next host is answered.
  {
    const int fd = connectToDevice();
    send(fd, frame(B({0x10}) + kPw));
    // The acknowledgement, STX, the length of 10h's answer, its code echo.
    EXPECT_EQ(receive(fd, 4), B({0x06, 0x02, 17, 0x10}));
    ::close(fd);
  }
  const int status = program.Stop();
  EXPECT_TRUE(velkor::testing::EndedWell(status)) << status;
  EXPECT_NE(program.ReadRest().find(text), std::string::npos);
}

// The help names every option a user may start the device with, the new
// FN for a first registration among them.
TEST(Emulator, ProgramHelpNamesTheUnregisteredFN) {
  velkor::process::TRunOptions options;
  options.TimeoutMs = 5000;
  const velkor::process::TRunResult r =
      velkor::process::Run({velkor::testing::ProgramDir() + "/velkor-emulator", "--help"}, options);
  EXPECT_EQ(r.ExitCode, 0);
  for (const char* option : {"--pty", "--tcp", "--ofd", "--unregistered"})
    EXPECT_NE(r.Output.find(option), std::string::npos) << option;
  EXPECT_NE(r.Output.find("ready for fiscalisation"), std::string::npos) << r.Output;
}

// A number that is not decimal digits alone within the option's range is
// refused with one line and status 2 before any device is made.
TEST(Emulator, ProgramRefusesAMalformedNumber) {
  const std::string program = velkor::testing::ProgramDir() + "/velkor-emulator";
  struct Case {
    const char* Option;  // the one the line names
    std::vector<std::string> Args;
  };
  const Case cases[] = {
      {"--tcp", {"--tcp", "12x"}},
      {"--tcp", {"--tcp", "-1"}},
      {"--tcp", {"--tcp", "+5"}},
      {"--tcp", {"--tcp", " 5"}},
      {"--tcp", {"--tcp", ""}},
      {"--tcp", {"--tcp", "65536"}},
      {"--tcp", {"--tcp", "99999999999999999999"}},
      {"--tcp", {"--tcp"}},
      {"--protocol", {"--protocol", "0"}},
      {"--protocol", {"--protocol", "3"}},
      {"--speed", {"--pty", "--speed", "-1"}},
      {"--speed", {"--pty", "--speed", "4294967296"}},
      {"--speed", {"--pty", "--speed", "9600.5"}},
      {"--announce", {"--tcp", "0", "--announce", "0"}},
      {"--announce", {"--tcp", "0", "--announce", "65536"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command{program};
    command.insert(command.end(), c.Args.begin(), c.Args.end());
    velkor::process::TRunOptions options;
    options.TimeoutMs = 5000;
    const velkor::process::TRunResult r = velkor::process::Run(command, options);
    SCOPED_TRACE(c.Args.back());
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    EXPECT_EQ(r.Output.rfind(std::string("velkor-emulator: ") + c.Option, 0), 0u) << r.Output;
    EXPECT_EQ(std::count(r.Output.begin(), r.Output.end(), '\n'), 1) << r.Output;
  }
}

}  // namespace
