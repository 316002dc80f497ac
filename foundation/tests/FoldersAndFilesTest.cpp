#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/FileUtils.h"
#include "foundation/LogFile.h"
#include "foundation/MoCatalog.h"
#include "foundation/VersionInfo.h"
#include "platform/testing/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DriverTypes, DataFoldersLieUnderTheRootAndAreMade) {
  const std::string root = velkor::testing::Root();
  const std::string user = GetUserBrenvikPath();
  const std::string common = GetCommonBrenvikPath();
  EXPECT_EQ(user.rfind(root, 0), 0u) << user;
  EXPECT_EQ(common.rfind(root, 0), 0u) << common;
  EXPECT_TRUE(EndsWith(user, "/Korvath/Velkor/")) << user;
  EXPECT_TRUE(EndsWith(common, "/Korvath/Ostvel/")) << common;
  EXPECT_NE(user, common);
  EXPECT_TRUE(fs::is_directory(user));
  EXPECT_TRUE(fs::is_directory(common));

  EXPECT_EQ(GetDefaultLogFileName(), common + "Logs/Ostvel.log");
  EXPECT_TRUE(fs::is_directory(common + "Logs"));
  EXPECT_EQ(GetBackupTablesPath(), user + "Tables");
  EXPECT_FALSE(fs::exists(user + "Tables"));
}

TEST(DriverTypes, RegistryRoot) {
  EXPECT_EQ(GetRegRootKey(1), HKEY_CURRENT_USER);
  EXPECT_EQ(GetRegRootKey(-1), HKEY_CURRENT_USER);
  EXPECT_EQ(GetRegRootKey(0), HKEY_LOCAL_MACHINE);
}

TEST(DriverTypes, IsModelType2) {
  const std::string log = velkor::testing::MakeTempDir("log") + "/test.log";
  Logger()->SetFileName(log);
  Logger()->SetEnabled(true);
  const std::set<int> second = {16, 19, 20, 21, 27, 28, 29, 30, 32, 33,
                                34, 35, 36, 38, 39, 40, 41, 42, 45, 46};
  for (int id = -1; id <= 256; ++id) EXPECT_EQ(IsModelType2(id), second.count(id) == 1) << id;
  Logger()->SetEnabled(false);
  std::ifstream in(log, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("IsModelType2 16 True"), std::string::npos);
  EXPECT_NE(text.str().find("IsModelType2 17 False"), std::string::npos);
}

