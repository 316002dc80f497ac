#include "services/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "foundation/TextEncoding.h"
#include "platform/sync/Mutex.h"
#include "services/base/JournalPlace.h"

TTextFile::~TTextFile() {
  CloseFile();
}

void TTextFile::SetFileName(const std::string& Value) {
  std::lock_guard<std::mutex> guard(FLock);
  if (Value == FFileName) return;
  DoClose();
  FFileName = Value;
}

void TTextFile::OpenFile() {
  std::lock_guard<std::mutex> guard(FLock);
  DoOpen();
}

void TTextFile::DoOpen() {
  if (FHandle >= 0) return;
  const std::filesystem::path folder = std::filesystem::path(FFileName).parent_path();
  if (!folder.empty() && ::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST)
    throw EOSError(errno, "cannot make the folder " + folder.string());
  CheckJournalFile(FFileName);
  // A link put where the journal lies must not redirect the cash register's
  // writes elsewhere, nor a pipe hold them up.
  const int handle =
      ::open(FFileName.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
             kFileMode);
  if (handle < 0) throw EOSError(errno, "cannot open " + FFileName);
  try {
    CheckJournalFile(FFileName, handle);
  } catch (...) {
    ::close(handle);
    throw;
  }
  FHandle = handle;
}

void TTextFile::Write(const std::string& Data) {
  const std::string bytes = UnicodeToAnsi(Data + "\r\n", CP_ACP);
  std::lock_guard<std::mutex> guard(FLock);
  DoOpen();
  struct stat before {};
  const bool sized = ::fstat(FHandle, &before) == 0;
  // One write: appenders in other processes never split a document.
  const ssize_t written = ::write(FHandle, bytes.data(), bytes.size());
  if (written < 0) throw EOSError(errno, "cannot write " + FFileName);
  if (static_cast<size_t>(written) != bytes.size()) {
    // A full disk took part of it: the part goes, the document is written
    // whole later. Only while the end is still this write's own.
    struct stat after {};
    if (sized && ::fstat(FHandle, &after) == 0 && after.st_size == before.st_size + written) {
      // A cut that fails leaves the error below to tell of the write.
      const int cut = ::ftruncate(FHandle, before.st_size);
      (void)cut;
    }
    throw EOSError(ENOSPC, "cannot write the whole document to " + FFileName);
  }
}

void TTextFile::CloseFile() {
  std::lock_guard<std::mutex> guard(FLock);
  DoClose();
}

void TTextFile::DoClose() {
  if (FHandle < 0) return;
  ::close(FHandle);
  FHandle = -1;
}
