// The local connection driver and the COM port over pty pairs mapped in the
// registry as COM numbers.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>

#include "emulator/Emulator.h"
#include "foundation/DriverError.h"
#include "link/ComPort.h"
#include "link/DevicePorts.h"
#include "link/LocalDriver.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/testing/TestSupport.h"

using linktest::Bytes;
using linktest::CodeOf;
using linktest::Hex;

namespace {

TCommandRec Beep() {
  TCommandRec rec;
  rec.Code = 0x13;
  rec.Command = Bytes("13 1E 00 00 00");
  rec.Timeout = 300;
  return rec;
}

TEST(BaudRate, CodesAndUnknownCodes) {
  const uint32_t expected[] = {2400,  4800,   9600,   19200,  38400,
                               57600, 115200, 230400, 460800, 921600};
  for (int code = 0; code <= 9; ++code) EXPECT_EQ(IntToBaudRate(code), expected[code]) << code;
  for (int code : {-1, 10, 12, 1000}) EXPECT_EQ(IntToBaudRate(code), 4800u) << code;
}

class LocalDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    linktest::ClearComMap();
    params.Timeout = 100;
    params.ComNumber = 5;
  }
  TConnectionParams params;
};

TEST_F(LocalDriverTest, ExchangeAtEverySpeedCodeAndNoneAtAWrongSpeed) {
  for (int protocol : {0, 1}) {
    velkor::emu::Emulator emu(protocol == 1 ? 2 : 1);
    linktest::MapCom(5, emu.StartPty());
    params.ProtocolType = protocol;
    for (int code = 0; code <= 9; ++code) {
      SCOPED_TRACE(testing::Message() << "protocol type " << protocol << " code " << code);
      emu.SetSpeed(IntToBaudRate(code));
      params.BaudRate = code;
      TLocalDriver driver(params);
      driver.OpenPort();
      auto rec = Beep();
      EXPECT_EQ(CodeOf([&] { driver.Send(rec); }), 0);
      EXPECT_EQ(Hex(rec.Answer), "13 00 1E");
    }
    // The driver at 9600, the device at 4800: no answer.
    emu.SetSpeed(4800);
    params.BaudRate = 2;
    params.MaxENQCount = 1;
    params.MaxAnsCount = 1;
    TLocalDriver driver(params);
    driver.OpenPort();
    auto rec = Beep();
    EXPECT_EQ(CodeOf([&] { driver.Send(rec); }), -1);
    params.MaxENQCount = 4;
    params.MaxAnsCount = 4;
  }
}

TEST_F(LocalDriverTest, PortOpenFailures) {
  velkor::emu::Emulator emu(1);
  linktest::MapCom(5, emu.StartPty());
  TLocalDriver first(params);
  first.OpenPort();
  // A second open of the same line is refused as busy.
  TLocalDriver second(params);
  EXPECT_EQ(CodeOf([&] { second.OpenPort(); }), -3);
  EXPECT_FALSE(second.GetPortOpened());
  // Unmapped numbers, missing paths and paths that are no terminal do not open.
  std::string file = velkor::testing::MakeTempDir("dev") + "/plain-file";
  std::ofstream(file) << "x";
  linktest::MapCom(6, "/dev/pts/does-not-exist");
  linktest::MapCom(7, file);
  for (int number : {0, 6, 7, 8}) {
    params.ComNumber = number;
    TLocalDriver driver(params);
    EXPECT_EQ(CodeOf([&] { driver.OpenPort(); }), -2) << number;
  }
}

