// The proxy service's settings file: what is read from it, what a save
// rewrites and what it leaves as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/IniFile.h"
#include "platform/testing/TestPeers.h"
#include "platform/testing/TestSupport.h"
#include "settings/ServerParams.h"

namespace serverparamstest {

using velkor::testing::ReadWholeFile;

void WriteFile(const std::string& Path, const std::string& Data) {
  std::ofstream(Path, std::ios::binary) << Data;
}

// "Список" in the system code page.
const std::string kAnsiWord = "\xD1\xEF\xE8\xF1\xEE\xEA";

TEST(ServerParams, ReadsTheSettingsAndRewritesOnlyTheirSection) {
  const std::string dir = velkor::testing::MakeTempDir("relay");
  const std::string file = dir + "/Velrelay.ini";

  TServerParamsRec missing;
  missing.Port = 7;
  missing.Log = true;
  missing.Read(file);
  EXPECT_EQ(missing.Port, 1080);
  EXPECT_FALSE(missing.Log);
  EXPECT_FALSE(missing.LogEx);
  EXPECT_EQ(missing.LogFileName, "Log.txt");

  // The service's own section first, in the system code page.
  const std::string own = "[users]\r\nadmin=" + kAnsiWord + "\r\nallow=127.0.0.1\r\n";
  WriteFile(file, own + "\r\n[settings]\r\nServerPort=3128\r\nLog=1\r\nLogFile=relay.log\r\n");
  TServerParamsRec rec;
  rec.Read(file);
  EXPECT_EQ(rec.Port, 3128);
  EXPECT_TRUE(rec.Log);
  EXPECT_FALSE(rec.LogEx);
  EXPECT_EQ(rec.LogFileName, "relay.log");

  rec.Port = 3129;
  rec.Save(file);
  EXPECT_EQ(ReadWholeFile(file), own +
                                     "\r\n[settings]\r\nServerPort=3129\r\nLog=1\r\nLogEx=0\r\n"
                                     "LogFile=relay.log\r\n");

  // The section comes anew at the end, its keys in their order, whatever the
  // file held before.
  WriteFile(file, "[Settings]\r\nlogfile=x\r\nExtra=1\r\nServerPort=abc\r\n\r\n" + own);
  rec.Read(file);
  EXPECT_EQ(rec.Port, 1080);
  EXPECT_EQ(rec.LogFileName, "x");
  rec.LogEx = true;
  rec.Log = false;
  rec.Save(file);
  EXPECT_EQ(ReadWholeFile(file), own +
                                     "\r\n[settings]\r\nServerPort=1080\r\nLog=0\r\nLogEx=1\r\n"
                                     "LogFile=x\r\n");
}

TEST(ServerParams, AFileThatCannotBeWrittenOrReadIsLeftAlone) {
  const std::string dir = velkor::testing::MakeTempDir("relay");
  TServerParamsRec rec;
  // The service's folder is not there.
  EXPECT_THROW(rec.Save(dir + "/Velrelay/Velrelay.ini"), EIniFileException);
  EXPECT_FALSE(std::filesystem::exists(dir + "/Velrelay"));
  // A folder where the file should be.
  std::filesystem::create_directory(dir + "/Velrelay.ini");
  EXPECT_THROW(rec.Save(dir + "/Velrelay.ini"), EIniFileException);
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/Velrelay.ini"));

  // A file its writer cannot read: saving would drop the service's own
  // sections. Its owner, without the read right, tries (root reads anyway),
  // in a folder of its own that it can reach.
  char tmpl[] = "/tmp/velkor-relay-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string own = tmpl;
  const std::string file = own + "/Velrelay.ini";
  const std::string text = "[users]\r\nadmin=1\r\n";
  WriteFile(file, text);
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();
  ASSERT_EQ(chown(own.c_str(), user, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chown(file.c_str(), user, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(file.c_str(), 0200), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(user) != 0)) _exit(2);
    try {
      rec.Save(file);
    } catch (const EIniFileException&) {
      _exit(0);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadWholeFile(file), text);
  std::filesystem::remove_all(own);
}

}  // namespace serverparamstest
