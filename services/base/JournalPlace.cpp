#include "services/base/JournalPlace.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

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
  if (::fstat(Fd, &st) != 0) throw EOSError(errno, "cannot look at " + FileName);
  Refuse(FileFault(FileName, st));
}
