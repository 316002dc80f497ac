// The update plugin inside a real engine against the emulator over a pty,
// with a local release folder as the source and an updater of the test's
// own that records what it was handed: when an update starts, which image
// it gets, and what it never starts.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "emulator/Emulator.h"
#include "engine/EngineSeams.h"
#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"
#include "firmware/FirmwareUpdateParams.h"
#include "firmware/plugin/FirmwareUpdatePlugin.h"
#include "firmware/tests/UpdateTestSupport.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/XmlDriverParams.h"
#include "link/tests/LinkTestSupport.h"

namespace fs = std::filesystem;

namespace {

using velkor::emu::DeviceState;

// Records each start with the bytes of the file it was given; runs until
// the test or the engine stops it.
class TRecordingUpdater : public IFWUpdater {
 public:
  bool GetStarted() override { return FStarted; }
  void Start(const std::string& FileName, int32_t, const TConnectionParams&, bool, bool,
             const TFFDUpdateParams&) override {
    if (FStarted) return;
    ++Starts();
    Image() = updtest::ReadAll(FileName);
    File() = FileName;
    FStarted = true;
  }
  void Stop() override { FStarted = false; }
  int GetStatus() override { return FStarted ? 1 : 0; }
  std::string GetStatusMessage() override { return {}; }
  void SetOnFinished(TFinished) override {}

  static std::atomic<int>& Starts() {
    static std::atomic<int> n{0};
    return n;
  }
  static std::string& Image() {
    static std::string s;
    return s;
  }
  static std::string& File() {
    static std::string s;
    return s;
  }

 private:
  std::atomic<bool> FStarted{false};
};

bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::unique_ptr<IFWUpdater> MakeUpdater(TFWUpdateMethod) {
  return std::make_unique<TRecordingUpdater>();
}

TFirmwareUpdatePlugin* gPlugin = nullptr;

std::vector<std::shared_ptr<IDriverPlugin>> MakePlugins(TFiscalPrinter& Printer) {
  auto plugin = std::make_shared<TFirmwareUpdatePlugin>(Printer);
  gPlugin = plugin.get();
  return {plugin};
}

class UpdatePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    FLog = linktest::StartLog();
    TUpdateService::PollUnitMs() = 30000;
    updtest::TrustTestKey();
    updtest::AllowUnsigned(false);
    Root = velkor::testing::MakeTempDir("releases");
    Release = Root + "/20990101";
    fs::create_directories(Release);
    updtest::WriteAll(Release + "/upd_app.bin", "new firmware with keys");
    updtest::WriteAll(Release + "/upd_app_for_old_frs.bin", "new firmware without keys");
    updtest::Keys().Sign(Release + "/upd_app.bin");
    updtest::Keys().Sign(Release + "/upd_app_for_old_frs.bin");
    TRecordingUpdater::Starts() = 0;
    TRecordingUpdater::Image().clear();

    TFirmwareUpdateParams params;
    params.Load();
    params.Enabled = false;
    params.FWUpdateSource = fwsLocalFolder;
    params.LocalPath = Root;
    params.FWUpdateMethod = 2;
    params.Save();
  }
  void TearDown() override {
    P.reset();
    SetDriverPluginsFactory(nullptr);
    gPlugin = nullptr;
  }

  void Connect(const std::function<void(DeviceState&)>& Setup = {}) {
    SetFWUpdaterFactory(&MakeUpdater);
    SetDriverPluginsFactory(&MakePlugins);
    P = std::make_unique<TFiscalPrinter>();
    SetFWUpdaterFactory(nullptr);
    linktest::ClearComMap();
    linktest::MapCom(7, emu.StartPty());
    if (Setup) emu.Device().WithState(Setup);
    P->Set_ComNumber(7);
    P->Set_ProtocolType(1);
    P->Set_Timeout(500);
    ASSERT_EQ(P->Connect(), 0) << P->ResultCodeDescription;
    ASSERT_NE(gPlugin, nullptr);
    // The engine's settings chose their own log; the plugin starts from here.
    FLog = linktest::StartLog();
    P->SetFWUpdateEnabled(true);
    ASSERT_EQ(P->PluginsUpdateSettings(), 0);
    emu.Device().ClearReceived();
  }
  // A command the caller makes, after which the plugin's poll has ended as
  // Done says (by default: with the release available).
  void StatusAndPoll(std::function<bool()> Done = {}) {
    ASSERT_EQ(P->GetECRStatus(), 0) << P->ResultCodeDescription;
    ASSERT_TRUE(gPlugin->Connected());
    if (!Done) Done = [] { return gPlugin->Service().GetUpdateAvailable(); };
    ASSERT_TRUE(WaitUntil(Done, 10000));
  }
  bool Logged(const std::string& Text) const { return Log().find(Text) != std::string::npos; }
  void DailyReport() {
    ASSERT_EQ(P->OpenSession(), 0) << P->ResultCodeDescription;
    emu.Device().ClearReceived();
    ASSERT_EQ(P->PrintReportWithCleaning(), 0) << P->ResultCodeDescription;
  }
  std::string Log() const { return AnsiToUnicode(linktest::ReadFile(FLog), LogFileCodePage()); }
  size_t Count(uint8_t Code) { return enginetest::SentWithCode(emu, Code).size(); }

  velkor::emu::Emulator emu{2};
  std::unique_ptr<TFiscalPrinter> P;
  std::string Root;
  std::string Release;
  std::string FLog;
};

