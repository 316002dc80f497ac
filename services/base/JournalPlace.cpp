#include "services/base/JournalPlace.h"

#include <fmt/format.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "foundation/DriverTypes.h"
#include "platform/sync/Mutex.h"

namespace {

[[noreturn]] void Refuse(const std::string& What, const std::string& Path, const std::string& Why) {
  throw EOSError(EPERM, fmt::format("the journal's {} {} {}", What, Path, Why));
}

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

void CheckFolders(const std::filesystem::path& Folder) {
  // Every folder up to the root: one of another user's, or one others may
  // write without the sticky bit, lets them put a folder of theirs below it.
  std::filesystem::path at = std::filesystem::absolute(Folder).lexically_normal();
  for (;;) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) Refuse("folder", at.string(), "is not a folder");
      if (!Trusted(st.st_uid))
        Refuse("folder", at.string(), fmt::format("belongs to user {}", st.st_uid));
      if (OthersMayWrite(st) && (st.st_mode & S_ISVTX) == 0)
        Refuse("folder", at.string(), "may be written by other users and is not sticky");
    }
    if (!at.has_relative_path()) break;
    at = at.parent_path();
  }
}

void CheckFile(const std::string& What, const std::string& Path, const struct stat& St) {
  if (!S_ISREG(St.st_mode)) Refuse(What, Path, "is not a regular file");
  if (!Trusted(St.st_uid)) Refuse(What, Path, fmt::format("belongs to user {}", St.st_uid));
  if (OthersMayWrite(St)) Refuse(What, Path, "may be written by other users");
  if (St.st_nlink != 1) Refuse(What, Path, "has other names (hard links)");
}

void CheckNamed(const std::string& What, const std::string& Path) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw EOSError(errno, "cannot look at " + Path);
  }
  CheckFile(What, Path, st);
}

}  // namespace

void CheckJournalFile(const std::string& FileName) {
  const std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
  CheckFolders(folder.empty() ? std::filesystem::path(".") : folder);
  CheckNamed("file", FileName);
  // A rollback journal of another user's would be played into the file.
  CheckNamed("file", FileName + "-journal");
  CheckNamed("file", FileName + "-wal");
}

void CheckJournalFile(const std::string& FileName, int Fd) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0) throw EOSError(errno, "cannot look at " + FileName);
  CheckFile("file", FileName, st);
}

namespace {

// Whether another user holds Name: something of that user's is there.
bool OthersName(const std::string& Name) {
  struct stat st {};
  return ::lstat(Name.c_str(), &st) == 0 && st.st_uid != geteuid();
}

bool OthersFile(const std::string& FileName, bool Database) {
  if (OthersName(FileName)) return true;
  return Database && (OthersName(FileName + "-journal") || OthersName(FileName + "-wal"));
}

}  // namespace

std::string UsersJournalFile(const std::string& FileName, const std::string& OwnFolder,
                             bool Database) {
  if (!OthersFile(FileName, Database)) return FileName;
  const std::filesystem::path name(FileName);
  const std::string beside = UsersOwnFileName(FileName);
  struct stat st {};
  const bool there = ::lstat(beside.c_str(), &st) == 0;
  const std::string folder = name.has_parent_path() ? name.parent_path().string() : ".";
  if (there ? !OthersFile(beside, Database) : ::access(folder.c_str(), W_OK | X_OK) == 0)
    return beside;
  return (std::filesystem::path(OwnFolder) / name.filename()).string();
}
