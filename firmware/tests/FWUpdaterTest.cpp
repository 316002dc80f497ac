#include "firmware/FWUpdater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/EmulatorFN.h"
#include "firmware/FWUpdateDFU.h"
#include "firmware/FWUpdateSDCard.h"
#include "firmware/FWUpdateXModem.h"
#include "firmware/tests/FWUpdateTestSupport.h"

#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

namespace {

std::string ReadLog(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return AnsiToUnicode(s.str(), LogFileCodePage());
}

TEST(KMServers, FoundByTheOperatorsTaxpayerNumberFromTheMachineHive) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/fw.log";
  Logger()->SetFileName(log);
  Logger()->SetEnabled(true);
  std::string host = "stale";
  int32_t port = 7;
  const std::string longest(64, 'h');
  // No key at all: nothing known.
  GetServerKMParams("7704211201", host, port);
  EXPECT_EQ(host, "");
  EXPECT_EQ(port, 0);

  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kKMServersKey, true));
    reg.WriteString("7704211201", "km.ofd-one.example:8443");
    reg.WriteString("7709364346", "10.0.0.5:80");
    reg.WriteString("1111111111", "bad.example:0");
    reg.WriteString("2222222222", "bad.example:65536");
    reg.WriteString("3333333333", "bad.example");
    reg.WriteString("4444444444", ":8080");
    reg.WriteString("5555555555", "bad.example:80x");
    reg.WriteInteger("6666666666", 8080);
    // Hosts the device's field cannot hold as given.
    reg.WriteString("7777777777", "km.example\r\n2026 forged line:443");
    reg.WriteString("8888888888", "km .example:443");
    reg.WriteString("9999999999", std::string(65, 'h') + ":443");
    reg.WriteString("1212121212", "км.оператор.рф:443");
    reg.WriteString("1313131313", longest + ":443");
    reg.WriteString("1414141414", "[fd00::5]:8443");
  }
  struct Case {
    const char* inn;
    const char* host;
    int32_t port;
  };
  const Case cases[] = {
      {"7704211201", "km.ofd-one.example", 8443},
      {"  7709364346 ", "10.0.0.5", 80},  // read from the table with its blanks
      {"7709364347", "", 0},
      {"", "", 0},
      {"1111111111", "", 0},
      {"2222222222", "", 0},
      {"3333333333", "", 0},
      {"4444444444", "", 0},
      {"5555555555", "", 0},
      {"6666666666", "", 0},
      {"7777777777", "", 0},
      {"8888888888", "", 0},
      {"9999999999", "", 0},
      {"1212121212", "", 0},
      {"1313131313", longest.c_str(), 443},
      {"1414141414", "[fd00::5]", 8443},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inn);
    host = "stale";
    port = 7;
    GetServerKMParams(c.inn, host, port);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
  const std::string text = ReadLog(log);
  EXPECT_NE(text.find("Обновление параметров сервера КМ для ИНН ОФД 7704211201"),
            std::string::npos);
  EXPECT_NE(text.find("ServerKM: km.ofd-one.example"), std::string::npos);
  EXPECT_NE(text.find("PortKM: 8443"), std::string::npos);
  // Each row that cannot be used says so.
  for (const char* inn : {"1111111111", "2222222222", "3333333333", "4444444444", "5555555555",
                          "6666666666", "7777777777", "8888888888", "9999999999", "1212121212"})
    EXPECT_NE(text.find(std::string("KMServers: ") + inn), std::string::npos) << inn;
  // A registry text never starts a log line of its own.
  EXPECT_EQ(text.find("\n2026 forged line"), std::string::npos);
  EXPECT_NE(text.find("km.example??2026 forged line"), std::string::npos);
  Logger()->SetEnabled(false);
}

