#include "platform/paths/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/TestSupport.h"

namespace velkor::paths {
namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool IsDir(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Under VELKOR_ROOT every folder the system writes lies below the root, even
// when the XDG variables point elsewhere, and the folders are distinct.
TEST(PathsTest, EverythingLiesBelowTheRoot) {
  const std::string root = testing::Root();
  ASSERT_FALSE(root.empty());
  setenv("XDG_CONFIG_HOME", "/nonexistent/config", 1);
  setenv("XDG_DATA_HOME", "/nonexistent/data", 1);
  setenv("XDG_RUNTIME_DIR", "/nonexistent/run", 1);

  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"UserHiveDir", UserHiveDir()},   {"MachineHiveDir", MachineHiveDir()},
      {"UserDataRoot", UserDataRoot()}, {"CommonDataRoot", CommonDataRoot()},
      {"RuntimeDir", RuntimeDir()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(StartsWith(c.path, root + "/")) << c.path;
    for (const auto& other : cases) {
      if (&other != &c) {
        EXPECT_NE(c.path, other.path) << other.name;
      }
    }
  }
  EXPECT_EQ(CommonDataDir("Korvath/Ostvel"), CommonDataRoot() + "/Korvath/Ostvel");
  EXPECT_TRUE(IsDir(CommonDataRoot() + "/Korvath/Ostvel"));

  // A trailing slash on the root changes nothing.
  setenv("VELKOR_ROOT", (root + "/").c_str(), 1);
  EXPECT_EQ(UserHiveDir(), root + "/config");
  setenv("VELKOR_ROOT", root.c_str(), 1);
}

// Without VELKOR_ROOT the XDG variables are used; relative ones are ignored.
TEST(PathsTest, XdgFoldersWithoutRoot) {
  const std::string root = testing::Root();
  unsetenv("VELKOR_ROOT");
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/cfg").c_str(), 1);
  setenv("XDG_DATA_HOME", "relative/data", 1);
  setenv("XDG_RUNTIME_DIR", (root + "/rt").c_str(), 1);
  EXPECT_EQ(UserHiveDir(), root + "/cfg/velkor");
  EXPECT_EQ(UserDataRoot(), root + "/home/.local/share");
  EXPECT_EQ(CommonDataRoot(), "/var/lib");
  if (geteuid() != 0) {
    EXPECT_EQ(RuntimeDir(), root + "/rt/velkor");
  } else {
    EXPECT_EQ(RuntimeDir(), "/run/velkor");
  }
  setenv("VELKOR_ROOT", root.c_str(), 1);
}

// A daemon under systemd keeps its sockets in the folder systemd made for it;
// clients look there before their own run folder, and under VELKOR_ROOT only
// in the root's.
TEST(PathsTest, SystemdRunFolderAndWhereClientsLook) {
  const std::string root = testing::Root();
  setenv("RUNTIME_DIRECTORY", "/run/velkor/velhost:/run/other", 1);
  EXPECT_EQ(RuntimeDir(), root + "/run");
  EXPECT_EQ(ServiceRuntimeDirs("velhost"), std::vector<std::string>{root + "/run"});

  unsetenv("VELKOR_ROOT");
  setenv("XDG_RUNTIME_DIR", (root + "/rt").c_str(), 1);
  EXPECT_EQ(RuntimeDir(), "/run/velkor/velhost");
  EXPECT_EQ(ServiceRuntimeDirs("velhost"), std::vector<std::string>{"/run/velkor/velhost"});
  setenv("RUNTIME_DIRECTORY", "relative", 1);
  const std::string own = geteuid() == 0 ? "/run/velkor" : root + "/rt/velkor";
  EXPECT_EQ(RuntimeDir(), own);
  EXPECT_EQ(ServiceRuntimeDirs("velhost"), (std::vector<std::string>{"/run/velkor/velhost", own}));
  unsetenv("RUNTIME_DIRECTORY");
  setenv("VELKOR_ROOT", root.c_str(), 1);
}

TEST(PathsTest, EnsureDirMakesParentsAndFailsThroughAFile) {
  const std::string dir = testing::MakeTempDir("ensure");
  EXPECT_TRUE(EnsureDir(dir + "/a/b/c"));
  EXPECT_TRUE(IsDir(dir + "/a/b/c"));
  EXPECT_TRUE(EnsureDir(dir + "/a/b/c"));
  std::ofstream(dir + "/file") << "x";
  EXPECT_FALSE(EnsureDir(dir + "/file"));
  EXPECT_FALSE(EnsureDir(dir + "/file/sub/deeper"));
  EXPECT_FALSE(EnsureDir(""));
}

TEST(PathsTest, ModuleAndProgram) {
  EXPECT_EQ(ProgramPath(), testing::ProgramDir());
  // This test is linked statically into the program, so its code lies there.
  EXPECT_EQ(ModuleFileName(reinterpret_cast<const void*>(&ProgramFileName)), ProgramFileName());
  EXPECT_EQ(ModulePath(reinterpret_cast<const void*>(&ProgramFileName)), ProgramPath());
  // Code of the C library lies in a shared library with an absolute path.
  std::string libc = ModuleFileName(reinterpret_cast<const void*>(&::getpid));
  EXPECT_EQ(libc.front(), '/');
  EXPECT_NE(libc, ProgramFileName());
  EXPECT_EQ(ModuleFileName(nullptr), "");
}

}  // namespace
}  // namespace velkor::paths
