#include "foundation/DriverTypes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "foundation/FilePlace.h"
#include "foundation/FileUtils.h"
#include "foundation/LogFile.h"
#include "platform/paths/Paths.h"

std::string GetUserBrenvikPath() {
  const std::string path = velkor::paths::Join(velkor::paths::UserDataRoot(), "Korvath/Velkor");
  // A failure shows when the folder is used.
  velkor::paths::EnsureDir(path);
  return path + "/";
}

std::string GetCommonBrenvikPath() {
  return velkor::paths::CommonDataDir("Korvath/Ostvel") + "/";
}

std::string GetSettingsBrenvikPath() {
  return geteuid() == 0 ? GetCommonBrenvikPath() : GetUserBrenvikPath();
}

std::string GetSettingsReadFileName(const std::string& Name) {
  const std::string own = GetSettingsBrenvikPath();
  const std::string other =
      own == GetCommonBrenvikPath() ? GetUserBrenvikPath() : GetCommonBrenvikPath();
  for (const std::string& folder : {own, other})
    if (SettingsFileTrusted(folder + Name)) return folder + Name;
  const std::string shipped = GetModulePath() + Name;
  struct stat st {};
  return ::stat(shipped.c_str(), &st) == 0 ? shipped : std::string();
}

std::string GetDefaultLogFileName() {
  const std::string logs = GetCommonBrenvikPath() + "Logs";
  velkor::paths::EnsureDir(logs);
  return logs + "/Ostvel.log";
}

std::string GetBackupTablesPath() {
  return GetUserBrenvikPath() + "Tables";
}

std::string GetDllFileName() {
  return GetModuleFileName();
}

bool IsModelType2(int ModelId) {
  static constexpr int kSecondLayout[] = {16, 19, 20, 21, 27, 28, 29, 30, 32, 33,
                                          34, 35, 36, 38, 39, 40, 41, 42, 45, 46};
  const bool result = std::find(std::begin(kSecondLayout), std::end(kSecondLayout), ModelId) !=
                      std::end(kSecondLayout);
  Logger()->Debug(fmt::format("IsModelType2 {} {}", ModelId, result ? "True" : "False"));
  return result;
}
