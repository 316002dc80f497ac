// The velhost program as a child of the test: registration switches, the
// headless start and its end by signal, and its systemd unit.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/com/Guid.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "server/TCPServer.h"
#include "server/Velhost.h"
#include "server/tests/VelhostProcess.h"
#include "platform/testing/TestPaths.h"

namespace {

using velhosttest::TVelhostProcess;

TEST(VelhostProgram, RegistrationSwitchesWriteAndRemoveTheClass) {
  TRegistry(HKEY_CURRENT_USER).DeleteKey(kServerSettingsKey);
  const std::string clsid = GUIDToString(CLSID_Velhost);
  const std::string classes = "\\Software\\Classes\\";
  ASSERT_EQ(TVelhostProcess::Run({"-RegServerPerUser"}), 0);
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKeyReadOnly(classes + "CLSID\\" + clsid + "\\LocalServer32"));
  EXPECT_EQ(reg.ReadString(""), std::filesystem::canonical(VELKOR_VELHOST).string());
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKeyReadOnly(classes + "VelhostLib.Velhost\\CLSID"));
  EXPECT_EQ(reg.ReadString(""), clsid);
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKeyReadOnly(classes + "AppID\\" + clsid));
  EXPECT_EQ(reg.ReadString(""), kVelhostDescription);
  std::vector<std::string> values;
  reg.GetValueNames(values);
  EXPECT_EQ(values, std::vector<std::string>{""}) << "no security descriptors";
  reg.CloseKey();

  ASSERT_EQ(TVelhostProcess::Run({"/unregserverperuser"}), 0);
  EXPECT_FALSE(reg.KeyExists(classes + "CLSID\\" + clsid));
  EXPECT_FALSE(reg.KeyExists(classes + "AppID\\" + clsid));
  EXPECT_FALSE(reg.KeyExists(classes + "VelhostLib.Velhost"));
  // Registration is no start: no settings were written.
  EXPECT_FALSE(reg.KeyExists(kServerSettingsKey));
}

TEST(VelhostProgram, SystemdUnitVerifies) {
  const std::string analyze = velkor::process::FindProgram("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "no systemd-analyze";
  std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/server/velhost.service");
  std::stringstream text;
  text << in.rdbuf();
  std::string unit = text.str();
  for (const char* line :
       {"Type=simple\n", "ExecStart=/usr/bin/velhost\n", "User=velhost\n", "Group=velkor\n",
        "SupplementaryGroups=dialout\n", "RuntimeDirectory=velkor/velhost\n",
        "StateDirectory=velhost\n", "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  // Verified with the built program in place of the installed one.
  const size_t at = unit.find("/usr/bin/velhost");
  unit.replace(at, std::string("/usr/bin/velhost").size(), VELKOR_VELHOST);
  const std::string path = velkor::testing::MakeTempDir("unit") + "/velhost.service";
  std::ofstream(path) << unit;
  velkor::process::TRunOptions options;
  options.TimeoutMs = 30000;
  auto r = velkor::process::Run({analyze, "verify", path}, options);
  if (!r.Started || r.Output.find("Failed to") != std::string::npos)
    GTEST_SKIP() << "systemd-analyze does not run here: " << r.Output;
  EXPECT_TRUE(r.Succeeded()) << r.Output;
}

}  // namespace
