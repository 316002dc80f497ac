/*
 * Checks how the storage type, a number in a small XML file, is written, read back and turned into
 * a registry root. The file may lie in the common or in the user's folder, and the tests share
 * both places, so each starts by deleting what is there. GetStorageType and GetStorageRoot work on
 * a value held by the process, which is why reading by a new process is checked in a child.
 * LoadStorageType looks at the file on each call, and its failures are checked through the log.
 */
#include "link/XmlDriverParams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/DriverTypes.h"
#include "foundation/FileUtils.h"
#include "foundation/LogFile.h"
#include "foundation/TextEncoding.h"
#include "link/tests/LinkTestSupport.h"

namespace {

// Compared byte for byte, so the indent, the line ends and the encoding in the header are part of
// what is tested.
const char kWritten[] =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
    "<Root>\n"
    "  <StorageType>0</StorageType>\n"
    "</Root>\n";

std::string CommonFile() {
  return GetCommonBrenvikPath() + kDriverParamsFileName;
}

std::string UserFile() {
  return GetUserBrenvikPath() + kDriverParamsFileName;
}

// A file that does not exist is no error here. unlink does not remove a folder, so the last test
// clears its own with rmdir.
void RemoveFiles() {
  ::unlink(CommonFile().c_str());
  ::unlink(UserFile().c_str());
}

std::string Doc(const std::string& Body) {
  return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + Body;
}

// The log is stored in its own code page, so it is converted before the Russian messages are
// searched for in it.
std::string LogText(const std::string& Path) {
  return AnsiToUnicode(linktest::ReadFile(Path), LogFileCodePage());
}

VELKOR_CHILD(StorageOfFreshProcess) {
  // Before the first read the process counts as the user's, whatever the file says.
  if (GetStorageRoot() != HKEY_CURRENT_USER) return 1;
  // This call reads the file, and from then on GetStorageRoot follows the value. The check of the
  // root before any read therefore has to stay first.
  if (GetStorageType() != std::stoi(args.at(0))) return 2;
  return GetStorageRoot() == GetRegRootKey(std::stoi(args.at(0))) ? 0 : 3;
}

TEST(XmlDriverParams, WrittenExactlyAndReadByTheNextProcess) {
  RemoveFiles();
  SetStorageType(0);
  EXPECT_EQ(GetStorageRoot(), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(ReadFileData(CommonFile()), kWritten);
  EXPECT_EQ(velkor::testing::RunChild("StorageOfFreshProcess", {"0"}), 0);

  // The number is kept as given, so the next process reads 5 again, while the root for it is the
  // user's.
  SetStorageType(5);
  EXPECT_EQ(GetStorageRoot(), HKEY_CURRENT_USER);
  EXPECT_EQ(velkor::testing::RunChild("StorageOfFreshProcess", {"5"}), 0);
  RemoveFiles();
}

TEST(XmlDriverParams, FileContentsAndFailures) {
  const std::string log = linktest::StartLog();
  const char kReadError[] = "[ERROR] Ошибка чтения параметров из файла: ";
  const struct {
    const char* Name;
    std::string Content;  // empty: no file
    int32_t Type;
    // A StorageType that is present but not a usable number gives 1 silently. A missing file,
    // broken XML or a missing node gives 1 as well, but with an error in the log.
    const char* Logged;  // nullptr: nothing logged
  } Cases[] = {
      {"zero", Doc("<Root><StorageType>0</StorageType></Root>"), 0, nullptr},
      {"two", Doc("<Root>\n  <StorageType>2</StorageType>\n</Root>\n"), 2, nullptr},
      {"minus one", Doc("<Root><StorageType>-1</StorageType></Root>"), -1, nullptr},
      {"not a number", Doc("<Root><StorageType>machine</StorageType></Root>"), 1, nullptr},
      {"empty text", Doc("<Root><StorageType/></Root>"), 1, nullptr},
      {"trailing junk", Doc("<Root><StorageType>0x</StorageType></Root>"), 1, nullptr},
      {"too large", Doc("<Root><StorageType>4294967296</StorageType></Root>"), 1, nullptr},
      {"no file", "", 1, " not found"},
      {"not well-formed", Doc("<Root><StorageType>0</Root>"), 1, "Velkor.xml: "},
      {"no Root", Doc("<Settings><StorageType>0</StorageType></Settings>"), 1,
       "Node Root not found"},
      {"no StorageType", Doc("<Root><Storage>0</Storage></Root>"), 1, "Node StorageType not found"},
  };
  for (const auto& c : Cases) {
    RemoveFiles();
    if (!c.Content.empty()) WriteFileData(CommonFile(), c.Content);
    // The log grows over all the rows, so each row is measured against the count before it: a
    // failure must add exactly one error.
    const size_t before = linktest::Count(LogText(log), kReadError);
    EXPECT_EQ(LoadStorageType(), c.Type) << c.Name;
    const std::string text = LogText(log);
    if (c.Logged) {
      EXPECT_EQ(linktest::Count(text, kReadError), before + 1) << c.Name;
      EXPECT_NE(text.find(c.Logged), std::string::npos) << c.Name;
    } else {
      EXPECT_EQ(linktest::Count(text, kReadError), before) << c.Name;
    }
  }
  RemoveFiles();
  Logger()->SetEnabled(false);
}

TEST(XmlDriverParams, UserFolderIsReadUntilTheCommonFolderHasAFile) {
  RemoveFiles();
  WriteFileData(UserFile(), Doc("<Root><StorageType>0</StorageType></Root>"));
  TXmlDriverParams params;
  EXPECT_EQ(params.GetFileName(), UserFile());
  EXPECT_EQ(LoadStorageType(), 0);

  SaveStorageType(3);
  // The same object named the user's file a moment ago, so the choice is made at each call and not
  // once at construction.
  EXPECT_EQ(params.GetFileName(), CommonFile());
  EXPECT_EQ(LoadStorageType(), 3);
  // The user's file is left as it was.
  EXPECT_NE(ReadFileData(UserFile()).find(">0<"), std::string::npos);
  RemoveFiles();
}

// Another user's file in the common folder does not choose root's settings:
// the log names it, and the user's own file holds, or the default when root
// has none (its own file then replaces the other's).
TEST(XmlDriverParams, AnotherUsersFileInTheCommonFolderLeavesTheUsersOwn) {
  // Giving a file to another user with chown takes root's rights.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the file is given to uid 65534";
  const std::string log = linktest::StartLog();
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "with a file of root's own" : "with no file of root's own");
    RemoveFiles();
    if (own) WriteFileData(UserFile(), Doc("<Root><StorageType>0</StorageType></Root>"));
    WriteFileData(CommonFile(), Doc("<Root><StorageType>3</StorageType></Root>"));
    ASSERT_EQ(::chown(CommonFile().c_str(), 65534, 65534), 0);
    TXmlDriverParams params;
    if (own) {
      EXPECT_EQ(params.GetFileName(), UserFile());
    }
    // The other user's file holds 3, so a result of 0 or 1 shows that it was passed over.
    EXPECT_EQ(LoadStorageType(), own ? 0 : 1);
    FlushLog();
    EXPECT_NE(LogText(log).find(CommonFile() + " is not read: it belongs to user 65534"),
              std::string::npos)
        << LogText(log);
    if (!own) {
      SaveDefaultStorageTypeIfMissing();
      struct stat st {};
      ASSERT_EQ(::stat(CommonFile().c_str(), &st), 0);
      // The value was 1 before the save as well, so the owner is what shows that the file was
      // really replaced.
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(LoadStorageType(), 1);
    }
  }
  Logger()->SetEnabled(false);
  RemoveFiles();
}

TEST(XmlDriverParams, UnwritableFileKeepsTheValueOfTheProcess) {
  const std::string log = linktest::StartLog();
  RemoveFiles();
  // A folder where the file should be: nothing can replace it.
  ASSERT_EQ(::mkdir(CommonFile().c_str(), 0755), 0);
  // The failed write does not reach the caller as an exception: the new value holds for this
  // process, and the error goes to the log.
  SetStorageType(0);
  EXPECT_EQ(GetStorageType(), 0);
  EXPECT_EQ(GetStorageRoot(), HKEY_LOCAL_MACHINE);
  EXPECT_NE(LogText(log).find("[ERROR] Ошибка записи параметров в файл: "), std::string::npos);
  ::rmdir(CommonFile().c_str());
  Logger()->SetEnabled(false);
}

}  // namespace