TEST_F(UpdatePlugin, AStatusRequestStartsNothingAndTheDailyReportStartsTheSignedImage) {
  Connect();
  StatusAndPoll();
  emu.Device().ClearReceived();
  ASSERT_EQ(P->GetECRStatus(), 0);
  EXPECT_EQ(TRecordingUpdater::Starts(), 0);
  // The decision asks the metrics once and the status once: no nested hook.
  EXPECT_EQ(Count(0xFC), 1u);
  EXPECT_EQ(Count(0x11), 2u);

  DailyReport();
  EXPECT_EQ(TRecordingUpdater::Starts(), 1);
  EXPECT_EQ(TRecordingUpdater::Image(), "new firmware with keys");
  // The private copy is the caller's own, readable by nobody else.
  const fs::path copy = TRecordingUpdater::File();
  EXPECT_EQ(copy.parent_path(), fs::path(TFirmwareUpdatePlugin::InstallFolder()));
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  // The caller finds its own properties, and its next command is refused.
  EXPECT_EQ(P->UpdateFirmwareMethod, 0);
  EXPECT_EQ(P->GetECRStatus(), -48);
  EXPECT_FALSE(gPlugin->Connected());
}

TEST_F(UpdatePlugin, ACriticalReleaseStartsAfterTheFirstSuccessfulCommand) {
  updtest::WriteAll(Release + "/critical.ini", "");
  Connect();
  ASSERT_EQ(P->GetECRStatus(), 0) << P->ResultCodeDescription;
  ASSERT_TRUE(WaitUntil(
      [] { return gPlugin->Service().GetUpdateAvailable() || TRecordingUpdater::Starts() > 0; },
      10000));
  // The first command that succeeds once the release is known starts it:
  // the one that began the poll, where the poll ended before it did.
  if (TRecordingUpdater::Starts() == 0) {
    EXPECT_EQ(P->GetECRStatus(), 0);
  }
  EXPECT_EQ(TRecordingUpdater::Starts(), 1);
}

TEST_F(UpdatePlugin, UnsignedOrAlteredImagesNeverStartUnlessTheAdministratorAllowsUnsigned) {
  updtest::WriteAll(Release + "/critical.ini", "");
  fs::remove(Release + "/upd_app.bin.sig");
  Connect();
  StatusAndPoll(
      [&] { return Logged("Firmware signature check failed: the image has no signature"); });
  ASSERT_EQ(P->GetECRStatus(), 0);
  EXPECT_EQ(TRecordingUpdater::Starts(), 0);

  // Allowed: the unsigned image starts, logged as such.
  // The next command polls again; the first command after that poll starts
  // the update (it may be that same command, when the poll is quick).
  updtest::AllowUnsigned(true);
  P->PluginsUpdateSettings();
  ASSERT_TRUE(WaitUntil(
      [&] {
        P->GetECRStatus();
        return TRecordingUpdater::Starts() > 0;
      },
      10000));
  EXPECT_EQ(TRecordingUpdater::Starts(), 1);
  EXPECT_NE(Log().find("Unsigned firmware allowed by FirmwareUnsignedAllowed"), std::string::npos);
}

TEST_F(UpdatePlugin, AnImageAlteredAfterItsCheckIsRefusedAtTheCopy) {
  Connect();
  StatusAndPoll();
  // Changed between the poll and the install, with its old signature.
  updtest::WriteAll(Release + "/upd_app.bin", "tampered firmware");
  updtest::AllowUnsigned(true);
  DailyReport();
  EXPECT_EQ(TRecordingUpdater::Starts(), 0);
  EXPECT_NE(Log().find("Firmware signature check failed: the signature does not match the image"),
            std::string::npos);
}

TEST_F(UpdatePlugin, AFailingCommandSendsNothingFurther) {
  updtest::WriteAll(Release + "/critical.ini", "");
  Connect();
  emu.Device().ClearReceived();
  P->FPassword = 12345678;  // a password the device refuses
  EXPECT_EQ(P->GetECRStatus(), 0x4F) << P->ResultCodeDescription;
  // Only the engine's own exchanges (the command, its error text): no
  // metrics, serial or table read of the plugin.
  EXPECT_EQ(Count(0xFC), 0u);
  EXPECT_EQ(Count(0x1F), 0u);
  EXPECT_EQ(Log().find("TFirmwareUpdatePlugin.Init"), std::string::npos);
  EXPECT_FALSE(gPlugin->Connected());
}

TEST_F(UpdatePlugin, Model152NeverUpdatesWhilePollingGoesOn) {
  updtest::WriteAll(Release + "/critical.ini", "");
  Connect([](DeviceState& s) { s.model = 152; });
  StatusAndPoll();
  ASSERT_EQ(P->GetECRStatus(), 0);
  EXPECT_EQ(TRecordingUpdater::Starts(), 0);
  EXPECT_TRUE(gPlugin->Connected());
  EXPECT_TRUE(gPlugin->Service().Started());
}

TEST_F(UpdatePlugin, ADeviceWithoutKeysGetsTheImageForOldDevices) {
  updtest::WriteAll(Release + "/critical.ini", "");
  Connect([](DeviceState& s) { s.SetTableText(23, 1, 11, "-"); });
  StatusAndPoll();
  ASSERT_EQ(P->GetECRStatus(), 0);
  EXPECT_EQ(TRecordingUpdater::Starts(), 1);
  EXPECT_EQ(TRecordingUpdater::Image(), "new firmware without keys");
}

}  // namespace