// After an update whose firmware knows FFD 1.2, on a device that used an
// older format: the device is re-registered for FFD 1.2. The DFU method with
// a fake tool brings the new firmware in the quickest way.
class FFDAfterUpdate : public fwtest::FWUpdateFixture {
 protected:
  // The device on FFD 1.05, with Messages left for the OFD; the new
  // firmware's highest format is 1.2.
  void Run(TFWUpdater& Updater, int Messages, bool Drain, int WaitMin, bool Print) {
    auto& emu = Device();
    const std::string drop = velkor::testing::MakeTempDir("dfu") + "/image";
    emu.Device().WithState([&](fwtest::DeviceState& s) {
      // Registered with an INN and a registration number whose checks hold,
      // as the re-registration repeats them.
      s.SetTableText(18, 1, 2, "7701234560");
      s.SetTableText(18, 1, 3, "0000000001036455");
      velkor::emu::SetFFDVersion(s, 2, 2);
      s.firmware.downloadImagePath = drop;
      s.firmware.exchangeMessages = Messages;
      s.firmware.drainMessages = Drain;
    });
    fwtest::ToolWritingTo(drop);
    linktest::SetDriverParam("FWUpdPrintStatus", Print ? 1 : 0);
    {
      TRegistry reg(HKEY_LOCAL_MACHINE);
      ASSERT_TRUE(reg.OpenKey(kKMServersKey, true));
      reg.WriteString("7709876545", "km.ofd.example:8443");
    }
    emu.Device().ClearReceived();
    TFFDUpdateParams ffd;
    ffd.Enabled = true;
    ffd.Marking = true;
    ffd.WaitForDocumentSendingCompleteMin = WaitMin;
    ASSERT_TRUE(RunToEnd(Updater, fwtest::WriteFile("fw.bin", fwtest::RandomImage(2048)), Params(),
                         true, false, ffd));
  }

  // Positions of the FN commands of sub-code Sub among what the device got.
  std::vector<size_t> FN(uint8_t Sub) const {
    std::vector<size_t> out;
    const std::vector<std::string> c = FEmu->Device().Received();
    for (size_t i = 0; i < c.size(); ++i)
      if (c[i].size() > 1 && static_cast<uint8_t>(c[i][0]) == 0xFF &&
          static_cast<uint8_t>(c[i][1]) == Sub)
        out.push_back(i);
    return out;
  }

  bool OnPaper(const std::string& Line) const {
    for (const std::string& l : FEmu->Device().State().cash.paper)
      if (l.find(Line) != std::string::npos) return true;
    return false;
  }
};

TEST_F(FFDAfterUpdate, WaitsForTheOFDThenReregistersWithTheKMServer) {
  TFWUpdateDFU updater;
  Run(updater, 2, true, 1, true);
  ASSERT_EQ(updater.GetStatus(), 0) << updater.GetStatusMessage();
  EXPECT_EQ(updater.GetStatusMessage(), "Обновление прошло успешно");
  // Polled until no message was left, then the state report, then the
  // re-registration.
  const std::vector<size_t> polls = FN(0x39);
  const std::vector<size_t> report = FN(0x38);
  const std::vector<size_t> rereg = FN(0x34);
  ASSERT_EQ(polls.size(), 3u);
  ASSERT_EQ(report.size(), 1u);
  ASSERT_EQ(rereg.size(), 1u);
  EXPECT_LT(polls.back(), report[0]);
  EXPECT_LT(report[0], rereg[0]);
  const std::string command = FEmu->Device().Received()[rereg[0]];
  ASSERT_GE(command.size(), 41u);
  EXPECT_EQ(static_cast<uint8_t>(command[40]), 4);  // the reason: FFD change

  const fwtest::DeviceState s = FEmu->Device().State();
  EXPECT_EQ(s.fn.registrations.back().reason, 4);
  EXPECT_EQ(s.tableValues.at({17, 1, 17}), std::string("\x04"));
  EXPECT_EQ(s.tableValues.at({18, 1, 21}), std::string("\x10"));
  EXPECT_EQ(s.tableValues.at({18, 1, 22}), std::string("\x40\x00\x20\x00", 4));
  EXPECT_EQ(s.tableValues.at({19, 1, 5}).substr(0, 15), std::string("km.ofd.example\0", 15));
  EXPECT_EQ(s.tableValues.at({19, 1, 6}), std::string("\xFB\x20", 2));  // 8443
  EXPECT_TRUE(OnPaper("ПРОИЗВОДИТСЯ ПЕРЕРЕГИСТРАЦИЯ ККТ НА ФФД 1.2"));
  EXPECT_TRUE(OnPaper("ПРОИЗВЕДЕНА АВТОМАТИЧЕСКАЯ ПЕРЕРЕГИСТРАЦИЯ"));
}