// Two devices under one number (one unplugged and another plugged in, a pty
// closed and a new one mapped): neither opens, and the search leaves the
// number out; the port list still shows it.
TEST_F(LocalDriverTest, ANumberMappedTwiceOpensNeitherDevice) {
  std::string log = linktest::StartLog();
  velkor::serial::PtyPair a = velkor::serial::OpenPty();
  velkor::serial::PtyPair b = velkor::serial::OpenPty();
  velkor::serial::PtyPair c = velkor::serial::OpenPty();
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    reg.OpenKey(velkor::serial::kSerialCommKey, true);
    reg.WriteString(a.slavePath, "COM5");
    reg.WriteString(c.slavePath, "COM6");
    reg.WriteString(b.slavePath, "com5");
  }
  for (bool reconnect : {false, true}) {
    params.ReconnectPort = reconnect;
    TLocalDriver driver(params);
    std::string text;
    EXPECT_EQ(CodeOf([&] { driver.OpenPort(); }, &text), -2);
    // The text names the double mapping, in the map's order: the user has
    // to undo it.
    const std::vector<std::string> paths = velkor::serial::ComPortPaths(5);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(text, "\u0421OM порт недоступен: COM5 назначен нескольким устройствам: " + paths[0] +
                        ", " + paths[1]);
    EXPECT_FALSE(driver.GetPortOpened());
  }
  // Every attempt's log line names both devices (one, then three attempts).
  std::string written = linktest::ReadFile(log);
  EXPECT_EQ(linktest::LinesWith(written, {"CreateFile ERROR", "COM5 is mapped to ", " and ",
                                          a.slavePath, b.slavePath}),
            4u)
      << written;
  // Neither line was opened: both can still be held exclusively.
  for (const std::string& path : {a.slavePath, b.slavePath}) {
    velkor::serial::SerialLine line;
    EXPECT_NO_THROW(line.Open(path)) << path;
  }

  TDevicePortList ports;
  std::vector<std::string> skipped;
  TDevicePorts::GetSearchPorts(ports, &skipped);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].Number, 6);
  const std::vector<std::string> paths = velkor::serial::ComPortPaths(5);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(skipped, std::vector<std::string>{"COM5 назначен нескольким устройствам: " + paths[0] +
                                              ", " + paths[1]});
  TDevicePorts::GetSystemPorts(ports);
  EXPECT_EQ(ports.front().Number, 5);  // the port list still shows it
  written = linktest::ReadFile(log);
  EXPECT_EQ(linktest::LinesWith(written,
                                {"COM5 is mapped to ", a.slavePath, b.slavePath, ": not searched"}),
            1u)
      << written;
  Logger()->SetEnabled(false);
  for (int fd : {a.master, b.master, c.master}) ::close(fd);
}

// A mapped device that cannot be opened answers -2 with the system's reason
// and the path: one gone (unplugged), one that is not a terminal, one
// refused (a path through a regular file: tests run as root).
TEST_F(LocalDriverTest, AMappedDeviceThatCannotOpenSaysWhy) {
  const std::string folder = velkor::testing::MakeTempDir("com-open");
  const std::string file = folder + "/plain";
  std::ofstream(file) << "x";
  struct {
    std::string Path;
    std::string Reason;
  } cases[] = {
      {folder + "/ttyACM0", ": No such file or directory"},
      {file, " is not a terminal"},
      {file + "/ttyUSB0", ": Not a directory"},
  };
  for (const auto& c : cases) {
    linktest::MapCom(5, c.Path);
    TLocalDriver driver(params);
    std::string text;
    EXPECT_EQ(CodeOf([&] { driver.OpenPort(); }, &text), -2);
    const std::string open = c.Reason.rfind(":", 0) == 0 ? "open " : "";
    EXPECT_EQ(text, "\u0421OM порт недоступен: " + open + c.Path + c.Reason);
  }
}

// A number no device is mapped to says so.
TEST_F(LocalDriverTest, ReconnectPortTriesThreeTimes) {
  std::string log = linktest::StartLog();
  params.ComNumber = 9;  // not mapped
  for (bool reconnect : {false, true}) {
    params.ReconnectPort = reconnect;
    TLocalDriver driver(params);
    std::string text;
    EXPECT_EQ(CodeOf([&] { driver.OpenPort(); }, &text), -2);
    EXPECT_EQ(text, "\u0421OM порт недоступен: COM9 не назначен ни одному устройству");
  }
  EXPECT_EQ(linktest::Count(linktest::ReadFile(log), "CreateFile ERROR"), 4u);
  Logger()->SetEnabled(false);
}

// A port another open holds: with ReconnectPort it is tried again while its
// holder lets go of it, and held through every try it is -3; tried once
// without. The holder lets go once it sees the first try close the line.
TEST_F(LocalDriverTest, ABusyPortIsTriedAgainWhileItsHolderLetsGo) {
  const std::string log = linktest::StartLog();
  velkor::emu::Emulator emu(1);
  const std::string path = emu.StartPty();
  linktest::MapCom(5, path);
  const struct {
    bool Reconnect, LetGo;
    int Code;
    size_t FailedTries;  // with a holder that lets go: at most 2
  } cases[] = {
      {true, true, 0, 2},
      {true, false, -3, 3},
      {false, true, -3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "reconnect " << c.Reconnect << " let go " << c.LetGo);
    const size_t before = linktest::Count(linktest::ReadFile(log), "CreateFile ERROR");
    auto holder = std::make_unique<velkor::serial::SerialLine>();
    holder->Open(path);
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_CLOSE_WRITE), 0);
    std::thread letGo([&] {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 10000) == 1 && c.LetGo) holder->Close();
    });
    params.ReconnectPort = c.Reconnect;
    TLocalDriver driver(params);
    std::string text;
    const int code = CodeOf(
        [&] {
          driver.OpenPort();
          auto rec = Beep();
          driver.Send(rec);
        },
        &text);
    letGo.join();
    ::close(watch);
    EXPECT_EQ(code, c.Code) << text;
    if (c.Code == -3) {
      EXPECT_EQ(text, "\u0421OM порт занят другим приложением");
    }
    EXPECT_EQ(driver.GetPortOpened(), c.Code == 0);
    // A holder that lets go may still be seen at the second try, never at all three.
    const size_t failed = linktest::Count(linktest::ReadFile(log), "CreateFile ERROR") - before;
    if (c.Code == 0) {
      EXPECT_GE(failed, 1u);
      EXPECT_LE(failed, c.FailedTries);
    } else {
      EXPECT_EQ(failed, c.FailedTries);
    }
  }
  EXPECT_EQ(emu.Device().Received().size(), 1u);
  Logger()->SetEnabled(false);
}

