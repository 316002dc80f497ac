// Connection handling against the emulator: connection types, the idle
// disconnect, the device search over two ptys, the connection properties and
// the lock discipline around the background exchange thread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/tests/EngineTestSupport.h"
#include "link/ComPort.h"

using enginetest::Bench;
using enginetest::Count;
using enginetest::WaitFor;
using testing::ElementsAre;
using namespace std::chrono_literals;

TEST(Connection, TypesZeroAndSixReachTheDeviceTheOthersAreNotSupportedYet) {
  {
    Bench b;
    b.printer->ConnectionType = 0;
    EXPECT_EQ(b.printer->Beep(), 0) << b.printer->ResultCodeDescription;
    // Any unknown type is the local serial driver too.
    b.printer->Disconnect();
    b.printer->ConnectionType = 9;
    EXPECT_EQ(b.printer->Beep(), 0) << b.printer->ResultCodeDescription;
  }
  {
    velkor::emu::Emulator emu(2);
    int port = emu.StartTcp();
    enginetest::TTestPrinter printer;
    printer.ConnectionType = 6;
    printer.Set_ProtocolType(1);
    printer.Set_IPAddress("127.0.0.1");
    printer.Set_UseIPAddress(true);
    printer.Set_TCPPort(port);
    printer.Set_Timeout(300);
    printer.UseCommandTimeout = true;
    printer.FCommandTimeout = 500;
    EXPECT_EQ(printer.Beep(), 0) << printer.ResultCodeDescription;
    EXPECT_TRUE(printer.GetConnectionParams().UseTCP);
    EXPECT_EQ(emu.Device().Received().back().substr(0, 1), "\x13");
  }
  for (int type : {3, 4, 5}) {
    SCOPED_TRACE(type);
    Bench b;
    b.printer->ConnectionType = type;
    EXPECT_EQ(b.printer->Beep(), -8);
    EXPECT_EQ(b.printer->ResultCodeDescription, "Не  поддерживается");
    EXPECT_TRUE(b.emu.Device().Received().empty());
  }
  {
    // Type 7 goes through the PPP service, which is not installed here.
    Bench b;
    b.printer->ConnectionType = 7;
    EXPECT_EQ(b.printer->Beep(), -8);
    EXPECT_EQ(b.printer->ResultCodeDescription, "Служба vellinkservice не установлена");
    EXPECT_TRUE(b.printer->GetConnectionParams().UseTCP);
    EXPECT_EQ(b.printer->GetConnectionParams().IPAddress, "127.0.0.1");
    EXPECT_TRUE(b.emu.Device().Received().empty());
  }
}

TEST(Connection, IdleDisconnectHappensOnceAndTheNextCommandReconnects) {
  Bench b;
  b.printer->DisconnectOnIdle = true;
  b.printer->DisconnectOnIdleTimeout = 300;
  ASSERT_EQ(b.printer->Beep(), 0);
  ASSERT_TRUE(b.printer->HasDriver());
  ASSERT_TRUE(WaitFor([&] { return !b.printer->HasDriver(); }, 5s));
  {
    // The timer drops the driver first and forgets the device after, under
    // the engine's lock: once the lock is free the disconnect is whole.
    TCriticalSection::Guard guard(b.printer->FLock);
  }
  EXPECT_FALSE(b.printer->FDeviceContext.Loaded);
  EXPECT_FALSE(b.printer->FConnected);
  EXPECT_FALSE(b.printer->GetDisconnectTimer().GetEnabled());
  EXPECT_EQ(b.printer->FDisconnectTimerLastCommandTime.load(), 0u);
  // Another few timer periods change nothing.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Count(b.Log(), "On Disconnect Timer event"), 1u);

  b.emu.Device().ClearReceived();
  ASSERT_EQ(b.printer->Beep(), 0);
  EXPECT_EQ(b.Received().front(), "F7 01");  // a new connection: the identity again
  EXPECT_TRUE(b.printer->GetDisconnectTimer().GetEnabled());
  ASSERT_TRUE(WaitFor([&] { return !b.printer->HasDriver(); }, 5s));
  EXPECT_EQ(Count(b.Log(), "On Disconnect Timer event"), 2u);
}

