/*
 * Works out where the driver's settings, logs and table backups live, and tells which layout a
 * device model uses. The folder choice hangs on the effective user: root works in the common
 * folder, others in their own. Reading a settings file tries both folders before the library's,
 * whereas saving has a single place.
 */
#include "foundation/DriverTypes.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>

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
  // The folder not used for saving: root's own data folder for root, the common one for another
  // user.
  const std::string other =
      own == GetCommonBrenvikPath() ? GetUserBrenvikPath() : GetCommonBrenvikPath();
  // A file refused in the first folder does not end the search; the second is still tried, then
  // the library's folder.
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

std::string GetOwnBrenvikPath() {
  return velkor::paths::Join(velkor::paths::UserDataRoot(), "Korvath/Ostvel") + "/";
}

bool IsLogFolder(const std::string& Folder) {
  const auto normal = [](const std::string& Path) {
    return std::filesystem::path(Path).lexically_normal().string();
  };
  // The added slash makes "Logs" and "Logs/" compare equal once normalised. The comparison is
  // purely on text, so symbolic links are not resolved.
  const std::string folder = normal(Folder + "/");
  // Built from the root rather than through GetCommonBrenvikPath, which creates its folder when
  // missing; a mere question should leave the disk alone.
  return folder == normal(velkor::paths::CommonDataRoot() + "/Korvath/Ostvel/Logs/") ||
         folder == normal(GetOwnBrenvikPath() + "Logs/");
}

std::string UsersOwnFileName(const std::string& FileName) {
  // The numeric id stands unless a name is found. getpwuid_r also returns 0 when the user has no
  // entry, hence the separate test of found.
  std::string user = std::to_string(geteuid());
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name)
    user = found->pw_name;
  const size_t slash = FileName.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = FileName.rfind('.');
  // A dot in a folder's name, or one that starts the file name, begins no extension: "/a.b/log"
  // becomes "/a.b/log.kassa" and ".cfg" becomes ".cfg.kassa".
  if (dot == std::string::npos || dot <= base) return FileName + "." + user;
  return FileName.substr(0, dot) + "." + user + FileName.substr(dot);
}

std::string GetBackupTablesPath() {
  return GetUserBrenvikPath() + "Tables";
}

std::string GetDllFileName() {
  return GetModuleFileName();
}

bool IsModelType2(int ModelId) {
  // Membership alone decides, as the numbers have gaps: 16 and 19 are in, 17 is not. An unlisted
  // model gets false.
  static constexpr int kSecondLayout[] = {16, 19, 20, 21, 27, 28, 29, 30, 32, 33,
                                          34, 35, 36, 38, 39, 40, 41, 42, 45, 46};
  const bool result = std::find(std::begin(kSecondLayout), std::end(kSecondLayout), ModelId) !=
                      std::end(kSecondLayout);
  Logger()->Debug(fmt::format("IsModelType2 {} {}", ModelId, result ? "True" : "False"));
  return result;
}
