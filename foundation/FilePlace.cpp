#include "foundation/FilePlace.h"

#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "foundation/LogFile.h"

namespace {

bool Trusted(uid_t Owner) {
  return Owner == geteuid() || Owner == 0;
}

// Whether the group can hold nobody but the owner: the owner's own group of
// its name (as a umask of 002 goes with), naming no other member. Group
// write then gives no one else a way in.
bool OwnersOwnGroup(uid_t Owner, gid_t Group) {
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* user = nullptr;
  if (::getpwuid_r(Owner, &pw, buffer.data(), buffer.size(), &user) != 0 || user == nullptr)
    return false;
  if (user->pw_gid != Group) return false;
  const std::string name = user->pw_name;
  std::vector<char> groupBuffer(65536);
  struct group gr {};
  struct group* group = nullptr;
  if (::getgrgid_r(Group, &gr, groupBuffer.data(), groupBuffer.size(), &group) != 0 ||
      group == nullptr)
    return false;
  if (name != group->gr_name) return false;
  for (char** member = group->gr_mem; *member != nullptr; ++member)
    if (name != *member) return false;
  return true;
}

// Write by others than the owner: by all, or by a group that can hold others.
bool OthersMayWrite(const struct stat& St) {
  if ((St.st_mode & S_IWOTH) != 0) return true;
  return (St.st_mode & S_IWGRP) != 0 && !OwnersOwnGroup(St.st_uid, St.st_gid);
}

std::string OwnerText(const struct stat& St) {
  return fmt::format("belongs to user {}", St.st_uid);
}

}  // namespace

std::optional<TFileFault> FolderFault(const std::string& Folder) {
  std::filesystem::path at =
      std::filesystem::absolute(Folder.empty() ? std::string(".") : Folder).lexically_normal();
  for (;;) {
    struct stat st {};
    // Its owner may point a link elsewhere between the look and the open.
    if (::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !Trusted(st.st_uid))
      return TFileFault{"folder", at.string(),
                        fmt::format("is a symbolic link of user {}", st.st_uid)};
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return TFileFault{"folder", at.string(), "is not a folder"};
      if (!Trusted(st.st_uid)) return TFileFault{"folder", at.string(), OwnerText(st)};
      if (OthersMayWrite(st) && (st.st_mode & S_ISVTX) == 0)
        return TFileFault{"folder", at.string(), "may be written by other users and is not sticky"};
    }
    if (!at.has_relative_path()) break;
    at = at.parent_path();
  }
  return std::nullopt;
}

std::optional<TFileFault> FileFault(const std::string& Path, const struct stat& St) {
  if (!S_ISREG(St.st_mode)) return TFileFault{"file", Path, "is not a regular file"};
  if (!Trusted(St.st_uid)) return TFileFault{"file", Path, OwnerText(St)};
  if (OthersMayWrite(St)) return TFileFault{"file", Path, "may be written by other users"};
  if (St.st_nlink != 1) return TFileFault{"file", Path, "has other names (hard links)"};
  return std::nullopt;
}

std::string FileFaultText(const TFileFault& Fault) {
  if (Fault.What == "file") return "it " + Fault.Why;
  return fmt::format("the {} {} {}", Fault.What, Fault.Path, Fault.Why);
}

std::optional<TFileFault> PlaceFault(const std::string& FileName) {
  bool there = false;
  return PlaceFault(FileName, there);
}

std::optional<TFileFault> PlaceFault(const std::string& FileName, bool& There) {
  There = false;
  struct stat st {};
  if (::lstat(FileName.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return TFileFault{"file", FileName,
                      std::string("cannot be looked at: ") + std::strerror(errno)};
  }
  if (auto fault = FolderFault(std::filesystem::path(FileName).parent_path().string()))
    return fault;
  if (auto fault = FileFault(FileName, st)) return fault;
  There = true;
  return std::nullopt;
}

namespace {

// Refusals said while the log was off (the driver reads its settings before
// its log starts), for the log's start to say them.
std::mutex gHeldMutex;
std::vector<std::string> gHeld;

}  // namespace

bool SettingsFileTrusted(const std::string& FileName) {
  bool there = false;
  if (const auto fault = PlaceFault(FileName, there)) {
    const std::string line = fmt::format("{} is not read: {}", FileName, FileFaultText(*fault));
    TLogFile* log = Logger();
    if (log->GetEnabled()) {
      log->Error(line);
    } else {
      std::lock_guard lock(gHeldMutex);
      if (gHeld.size() < 16 && std::find(gHeld.begin(), gHeld.end(), line) == gHeld.end())
        gHeld.push_back(line);
    }
    return false;
  }
  // What the look found, not a second look: a file another user puts in
  // the folder after the look would be taken unlooked at.
  return there;
}

void WriteHeldSettingsRefusals() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(gHeldMutex);
    lines.swap(gHeld);
  }
  for (const std::string& line : lines) Logger()->Error(line);
}
