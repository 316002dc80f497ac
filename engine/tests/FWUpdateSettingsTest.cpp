// The engine's three automatic-update properties read and write the update
// settings' registry key, and writing one leaves the others as stored.

#include <gtest/gtest.h>

#include <string>

#include "engine/FiscalPrinter.h"
#include "firmware/FirmwareUpdateParams.h"
#include "foundation/DriverTypes.h"
#include "link/XmlDriverParams.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"

namespace {

TEST(FWUpdateSettings, EachPropertyWritesItsValueAndLeavesTheRest) {
  linktest::StartLog();
  TRegistry(GetRegRootKey(GetStorageType())).DeleteKey(kFWUpdatePluginKey);
  TFirmwareUpdateParams stored;
  stored.Load();
  stored.ServerUrl = "https://upd.example/check";
  stored.LocalPath = "/srv/fw/";
  stored.FWUpdateSource = 2;
  stored.LocalQuendaServerPort = 7000;
  stored.Save();

  TFiscalPrinter p;
  EXPECT_FALSE(p.GetFWUpdateEnabled());
  EXPECT_EQ(p.GetFWUpdatePollInterval(), 15);
  EXPECT_EQ(p.GetFWUpdateServerURL(), "https://upd.example/check");
  p.SetFWUpdatePollInterval(4);
  p.SetFWUpdateEnabled(true);

  TFirmwareUpdateParams after;
  after.Load();
  EXPECT_EQ(after.PollInterval, 4);
  EXPECT_TRUE(after.Enabled);
  EXPECT_EQ(after.ServerUrl, "https://upd.example/check");
  EXPECT_EQ(after.LocalPath, "/srv/fw/");
  EXPECT_EQ(after.FWUpdateSource, 2);
  EXPECT_EQ(after.LocalQuendaServerPort, 7000);

  // Another writer's change is seen at the next read.
  after.ServerUrl = "http://127.0.0.1:9/check";
  after.Save();
  EXPECT_EQ(p.GetFWUpdateServerURL(), "http://127.0.0.1:9/check");
  p.SetFWUpdateServerURL("http://localhost:1/c");
  after.Load();
  EXPECT_EQ(after.ServerUrl, "http://localhost:1/c");
  EXPECT_EQ(after.PollInterval, 4);
}

}  // namespace