TEST(FileUtils, WholeFiles) {
  const std::string dir = velkor::testing::MakeTempDir("files");
  const std::string name = dir + "/data.bin";
  const std::string data = "\x00\x01\xff\r\n\x1a text"s;
  EXPECT_THROW(ReadFileData(name), EFOpenError);

  WriteAppendFileData(name, "ignored");  // no file: nothing written
  EXPECT_FALSE(fs::exists(name));

  WriteFileData(name, data);
  EXPECT_EQ(ReadFileData(name), data);
  WriteAppendFileData(name, "++");
  EXPECT_EQ(ReadFileData(name), data + "++");
  WriteFileData(name, "short");
  EXPECT_EQ(ReadFileData(name), "short");
  WriteFileData(name, "");
  EXPECT_EQ(ReadFileData(name), "");

  EXPECT_THROW(WriteFileData(name + "/below", "x"), EFCreateError);
  EXPECT_THROW(WriteFileData(dir, "x"), EFCreateError);
  EXPECT_THROW(ReadFileData(dir + "/missing/x"), EFOpenError);
  // Nothing but the one file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(FileUtils, AnsiLines) {
  const std::string name = velkor::testing::MakeTempDir("lines") + "/report.txt";
  struct Case {
    const char* Text;
    std::string Saved;
  };
  const Case cases[] = {
      {"", ""},
      {"Дата: 01.02.2026", "\xC4\xE0\xF2\xE0: 01.02.2026\r\n"},
      // Every part counts as a line, the empty ones between and after too.
      {"a\n\nb", "a\r\n\r\nb\r\n"},
      {"a\n", "a\r\n\r\n"},
      {"\n", "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    WriteAnsiLines(name, c.Text);
    EXPECT_EQ(ReadFileData(name), c.Saved);
  }
}

// Another user of a shared folder plants links where the writer might go:
// at the temporary name it once used and at the file itself.
TEST(FileUtils, AWriteFollowsNoLink) {
  const std::string dir = velkor::testing::MakeTempDir("shared");
  const std::string victim = velkor::testing::MakeTempDir("victim") + "/victim.txt";
  WriteFileData(victim, "keep me");
  const std::string name = dir + "/arch.bin";
  const std::string oldTemp = name + "." + std::to_string(getpid()) + ".tmp";
  ASSERT_EQ(symlink(victim.c_str(), oldTemp.c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
  WriteFileData(name, "CRPT");
  WriteFileData(name, "CRPT2");

  EXPECT_EQ(ReadFileData(victim), "keep me");
  struct stat st {};
  ASSERT_EQ(lstat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFileData(name), "CRPT2");
  ASSERT_EQ(lstat(oldTemp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // No temporary is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

  // The mode of the file replaced stays; a private write is private.
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  WriteFileData(name, "CRPT3");
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  WriteFileData(name, "CRPT4", 0600);
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder nobody may write into: the reason names the file.
  const std::string closed = velkor::testing::MakeTempDir("closed");
  ASSERT_EQ(chmod(closed.c_str(), 0500), 0);
  if (access(closed.c_str(), W_OK) != 0) {
    try {
      WriteFileData(closed + "/x.bin", "x");
      ADD_FAILURE() << "written";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot create file \"" + closed + "/x.bin\". " + std::strerror(EACCES));
    }
  }
  chmod(closed.c_str(), 0700);
}

// Where no file can go the reason says what stands there.
TEST(FileUtils, WhatStandsWhereAFileIsToGoIsNamed) {
  const std::string dir = velkor::testing::MakeTempDir("kinds");
  const std::string fifo = dir + "/pipe.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {fifo, "Is a named pipe (FIFO)"},
      {dir, "Is a directory"},
      {"/dev/null", "Is a character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      WriteFileData(c.path, "x");
      ADD_FAILURE() << "written";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + c.path + "\". " + c.reason);
    }
  }
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A write killed before its rename leaves its temporary: the next write of
// that file removes it, but not one a live writer still holds, nor the
// temporaries of other files.
TEST(FileUtils, TheNextWriteRemovesWhatAKilledOneLeft) {
  const std::string dir = velkor::testing::MakeTempDir("stale");
  const std::string name = dir + "/arch.bin";
  const std::string stale = name + ".0123456789abcdef.tmp";
  const std::string live = name + ".fedcba9876543210.tmp";
  const std::vector<std::string> others = {dir + "/other.bin.0123456789abcdef.tmp",
                                           name + ".0123456789abcdeg.tmp", name + ".12345.tmp"};
  for (const auto& path : std::vector<std::string>{stale, live}) WriteFileData(path, "part");
  for (const auto& path : others) WriteFileData(path, "keep");
  const int held = open(live.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  WriteFileData(name, "whole");
  EXPECT_EQ(ReadFileData(name), "whole");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  for (const auto& path : others) EXPECT_TRUE(fs::exists(path)) << path;
  close(held);
  WriteFileData(name, "again");
  EXPECT_FALSE(fs::exists(live));
}

// A file and its companion: both or the old pair, and the file never
// beside a companion that is not its own.
TEST(FileUtils, APairIsWrittenWholeOrLeftAsItWas) {
  const std::string dir = velkor::testing::MakeTempDir("pair");
  const std::string name = dir + "/arch.bin", companion = dir + "/arch.txt";
  WriteFilePair(name, "A1", companion, "S1");
  EXPECT_EQ(ReadFileData(name), "A1");
  EXPECT_EQ(ReadFileData(companion), "S1");
  WriteFilePair(name, "A2", companion, "S2");
  EXPECT_EQ(ReadFileData(name), "A2");
  EXPECT_EQ(ReadFileData(companion), "S2");
  // A companion that cannot be written: the old pair stays, nothing beside.
  const std::string blocked = dir + "/blocked.txt";
  ASSERT_TRUE(fs::create_directory(blocked));
  EXPECT_THROW(WriteFilePair(name, "A3", blocked, "S3"), EFCreateError);
  EXPECT_EQ(ReadFileData(name), "A2");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST(FileUtils, ForceDirectoriesMakesEveryMissingLevel) {
  const std::string root = velkor::testing::MakeTempDir("dirs");
  ASSERT_TRUE(ForceDirectories(root + "/a/b//c/", 0750));
  struct stat st {};
  ASSERT_EQ(::stat((root + "/a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0007, 0u);                    // nothing for others
  EXPECT_TRUE(ForceDirectories(root + "/a/b", 0750));  // there already
  // A file in the way: refused, with the reason.
  std::ofstream(root + "/file") << "x";
  errno = 0;
  EXPECT_FALSE(ForceDirectories(root + "/file/d", 0750));
  EXPECT_EQ(errno, ENOTDIR);
}

TEST(FileUtils, ModuleNames) {
  EXPECT_EQ(fs::equivalent(GetModuleFileName(), "/proc/self/exe"), true);
  EXPECT_EQ(GetDllFileName(), GetModuleFileName());
  const std::string path = GetModulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), '/');
  EXPECT_EQ(fs::path(GetModuleFileName()).parent_path().string() + "/", path);
  EXPECT_EQ(GetLongFileName(path), path);
  EXPECT_EQ(GetLongFileName(path + "no such file"), "");
}

TEST(VersionInfo, Versions) {
  EXPECT_EQ((TVersionInfo{1, 22, 333, 4444}).ToString(), "1.22.333.4444");
  const TVersionInfo own = ModuleVersion();
  EXPECT_GT(own.MajorVersion + own.MinorVersion + own.ProductRelease + own.ProductBuild, 0);
  EXPECT_EQ(FileVersion(ModuleName()).ToString(), own.ToString());
  EXPECT_EQ(FileVersion("/bin/sh").ToString(), "0.0.0.0");
  EXPECT_EQ(FileVersion("/no/such/file").ToString(), "0.0.0.0");
  EXPECT_EQ(BitVersion(), 64);
  EXPECT_EQ(BitVersionStr(), "64-bit");
}

TEST(MoCatalog, ReadsTheBuiltCatalogueAndSurvivesDamage) {
  const std::string file = GetModulePath() + "locale/en/LC_MESSAGES/velkor.mo";
  velkor::MoCatalog catalog;
  ASSERT_TRUE(catalog.LoadFromFile(file));
  ASSERT_NE(catalog.Find("Нет связи"), nullptr);
  EXPECT_EQ(*catalog.Find("Нет связи"), "No connection");
  EXPECT_EQ(catalog.Find(""), nullptr);  // the header is no message
  EXPECT_EQ(catalog.Find("Нет свя"), nullptr);  // a prefix is no message
  const size_t count = catalog.Count();
  EXPECT_GT(count, 200u);

  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string data = s.str();
  // Cuts of the file, and a damaged byte in the header and the tables, load
  // cleanly or are refused; never more messages than there are. The header
  // and the first and last table entries get every position, the rest a
  // stride, so the catalogue's growth does not make this quadratic.
  const size_t tables = std::min<size_t>(data.size(), 28 + count * 16);
  auto probed = [&](size_t pos, size_t step) {
    return pos < 28 + 4 * 16 || pos + 4 * 16 >= tables || pos % step == 0;
  };
  for (size_t len = 0; len < data.size(); ++len) {
    if (len <= tables ? !probed(len, 7) : len % 211 != 0) continue;
    velkor::MoCatalog c;
    c.LoadFromData(std::string_view(data).substr(0, len));
    EXPECT_LE(c.Count(), count);
  }
  for (size_t pos = 0; pos < tables; ++pos) {
    if (!probed(pos, 13)) continue;
    std::string bad = data;
    bad[pos] = static_cast<char>(bad[pos] ^ 0xA5);
    velkor::MoCatalog c;
    c.LoadFromData(bad);
    EXPECT_LE(c.Count(), count);
  }
  EXPECT_FALSE(velkor::MoCatalog().LoadFromFile(file + ".missing"));
}

}  // namespace

namespace {

// What the pair test's hook saw before each rename, and which rename fails.
struct TPairWatch {
  std::string Name, Companion;
  int FailAt = 0;  // 1-based; 0: none
  int Renames = 0;
  std::vector<std::string> Seen;  // "file|companion", "-" for a missing one
};
TPairWatch* Watch = nullptr;

std::string ContentOrDash(const std::string& Path) {
  return fs::exists(Path) ? ReadFileData(Path) : std::string("-");
}

int WatchRename(const std::string&) {
  Watch->Seen.push_back(ContentOrDash(Watch->Name) + "|" + ContentOrDash(Watch->Companion));
  return ++Watch->Renames == Watch->FailAt ? EIO : 0;
}

}  // namespace

// Before each rename both names stand, each file whole; a failed rename,
// the first or the last, leaves the old pair under its names and nothing else.
TEST(FileUtils, APairStandsAtEveryRenameAndAFailedOneLeavesTheOldPair) {
  struct TCase {
    int FailAt;
    std::string File, Companion;
  };
  const std::vector<TCase> cases = {{0, "A2", "S2"}, {1, "A1", "S1"}, {2, "A1", "S1"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FailAt);
    const std::string dir = velkor::testing::MakeTempDir("pairhook");
    TPairWatch watch{dir + "/arch.bin", dir + "/arch.txt", c.FailAt, 0, {}};
    WriteFilePair(watch.Name, "A1", watch.Companion, "S1");
    Watch = &watch;
    SetPairRenameHook(&WatchRename);
    if (c.FailAt == 0)
      WriteFilePair(watch.Name, "A2", watch.Companion, "S2");
    else
      EXPECT_THROW(WriteFilePair(watch.Name, "A2", watch.Companion, "S2"), EFCreateError);
    SetPairRenameHook(nullptr);
    Watch = nullptr;
    for (const std::string& seen : watch.Seen) {
      EXPECT_TRUE(seen == "A1|S1" || seen == "A2|S1") << seen;
    }
    EXPECT_EQ(ReadFileData(watch.Name), c.File);
    EXPECT_EQ(ReadFileData(watch.Companion), c.Companion);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  }
}

// A reader polling while pairs are saved finds both files every time, and
// the last pair whole.
TEST(FileUtils, AReaderDuringSavesAlwaysFindsBothFilesOfThePair) {
  const std::string dir = velkor::testing::MakeTempDir("pairread");
  const std::string name = dir + "/arch.bin", companion = dir + "/arch.txt";
  WriteFilePair(name, "A0", companion, "S0");
  constexpr int kSaves = 400;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= kSaves; ++i)
      WriteFilePair(name, "A" + std::to_string(i), companion, "S" + std::to_string(i));
    done = true;
  });
  int reads = 0, missing = 0;
  while (!done) {
    ++reads;
    const int fa = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    const int fs2 = open(companion.c_str(), O_RDONLY | O_CLOEXEC);
    if (fa < 0 || fs2 < 0) ++missing;
    if (fa >= 0) close(fa);
    if (fs2 >= 0) close(fs2);
  }
  writer.join();
  EXPECT_EQ(missing, 0) << "of " << reads << " reads";
  EXPECT_EQ(ReadFileData(name), "A" + std::to_string(kSaves));
  EXPECT_EQ(ReadFileData(companion), "S" + std::to_string(kSaves));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// An empty name answers an error and writes nothing, not even the companion.
TEST(FileUtils, APairWithAnEmptyNameWritesNothing) {
  const std::string dir = velkor::testing::MakeTempDir("pairempty");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  EXPECT_THROW(WriteFilePair("", "A", ".txt", "S"), EFCreateError);
  fs::current_path(before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
}