TEST(Connection, NothingHappensWhileIdleDisconnectIsOff) {
  Bench b;
  b.printer->DisconnectOnIdleTimeout = 100;
  ASSERT_EQ(b.printer->Beep(), 0);
  std::this_thread::sleep_for(1300ms);
  EXPECT_TRUE(b.printer->HasDriver());
  EXPECT_EQ(Count(b.Log(), "On Disconnect Timer event"), 0u);
}

TEST(Connection, ExchangeThreadIsStoppedOutsideTheLock) {
  // An exchange thread that, as the real one, takes the engine's lock for its
  // work: stopping it under the lock would never end.
  Bench b;
  std::atomic<int> rounds{0};
  // The exchange runs only when asked for.
  b.printer->Set_OFDEnabled(true);
  b.printer->SetOFDThreadProc([&](TNotifyThread& t) {
    while (!t.Terminated()) {
      b.printer->Lock();
      ++rounds;
      b.printer->Unlock();
      std::this_thread::sleep_for(5ms);
    }
  });
  b.printer->DisconnectOnIdle = true;
  b.printer->DisconnectOnIdleTimeout = 300;
  ASSERT_EQ(b.printer->Beep(), 0);
  EXPECT_TRUE(b.printer->GetOFDStarted());
  ASSERT_TRUE(WaitFor([&] { return rounds > 5; }, 5s));
  // The idle disconnect stops it...
  ASSERT_TRUE(WaitFor([&] { return !b.printer->GetOFDStarted(); }, 5s));
  EXPECT_FALSE(b.printer->HasDriver());
  // ...and so does a command that finds no device.
  ASSERT_EQ(b.printer->Beep(), 0);
  ASSERT_TRUE(b.printer->GetOFDStarted());
  b.printer->DisconnectOnIdle = false;
  b.emu.StopAnswering(true);
  EXPECT_EQ(b.printer->Beep(), -1);
  EXPECT_FALSE(b.printer->GetOFDStarted());
  // Suspended: not started again.
  b.emu.StopAnswering(false);
  b.printer->Set_OFDExchangeSuspended(true);
  EXPECT_EQ(b.printer->Beep(), 0);
  EXPECT_FALSE(b.printer->GetOFDStarted());
}

TEST(Connection, FindDeviceTriesEverySpeedInOrderAndKeepsWhatItFound) {
  enginetest::ClearComMap();
  velkor::emu::Emulator silent(2);
  velkor::emu::Emulator device(2);
  enginetest::MapCom(1, silent.StartPty());
  enginetest::MapCom(2, device.StartPty());
  silent.StopAnswering(true);
  device.SetSpeed(IntToBaudRate(2));  // 9600 baud only
  enginetest::TTestPrinter printer;
  printer.Set_ProtocolType(1);
  printer.Set_CommandRetryCount(1);
  printer.UseCommandTimeout = true;
  printer.FCommandTimeout = 200;
  printer.Set_ComNumber(7);
  printer.Set_BaudRate(5);
  printer.Set_Timeout(1234);
  EXPECT_EQ(printer.FindDevice(), 0) << printer.ResultCodeDescription;
  EXPECT_EQ(printer.Get_ComNumber(), 2);
  EXPECT_EQ(printer.Get_BaudRate(), 2);
  EXPECT_EQ(printer.Get_Timeout(), 1234);
  // The second port heard 115200, 4800, 19200 and then 9600, where it answered.
  EXPECT_THAT(device.SpeedsSeen(), ElementsAre(115200u, 4800u, 19200u, 9600u));
  EXPECT_EQ(device.Device().Received().back(), "\xFC");
  // What was found is saved: a new process loads the port and the speed.
  EXPECT_EQ(velkor::testing::RunChild("LoadedPortAndSpeed", {"2", "2"}), 0);
}

VELKOR_CHILD(LoadedPortAndSpeed) {
  enginetest::TTestPrinter printer;
  if (printer.LoadParams(true) != 0) return 3;
  if (printer.Get_ComNumber() != std::stoi(args.at(0))) return 1;
  if (printer.Get_BaudRate() != std::stoi(args.at(1))) return 2;
  return 0;
}

