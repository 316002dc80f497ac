// The automatic-update settings in the registry: defaults, a key holding part
// of them, a value of the wrong type, and a save that writes the whole key.

#include "firmware/FirmwareUpdateParams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/XmlDriverParams.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"

namespace {

class FirmwareUpdateParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FLog = linktest::StartLog();
    TRegistry(Root()).DeleteKey(kFWUpdatePluginKey);
  }
  static HKEY Root() { return GetRegRootKey(GetStorageType()); }
  std::string Log() const { return AnsiToUnicode(linktest::ReadFile(FLog), LogFileCodePage()); }
  static std::unique_ptr<TRegistry> Key() {
    auto reg = std::make_unique<TRegistry>(Root());
    EXPECT_TRUE(reg->OpenKey(kFWUpdatePluginKey, true));
    return reg;
  }

  static void ExpectDefaultsFrom(const TFirmwareUpdateParams& P, int First) {
    const std::string dll = GetDllFileName();
    const std::string folder = dll.substr(0, dll.rfind('/') + 1);
    // In the reading order.
    if (First <= 0) {
      EXPECT_FALSE(P.Enabled);
    }
    if (First <= 1) {
      EXPECT_EQ(P.ServerUrl, "http://localhost:8888/check_firmware");
    }
    if (First <= 2) {
      EXPECT_EQ(P.ServerStatusUrl, "http://localhost:8888/send_status");
    }
    if (First <= 3) {
      EXPECT_FALSE(P.DoSendStatus);
    }
    if (First <= 4) {
      EXPECT_EQ(P.LocalQuendaServerAddress, "localhost");
    }
    if (First <= 5) {
      EXPECT_EQ(P.LocalQuendaServerPort, 4244);
    }
    if (First <= 6) {
      EXPECT_EQ(P.PollInterval, 15);
    }
    if (First <= 7) {
      EXPECT_EQ(P.LocalPath, folder);
    }
    if (First <= 8) {
      EXPECT_EQ(P.FWUpdateSource, 0);
    }
    if (First <= 9) {
      EXPECT_EQ(P.FWUpdateMethod, 0);
    }
  }

  std::string FLog;
};

TEST_F(FirmwareUpdateParamsTest, WithoutTheKeyEveryDefaultHolds) {
  TFirmwareUpdateParams p;
  p.Enabled = true;
  p.PollInterval = 99;
  p.Load();
  ExpectDefaultsFrom(p, 0);
  ASSERT_FALSE(p.LocalPath.empty());
  EXPECT_EQ(p.LocalPath.back(), '/');
  EXPECT_EQ(Log().find("Ошибка чтения параметров: "), std::string::npos) << Log();
  EXPECT_FALSE(TRegistry(Root()).KeyExists(kFWUpdatePluginKey));
}

TEST_F(FirmwareUpdateParamsTest, AKeyWithOnlyPollIntervalKeepsTheOtherDefaults) {
  Key()->WriteInteger("PollInterval", 3);
  TFirmwareUpdateParams p;
  p.Load();
  EXPECT_EQ(p.PollInterval, 3);
  p.PollInterval = 15;
  ExpectDefaultsFrom(p, 0);
}

TEST_F(FirmwareUpdateParamsTest, AStringInPollIntervalKeepsWhatCameBeforeAndDefaultsTheRest) {
  auto reg = Key();
  reg->WriteInteger("Enabled", 5);
  reg->WriteString("ServerUrl", "https://upd.example/check");
  reg->WriteString("LocalQuendaServerAddress", "10.0.0.1");
  reg->WriteInteger("LocalQuendaServerPort", 5000);
  reg->WriteString("PollInterval", "ten");
  reg->WriteString("LocalPath", "/srv/fw/");
  reg->WriteInteger("FWUpdateSource", 2);
  TFirmwareUpdateParams p;
  p.Load();
  EXPECT_TRUE(p.Enabled);
  EXPECT_EQ(p.ServerUrl, "https://upd.example/check");
  EXPECT_EQ(p.LocalQuendaServerAddress, "10.0.0.1");
  EXPECT_EQ(p.LocalQuendaServerPort, 5000);
  ExpectDefaultsFrom(p, 6);
  EXPECT_NE(Log().find("Ошибка чтения параметров: "), std::string::npos) << Log();
}

TEST_F(FirmwareUpdateParamsTest, SaveWritesTheWholeRecordAndLoadReadsItBack) {
  TFirmwareUpdateParams p;
  p.Load();
  p.Save();
  {
    TRegistry reg(Root());
    ASSERT_TRUE(reg.OpenKeyReadOnly(kFWUpdatePluginKey));
    std::vector<std::string> names;
    reg.GetValueNames(names);
    EXPECT_EQ(names.size(), 10u);
    EXPECT_EQ(reg.ReadString("ServerStatusUrl"), "http://localhost:8888/send_status");
  }
  p.Enabled = true;
  p.ServerUrl = "https://обновления.example/check";
  p.DoSendStatus = true;
  p.LocalQuendaServerAddress = "";
  p.LocalQuendaServerPort = 1;
  p.PollInterval = -4;
  p.LocalPath = "/srv/прошивки/";
  p.FWUpdateSource = 3;
  p.FWUpdateMethod = 2;
  p.Save();
  TFirmwareUpdateParams q;
  q.Load();
  EXPECT_TRUE(q.Enabled);
  EXPECT_EQ(q.ServerUrl, p.ServerUrl);
  EXPECT_TRUE(q.DoSendStatus);
  EXPECT_EQ(q.LocalQuendaServerAddress, "");
  EXPECT_EQ(q.LocalQuendaServerPort, 1);
  EXPECT_EQ(q.PollInterval, -4);
  EXPECT_EQ(q.LocalPath, "/srv/прошивки/");
  EXPECT_EQ(q.FWUpdateSource, 3);
  EXPECT_EQ(q.FWUpdateMethod, 2);
}

}  // namespace