// Messages still unsent when the wait is over: the warning and the failure,
// no re-registration.
TEST_F(FFDAfterUpdate, MessagesLeftForTheOFDStopTheReregistration) {
  // The whole update again for one branch: the main case runs it there.
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  TFWUpdateDFU updater;
  Run(updater, 1, false, 0, true);
  EXPECT_EQ(updater.GetStatus(), 2);
  EXPECT_EQ(updater.GetStatusMessage(),
            "Ошибка обновления: Перерегистрация на ФФД 1.2 не может быть произведена. Есть "
            "неотправленные в ОФД документы");
  EXPECT_EQ(FN(0x39).size(), 1u);
  EXPECT_TRUE(FN(0x34).empty());
  EXPECT_TRUE(OnPaper("НЕВОЗМОЖНО ПРОИЗВЕСТИ ПЕРЕРЕГИСТРАЦИЮ НА ФФД 1.2"));
  EXPECT_TRUE(OnPaper("БУДЕТ ПРОИЗВЕДЕНА ПРИ ОТКРЫТИИ СМЕНЫ"));
}

// Without the status printout the update and the re-registration run as
// before, and not a line of the updater's reaches the paper.
TEST_F(FFDAfterUpdate, WithoutStatusPrintoutNothingIsPrintedOrFed) {
  // The whole update again for one branch: the main case runs it there.
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP();
  TFWUpdateDFU updater;
  Run(updater, 0, false, 0, false);
  ASSERT_EQ(updater.GetStatus(), 0) << updater.GetStatusMessage();
  EXPECT_EQ(FN(0x34).size(), 1u);
  for (const std::string& c : FEmu->Device().Received()) {
    const auto code = static_cast<uint8_t>(c[0]);
    EXPECT_TRUE(code != 0x17 && code != 0x2F && code != 0x29) << int(code);
  }
  for (const char* line : {"ВНИМАНИЕ!", "ИДЕТ ОБНОВЛЕНИЕ ПРОШИВКИ",
                           "ОБНОВЛЕНИЕ ПРОШИВКИ ПРОШЛО УСПЕШНО", "ПЕРЕРЕГИСТРАЦИЯ"})
    EXPECT_FALSE(OnPaper(line)) << line;
}

class FileFirst : public fwtest::FWUpdateFixture {};

// Every method reads its file before it talks to the device: one it cannot
// take (no regular file, or larger than a device takes) ends the run naming
// what it is, and the device has received nothing, neither the backup's
// reads nor the SD card's format nor the switch to a loader.
TEST_F(FileFirst, AFileNoMethodCanTakeEndsTheRunBeforeTheDeviceIsTouched) {
  auto& emu = Device();
  fwtest::FakeTool("echo Done!\n");
  const std::string dir = velkor::testing::MakeTempDir("special");
  const std::string fifo = dir + "/fw.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir + "/zero.bin";
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  const std::string huge = fwtest::WriteFile("huge.bin", "x");
  ASSERT_EQ(::truncate(huge.c_str(), off_t{4} << 30), 0);
  const struct {
    std::string File;
    std::string Text;
  } files[] = {
      {"/dev/zero", fwtest::NotRegularFileError("/dev/zero", "Is a character device")},
      {link, fwtest::NotRegularFileError(link, "Is a character device")},
      {fifo, fwtest::NotRegularFileError(fifo, "Is a named pipe (FIFO)")},
      {dir, fwtest::NotRegularFileError(dir, "Is a directory")},
      {huge, "Ошибка обновления: Invalid file size"},
  };
  const struct {
    const char* Name;
    std::function<std::unique_ptr<TFWUpdater>()> Make;
  } methods[] = {
      {"DFU", [] { return std::make_unique<TFWUpdateDFU>(); }},
      {"SD card", [] { return std::make_unique<TFWUpdateSDCard>(); }},
      {"XMODEM", [] { return std::make_unique<TFWUpdateXModem>(); }},
  };
  for (const auto& m : methods)
    for (const auto& f : files) {
      SCOPED_TRACE(std::string(m.Name) + ": " + f.File);
      emu.Device().ClearReceived();
      const std::unique_ptr<TFWUpdater> updater = m.Make();
      ASSERT_TRUE(RunToEnd(*updater, f.File, Params(), true, true));
      EXPECT_EQ(updater->GetStatus(), 2);
      EXPECT_EQ(updater->GetStatusMessage(), f.Text);
      EXPECT_TRUE(emu.Device().Received().empty()) << emu.Device().Received().size();
    }
}

}  // namespace
