#pragma once
// A settings store that cannot be written, for the tests of what a failed
// save does.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velkor::testing {

// A regular file where each hive's folder is, so that every registry write
// fails; the folders come back when the test ends. "config" holds the
// user's hive, "machine" the machine's (and the registered classes).
class TBlockedHives {
 public:
  explicit TBlockedHives(std::vector<std::string> Names = {"config", "machine"}) {
    const std::string root = std::getenv("VELKOR_ROOT");
    for (const std::string& name : Names) {
      const std::string dir = root + "/" + name;
      if (std::filesystem::exists(dir)) std::filesystem::rename(dir, dir + ".kept");
      std::ofstream(dir) << "no folder";
      FDirs.push_back(dir);
    }
  }
  ~TBlockedHives() {
    for (const std::string& dir : FDirs) {
      std::filesystem::remove(dir);
      if (std::filesystem::exists(dir + ".kept")) std::filesystem::rename(dir + ".kept", dir);
    }
  }
  TBlockedHives(const TBlockedHives&) = delete;
  TBlockedHives& operator=(const TBlockedHives&) = delete;

 private:
  std::vector<std::string> FDirs;
};

}  // namespace velkor::testing