TEST_F(LocalDriverTest, DeviceGoneThenRemappedToAFreshDevice) {
  auto first = std::make_unique<velkor::emu::Emulator>(1);
  linktest::MapCom(5, first->StartPty());
  TLocalDriver driver(params);
  auto send = [&] {
    return CodeOf([&] {
      driver.OpenPort();  // the engine opens before every exchange
      auto rec = Beep();
      driver.Send(rec);
    });
  };
  EXPECT_EQ(send(), 0);
  first->Stop();
  // The line hung up: the port closes.
  EXPECT_FALSE(driver.GetPortOpened());
  // The slave went away with the master, but its number is free for the next
  // pty of any process (parallel tests): the number still mapped to it could
  // open another test's device. So the mapping now names a path that stays
  // missing, as the device node of an unplugged device does.
  linktest::MapCom(5, velkor::testing::MakeTempDir("gone") + "/ttyACM0");
  EXPECT_EQ(send(), -2);
  velkor::emu::Emulator fresh(1);
  linktest::MapCom(5, fresh.StartPty());
  EXPECT_EQ(send(), 0);
  EXPECT_TRUE(driver.GetPortOpened());
}

TEST_F(LocalDriverTest, HangUpDuringAnExchangeIsNoConnection) {
  velkor::emu::Emulator emu(1);
  linktest::MapCom(5, emu.StartPty());
  TLocalDriver driver(params);
  driver.OpenPort();
  emu.Stop();
  auto rec = Beep();
  EXPECT_EQ(CodeOf([&] { driver.Send(rec); }), -1);
  EXPECT_FALSE(driver.GetPortOpened());
}

TEST_F(LocalDriverTest, ClosePortAndReopenWithTheNewNumber) {
  velkor::emu::Emulator a(1);
  velkor::emu::Emulator b(1);
  linktest::MapCom(5, a.StartPty());
  linktest::MapCom(6, b.StartPty());
  TLocalDriver driver(params);
  driver.OpenPort();
  EXPECT_TRUE(driver.GetPortOpened());
  driver.ClosePort();
  EXPECT_FALSE(driver.GetPortOpened());
  params.ComNumber = 6;
  driver.OpenPort();
  auto rec = Beep();
  driver.Send(rec);
  EXPECT_EQ(b.Device().Received().size(), 1u);
  EXPECT_TRUE(a.Device().Received().empty());
}

TEST_F(LocalDriverTest, PortNamesListMappedPortsByNumber) {
  TLocalDriver driver(params);
  EXPECT_EQ(driver.GetPortNames(), "");
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    reg.OpenKey(velkor::serial::kSerialCommKey, true);
    reg.WriteString("/dev/ttyA", "COM10");
    reg.WriteString("/dev/ttyB", "COM3");
    reg.WriteString("/dev/ttyC", "COM3");
    reg.WriteString("/dev/ttyD", "COMX1");
  }
  EXPECT_EQ(driver.GetPortNames(), "COM3\r\nCOM10\r\n");
  TDevicePortList ports;
  TDevicePorts::GetDefaultPorts(ports, 3);
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].Name, "COM 1");
  EXPECT_EQ(ports[2].Name, "COM 3");
  EXPECT_EQ(ports[2].Number, 3);
}

TEST_F(LocalDriverTest, ReadsAgainstTheirLimits) {
  velkor::emu::Emulator emu(1);
  linktest::MapCom(5, emu.StartPty());
  TComPort port(params);
  port.Open();
  port.SetCmdTimeout(50);
  EXPECT_EQ(CodeOf([&] { port.ReadEx(1, 0); }), -1);
  EXPECT_EQ(CodeOf([&] { port.Read(2); }), -1);
  uint8_t c = 0;
  EXPECT_FALSE(port.ReadChar(c));
  EXPECT_EQ(port.ReadEx(0, 0), "");
  EXPECT_TRUE(port.GetOpened());
}

}  // namespace
