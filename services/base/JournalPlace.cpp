/*
 * Chooses the journal's file by who owns the names and refuses places that another user could
 * change. UsersJournalFile picks the name; one CheckJournalFile tests it by path, the other by
 * descriptor once it is open. The faults themselves are found by FolderFault and FileFault, and
 * Refuse turns them into exceptions.
 */
#include "services/base/JournalPlace.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "foundation/DriverTypes.h"
#include "foundation/FilePlace.h"
#include "platform/sync/Mutex.h"

namespace {

void Refuse(const std::optional<TFileFault>& Fault) {
  if (Fault)
    throw EOSError(EPERM,
                   fmt::format("the journal's {} {} {}", Fault->What, Fault->Path, Fault->Why));
}

void CheckNamed(const std::string& Path) {
  struct stat st {};
  // lstat looks at a link itself and not at its target. A missing name passes, as the file may
  // still be made; after another error nothing can be judged, so it raises.
  if (::lstat(Path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw EOSError(errno, "cannot look at " + Path);
  }
  Refuse(FileFault(Path, st));
}

}  // namespace

void CheckJournalFile(const std::string& FileName) {
  Refuse(FolderFault(std::filesystem::path(FileName).parent_path().string()));
  CheckNamed(FileName);
  // A rollback journal of another user's would be played into the file.
  CheckNamed(FileName + "-journal");
  CheckNamed(FileName + "-wal");
}

void CheckJournalFile(const std::string& FileName, int Fd) {
  struct stat st {};
  // Going by the descriptor judges the file really opened, even if the name has come to mean
  // another since the check by path.
  if (::fstat(Fd, &st) != 0) throw EOSError(errno, "cannot look at " + FileName);
  Refuse(FileFault(FileName, st));
}

namespace {

// Whether another user holds Name: something of that user's is there.
bool OthersName(const std::string& Name) {
  struct stat st {};
  // A missing name gives false, which leaves it free for this user to take.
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
  // A name that exists is taken unless it is another user's; a missing one needs a folder where
  // this process can make files.
  if (there ? !OthersFile(beside, Database) : ::access(folder.c_str(), W_OK | X_OK) == 0)
    return beside;
  return (std::filesystem::path(OwnFolder) / name.filename()).string();
}
