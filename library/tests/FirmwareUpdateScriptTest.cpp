// Automatic firmware update as a client meets it: the registered driver run
// by velkor-script against the emulator over a pty, a local release folder
// holding a signed image, the SD-card method. The daily report starts the
// update, the next command is refused meanwhile, and the emulator ends with
// the image installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "emulator/Emulator.h"
#include "emulator/EmulatorDevice.h"
#include "firmware/tests/UpdateTestSupport.h"
#include "library/tests/ScriptTestSupport.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/TestPaths.h"

namespace {

using librarytest::Capture;
using librarytest::Lines;
using librarytest::Outcome;
using librarytest::RunScript;

// The smallest image the SD-card method takes.
std::string Image() {
  std::mt19937 gen(26);
  std::string out(491520, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

void SetValue(const std::string& Key, const std::string& Name, int Value) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteInteger(Name, Value);
  }
}

void SetText(const std::string& Key, const std::string& Name, const std::string& Value) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteString(Name, Value);
  }
}

TEST(FirmwareUpdateScript, TheDailyReportInstallsTheSignedImageFromTheReleaseFolder) {
  if (velkor::testing::SanitizerBuild()) GTEST_SKIP() << "heavy end-to-end case";
  ASSERT_EQ(Capture({VELKOR_REGSVR, "/s", VELKOR_LIBRARY}, 60000).status, 0);
  velkor::emu::Emulator emu{2};
  emu.Device().WithState(
      [](velkor::emu::DeviceState& s) { s.firmware.speedFollowsExchange = true; });
  linktest::MapCom(1, emu.StartPty());

  const std::string params = "\\SOFTWARE\\Korvath\\Ostvel\\Param";
  for (const char* name :
       {"FWUpdDelayBeforeWrite", "FWUpdDelayBeforeSearch", "FWUpdDelayAfterReboot"})
    SetValue(params, name, 20);
  SetValue(params, "FWUpdWriteTimeout", 50);
  SetValue(params, "SearchTimeout", 100);

  const std::string root = velkor::testing::MakeTempDir("releases");
  const std::string release = root + "/20990101";
  std::filesystem::create_directories(release);
  const std::string image = Image();
  updtest::WriteAll(release + "/upd_app.bin", image);
  updtest::Keys().Sign(release + "/upd_app.bin");
  updtest::TrustTestKey();
  const std::string plugin = "\\SOFTWARE\\Korvath\\Ostvel\\FWUpdatePlugin";
  SetValue(plugin, "Enabled", 1);
  SetValue(plugin, "FWUpdateSource", 2);
  SetValue(plugin, "FWUpdateMethod", 2);
  SetText(plugin, "LocalPath", root);

  // The first command starts the poll, which finds the release at once.
  std::string script =
      "ConnectionType = 0\nProtocolType = 1\nComNumber = 1\nBaudRate = 6\nTimeout = 500\n"
      "Password = 30\nConnect\nGetECRStatus\nsleep 300\nGetECRStatus\nOpenSession\n"
      "PrintReportWithCleaning\nGetECRStatus\n";
  // About 4 s on an idle machine; the last line is read after 12 s.
  for (int i = 0; i < 24; ++i) script += "sleep 500\nUpdateFirmwareStatus\n";
  script += "UpdateFirmwareStatusMessage\n";
  const Outcome run = RunScript(script);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 8u) << run.out << run.err;
  EXPECT_EQ(lines[4], "PrintReportWithCleaning: 0 Ошибок нет") << run.out;
  EXPECT_EQ(lines[5],
            "GetECRStatus: -48 Идет обновление прошивки ККТ. Не отключайте питание и не "
            "закрывайте приложение")
      << run.out;
  EXPECT_EQ(lines.back(), "UpdateFirmwareStatusMessage = Обновление прошло успешно") << run.out;
  EXPECT_TRUE(emu.Device().State().firmware.installed == image);
}

}  // namespace