TEST(Connection, FindDeviceThatFindsNothingPutsTheSettingsBack) {
  enginetest::ClearComMap();
  velkor::emu::Emulator device(2);
  enginetest::MapCom(4, device.StartPty());
  device.SetSpeed(1);  // no speed of the table
  enginetest::TTestPrinter printer;
  printer.Set_ProtocolType(1);
  printer.Set_CommandRetryCount(1);
  printer.UseCommandTimeout = true;
  printer.FCommandTimeout = 100;
  printer.Set_ComNumber(7);
  printer.Set_BaudRate(5);
  printer.Set_Timeout(1234);
  EXPECT_EQ(printer.FindDevice(), -1);
  EXPECT_EQ(printer.Get_ComNumber(), 7);
  EXPECT_EQ(printer.Get_BaudRate(), 5);
  EXPECT_EQ(printer.Get_Timeout(), 1234);
  EXPECT_THAT(device.SpeedsSeen(), ElementsAre(115200u, 4800u, 19200u, 9600u, 38400u, 57600u,
                                               230400u, 460800u, 921600u, 2400u));
}

// A search with nothing to probe is no search that succeeded: not found,
// the reason, and the settings as they were.
TEST(Connection, FindDeviceWithNothingToSearchSaysWhy) {
  velkor::emu::Emulator a(2), b(2);
  const std::string pathA = a.StartPty(), pathB = b.StartPty();
  const struct {
    const char* name;
    std::vector<std::string> mapped;  // devices under COM4
    const char* reason;               // the paths follow, in the map's order
  } cases[] = {
      {"nothing mapped", {}, "не назначено ни одного COM-порта для поиска"},
      {"one name, two devices", {pathA, pathB}, "COM4 назначен нескольким устройствам: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    enginetest::ClearComMap();
    {
      TRegistry reg(HKEY_LOCAL_MACHINE);
      reg.OpenKey(velkor::serial::kSerialCommKey, true);
      for (const auto& path : c.mapped) reg.WriteString(path, "COM4");
    }
    std::string reason = c.reason;
    const std::vector<std::string> paths = velkor::serial::ComPortPaths(4);
    for (size_t i = 0; i < paths.size(); ++i) reason += (i ? ", " : "") + paths[i];
    ASSERT_EQ(paths.size(), c.mapped.size());
    enginetest::TTestPrinter printer;
    printer.Set_ComNumber(7);
    printer.Set_BaudRate(5);
    printer.Set_Timeout(1234);
    EXPECT_EQ(printer.FindDevice(), -1);
    EXPECT_EQ(printer.ResultCode, -1);
    EXPECT_EQ(printer.ResultCodeDescription, "Нет связи: " + reason);
    EXPECT_EQ(printer.Get_ComNumber(), 7);
    EXPECT_EQ(printer.Get_BaudRate(), 5);
    EXPECT_EQ(printer.Get_Timeout(), 1234);
    // Neither device heard anything, and connecting names the mapping.
    EXPECT_TRUE(a.Device().Received().empty());
    EXPECT_TRUE(b.Device().Received().empty());
    if (!c.mapped.empty()) {
      printer.Set_ComNumber(4);
      EXPECT_EQ(printer.Connect(), -2);
      EXPECT_EQ(printer.ResultCodeDescription, "\u0421OM порт недоступен: " + reason);
    }
  }
}

// Connect answers what it finds: after a command that could not reach the
// device it tries the port again rather than report the old connection.
// A device error still proves the link, so Connect then sends nothing.
TEST(Connection, ConnectAfterAFailedCommandTriesThePortAgain) {
  Bench b;
  const std::string device = velkor::serial::ComPortPaths(3).at(0);
  enginetest::MapCom(3, velkor::testing::MakeTempDir("gone") + "/ttyACM0");
  EXPECT_EQ(b.printer->Connect(), -2);
  EXPECT_EQ(b.printer->GetDeviceMetrics(), -2);
  EXPECT_EQ(b.printer->Connect(), -2);
  EXPECT_EQ(b.printer->ResultCode, -2);
  EXPECT_NE(b.printer->ResultCodeDescription, "Ошибок нет");
  EXPECT_FALSE(b.printer->FConnected);

  // The device answers, then fails one command with its own error.
  enginetest::MapCom(3, device);
  ASSERT_EQ(b.printer->Connect(), 0) << b.printer->ResultCodeDescription;
  b.emu.Device().SetHandler(0x13, [](const std::string& c, velkor::emu::DeviceState&) {
    return velkor::emu::EmulatorDevice::Answer(c, 0x37);
  });
  EXPECT_EQ(b.printer->Beep(), 0x37);
  EXPECT_TRUE(b.printer->FConnected);
  b.emu.Device().ClearReceived();
  EXPECT_EQ(b.printer->Connect(), 0);
  EXPECT_TRUE(b.emu.Device().Received().empty());

  // It stops answering: a command gets no answer and Connect says so.
  b.printer->Set_CommandRetryCount(1);
  b.emu.StopAnswering(true);
  EXPECT_EQ(b.printer->GetDeviceMetrics(), -1);
  EXPECT_EQ(b.printer->Connect(), -1);
  b.emu.StopAnswering(false);
  EXPECT_EQ(b.printer->Connect(), 0) << b.printer->ResultCodeDescription;
  EXPECT_TRUE(b.printer->FConnected);
}

// Any driver error leaves the object not connected, not only a missing port
// or a silent device: after a short answer (-7) Connect asks the device
// again and answers what it got.
TEST(Connection, ConnectAfterAShortAnswerAsksTheDeviceAgain) {
  Bench b;
  ASSERT_EQ(b.printer->Connect(), 0) << b.printer->ResultCodeDescription;
  // The beep and both commands of a connect answered with their code alone.
  const uint16_t codes[] = {0x13, 0xFC, 0x11};
  for (uint16_t code : codes) {
    b.emu.Device().OwnHandler(code);
    b.emu.Device().SetHandler(
        code, [](const std::string& c, velkor::emu::DeviceState&) { return c.substr(0, 1); });
  }
  EXPECT_EQ(b.printer->Beep(), -7);
  EXPECT_FALSE(b.printer->FConnected);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    b.emu.Device().ClearReceived();
    EXPECT_EQ(b.printer->Connect(), -7);
    EXPECT_EQ(b.printer->ResultCode, -7);
    EXPECT_FALSE(b.emu.Device().Received().empty()) << "Connect asked the device";
    EXPECT_FALSE(b.printer->FConnected);
  }
  for (uint16_t code : codes) b.emu.Device().SetHandler(code, b.emu.Device().OwnHandler(code));
  EXPECT_EQ(b.printer->Connect(), 0) << b.printer->ResultCodeDescription;
  EXPECT_TRUE(b.printer->FConnected);
}

