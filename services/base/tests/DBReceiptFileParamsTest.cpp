// The receipt journal's settings in the registry: defaults, a round trip, and
// a key that holds only part of them.

#include "services/base/DBReceiptFileParams.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/DriverTypes.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/XmlDriverParams.h"
#include "link/tests/LinkTestSupport.h"
#include "platform/registry/Registry.h"

namespace {

// Each test starts with a fresh log and without the plugin key, because SetUp deletes the key
// itself. Values a test saves therefore stay in the registry until the next SetUp and can't reach
// the next test.
class DBReceiptFileParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath = linktest::StartLog();
    TRegistry(Root()).DeleteKey(kDBPluginKey);
  }
  static HKEY Root() { return GetRegRootKey(GetStorageType()); }
  std::string Log() { return AnsiToUnicode(linktest::ReadFile(logPath), LogFileCodePage()); }

  // SkipDB leaves out the two database fields, for a reading that got past them before it failed.
  static void ExpectDefaults(const TDBReceiptFileParams& P, bool SkipDB) {
    if (!SkipDB) {
      EXPECT_TRUE(P.EnabledDB);
      EXPECT_EQ(P.FilePathDB, GetCommonBrenvikPath() + "Documents/DB/");
    }
    EXPECT_EQ(P.FilePathTxt, GetCommonBrenvikPath() + "Documents/TXT/");
    EXPECT_TRUE(P.EnabledTxt);
    EXPECT_TRUE(P.AutoPrintWidth);
    EXPECT_EQ(P.CustomPrintWidth, 48);
  }

  std::string logPath;
};

TEST_F(DBReceiptFileParamsTest, WithoutTheKeyEveryDefaultHolds) {
  TDBReceiptFileParams p;
  // Both fields are moved off their defaults first, so the checks show that Load sets them back
  // and does not just leave them alone.
  p.EnabledDB = false;
  p.CustomPrintWidth = 7;
  p.Load();
  ExpectDefaults(p, false);
  EXPECT_EQ(Log().find("Ошибка чтения параметров: "), std::string::npos) << Log();
  EXPECT_FALSE(TRegistry(Root()).KeyExists(kDBPluginKey));
}

TEST_F(DBReceiptFileParamsTest, SaveAndLoadCarryEveryValue) {
  TDBReceiptFileParams p;
  p.EnabledDB = false;
  p.FilePathDB = "/srv/чеки/db/";
  // One path ends in a slash and the other does not; each must come back exactly as it was given.
  p.FilePathTxt = "/srv/чеки/txt";
  p.EnabledTxt = false;
  p.CustomPrintWidth = 32;
  p.AutoPrintWidth = false;
  p.Save();

  TRegistry reg(Root());
  ASSERT_TRUE(reg.OpenKeyReadOnly(kDBPluginKey));
  EXPECT_EQ(reg.ReadInteger("EnabledDB"), 0);
  EXPECT_EQ(reg.ReadInteger("EnabledTxt"), 0);
  EXPECT_EQ(reg.ReadInteger("AutoPrintWidth"), 0);
  EXPECT_EQ(reg.ReadString("FilePathTxt"), "/srv/чеки/txt");

  TDBReceiptFileParams q;
  q.Load();
  EXPECT_FALSE(q.EnabledDB);
  EXPECT_EQ(q.FilePathDB, "/srv/чеки/db/");
  EXPECT_EQ(q.FilePathTxt, "/srv/чеки/txt");
  EXPECT_FALSE(q.EnabledTxt);
  EXPECT_EQ(q.CustomPrintWidth, 32);
  EXPECT_FALSE(q.AutoPrintWidth);

  // Any number other than 0 is on.
  TRegistry w(Root());
  ASSERT_TRUE(w.OpenKey(kDBPluginKey, false));
  w.WriteInteger("EnabledDB", 7);
  q.Load();
  EXPECT_TRUE(q.EnabledDB);
}

TEST_F(DBReceiptFileParamsTest, AKeyWithOnlyEnabledDBStopsAtTheFirstMissingNumber) {
  TRegistry reg(Root());
  ASSERT_TRUE(reg.OpenKey(kDBPluginKey, true));
  reg.WriteInteger("EnabledDB", 0);
  TDBReceiptFileParams p;
  p.Load();
  EXPECT_FALSE(p.EnabledDB);
  // A missing text reads empty; the reading ends at "EnabledTxt".
  EXPECT_EQ(p.FilePathDB, "");
  // FilePathTxt still has its default. Had it been read from this key it would be empty, like
  // FilePathDB, so it must not be read before "EnabledTxt" has succeeded.
  ExpectDefaults(p, true);
  EXPECT_NE(Log().find("Ошибка чтения параметров:  "), std::string::npos);

  // A value of another type ends the reading as well.
  reg.WriteString("EnabledTxt", "0");
  reg.WriteString("FilePathDB", "/srv/db");
  p.Load();
  EXPECT_EQ(p.FilePathDB, "/srv/db");
  EXPECT_TRUE(p.EnabledTxt);
}

}  // namespace