TEST(Connection, PropertyRules) {
  enginetest::TTestPrinter p;
  p.Set_MaxCmdCount(7);
  p.Set_MaxCmdCount(0);
  EXPECT_EQ(p.Get_MaxCmdCount(), 7);
  p.Set_MaxAnsCount(0);
  EXPECT_EQ(p.Get_MaxAnsCount(), 1);
  p.Set_ProtocolType(1);
  p.Set_ProtocolType(1);
  EXPECT_EQ(p.Get_ProtocolType(), 1);
  try {
    p.Set_ProtocolType(2);
    FAIL() << "no error";
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, -9);
    EXPECT_NE(std::string(e.what()).find("ProtocolType"), std::string::npos);
  }
  EXPECT_EQ(p.Get_ProtocolType(), 1);
  p.Set_BaudRate(12);
  EXPECT_THROW(p.Get_BaudRate(), EDriverError);
  p.Set_CommandRetryCount(5);
  EXPECT_EQ(p.GetConnectionParams().CommandRetryCount, 5);
}

TEST(Connection, WaitConnectionWithoutATimeoutTriesOnce) {
  Bench b;
  b.emu.StopAnswering(true);
  b.printer->Set_CommandRetryCount(1);
  b.printer->ConnectionTimeout = 0;
  EXPECT_EQ(b.printer->WaitConnection(), -1);
  EXPECT_EQ(Count(b.Log(), "Команда: f7h"), 1u);
  b.emu.StopAnswering(false);
  EXPECT_EQ(b.printer->WaitConnection(), 0);
  EXPECT_TRUE(b.printer->FConnected);
}

TEST(Connection, ChangeProtocolSwitchesTheDeviceThenTheLink) {
  Bench b(3, 1);
  ASSERT_EQ(b.printer->Get_ProtocolType(), 0);
  ASSERT_EQ(b.printer->Beep(), 0) << b.printer->ResultCodeDescription;
  // The device takes the new protocol once it has answered the exchange
  // parameters.
  velkor::emu::Emulator& emu = b.emu;
  b.emu.Device().SetHandler(0x14, [&emu](const std::string& c, velkor::emu::DeviceState&) {
    emu.SetProtocol(2);
    return velkor::emu::EmulatorDevice::Answer(c, 0);
  });
  b.printer->Set_Timeout(777);
  b.printer->Set_ProtocolType(1);
  b.emu.Device().ClearReceived();
  EXPECT_EQ(b.printer->ChangeProtocol(), 0) << b.printer->ResultCodeDescription;
  EXPECT_EQ(b.printer->Get_ProtocolType(), 1);
  EXPECT_EQ(b.printer->FCurrentProtocolType, 1);
  EXPECT_EQ(b.printer->Get_Timeout(), 777);
  auto got = b.Received();
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], "11 1E 00 00 00");
  EXPECT_EQ(got[1], "15 1E 00 00 00 00");
  EXPECT_EQ(got[2].substr(0, 17), "14 1E 00 00 00 00");
  EXPECT_EQ(got.back(), "FC");
}

TEST(Connection, CheckConnectionSendsWhatItsFlagsAsk) {
  struct Row {
    bool fm, ej;
    std::vector<std::string> sent;
    int result;
  };
  // The EKLZ report answers "not supported" on these devices, so a check that
  // asks for it reports that, and the report's flag never stays set.
  const Row rows[] = {
      {false, false, {"FC"}, 0},
      {true, false, {"10 1E 00 00 00"}, 0},
      {true, true, {"10 1E 00 00 00"}, -12},
      {false, true, {}, -12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "FM " << row.fm << " EJ " << row.ej);
    Bench b;
    ASSERT_EQ(b.printer->Beep(), 0);  // the identity read happens here
    b.emu.Device().ClearReceived();
    b.printer->CheckFMConnection = row.fm;
    b.printer->CheckEJConnection = row.ej;
    EXPECT_EQ(b.printer->CheckConnection(), row.result);
    EXPECT_EQ(b.Received(), row.sent);
    EXPECT_FALSE(b.printer->FCheckEJConnStatus);
  }
}

namespace {

std::chrono::microseconds ProcessCpu() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

}  // namespace

// The device goes away while its answer is awaited (a cable pulled, the
// emulator killed): the call fails at once as a missing device does, with
// the port closed, rather than spinning until its long time-out.
TEST(Connection, ALineThatHangsUpDuringTheAnswerFailsTheCallAtOnce) {
  for (int protocol : {1, 2}) {
    SCOPED_TRACE(protocol);
    Bench b(3, protocol);
    // The port is reached through a name that goes away with the device, as
    // a USB device's node does; the pty's own number may be another test's
    // next.
    const std::string node = velkor::testing::MakeTempDir("node") + "/ttyACM0";
    ASSERT_EQ(::symlink(b.emu.StartPty().c_str(), node.c_str()), 0);
    enginetest::MapCom(3, node);
    ASSERT_EQ(b.printer->Connect(), 0) << b.printer->ResultCodeDescription;
    b.printer->FCommandTimeout = 30000;
    b.emu.StopAnswering(true);
    b.emu.ClearRaw();
    std::thread unplug([&] {
      b.emu.WaitRawInput(1, 20000);
      ::unlink(node.c_str());
      b.emu.Stop();
    });
    const auto wallStart = std::chrono::steady_clock::now();
    const auto cpuStart = ProcessCpu();
    const int32_t r = b.printer->GetECRStatus();
    const auto wall = std::chrono::steady_clock::now() - wallStart;
    const auto cpu = ProcessCpu() - cpuStart;
    unplug.join();
    EXPECT_EQ(r, -2) << b.printer->ResultCodeDescription;
    // Against 30 s of time-out: room for a loaded machine.
    EXPECT_LT(wall, 5s);
    EXPECT_LT(cpu, 1s);
    EXPECT_FALSE(b.printer->FDriver->GetPortOpened());
  }
}
