#include "foundation/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "foundation/TextEncoding.h"
#include "platform/paths/Paths.h"

bool WriteAllToFd(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FileExists(const std::string& Path) {
  struct stat st {};
  return stat(Path.c_str(), &st) == 0;
}

std::string GetModuleFileName() {
  return velkor::paths::ModuleFileName(reinterpret_cast<const void*>(&GetModuleFileName));
}

std::string GetModulePath() {
  std::string path = velkor::paths::ModulePath(reinterpret_cast<const void*>(&GetModuleFileName));
  if (path.empty()) path = velkor::paths::ProgramPath();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string GetLongFileName(const std::string& Path) {
  struct stat st {};
  if (Path.empty() || stat(Path.c_str(), &st) != 0) return {};
  return Path;
}

namespace {

[[noreturn]] void FailOpen(const std::string& FileName, const std::string& Reason) {
  throw EFOpenError(fmt::format("Cannot open file \"{}\". {}", FileName, Reason));
}

// Reads up to Count bytes of fd onto Data; fewer only at the end of the file.
// The errno of a failed read, else 0.
int ReadUpTo(int fd, std::string& Data, size_t Count) {
  char buf[65536];
  while (Count > 0) {
    const ssize_t n = read(fd, buf, std::min(sizeof(buf), Count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    Data.append(buf, static_cast<size_t>(n));
    Count -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::string ReadFileData(const std::string& FileName, uint64_t MaxSize) {
  std::string data;
  if (!ReadRegularFile(FileName, 0, MaxSize, data)) FailOpen(FileName, std::strerror(EFBIG));
  return data;
}

const char* NotAFileText(unsigned Mode) {
  return S_ISDIR(Mode)    ? "Is a directory"
         : S_ISFIFO(Mode) ? "Is a named pipe (FIFO)"
         : S_ISSOCK(Mode) ? "Is a socket"
         : S_ISCHR(Mode)  ? "Is a character device"
         : S_ISBLK(Mode)  ? "Is a block device"
                          : "Is not a regular file";
}

TRegularFile::TRegularFile(const std::string& FileName) : FFileName(FileName) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer.
  FHandle = open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (FHandle < 0) FailOpen(FileName, std::strerror(errno));
  struct stat st {};
  const int error = fstat(FHandle, &st) == 0 ? 0 : errno;
  if (error != 0 || !S_ISREG(st.st_mode)) {
    close(FHandle);
    FailOpen(FileName, error != 0 ? std::strerror(error) : NotAFileText(st.st_mode));
  }
  FSize = static_cast<uint64_t>(st.st_size);
}

TRegularFile::~TRegularFile() {
  close(FHandle);
}

void TRegularFile::Read(std::string& Data, size_t Count) {
  const int error = ReadUpTo(FHandle, Data, Count);
  if (error != 0) FailOpen(FFileName, std::strerror(error));
}

bool ReadRegularFile(const std::string& FileName, uint64_t MinSize, uint64_t MaxSize,
                     std::string& Data) {
  Data.clear();
  TRegularFile file(FileName);
  if (file.Size() < MinSize || file.Size() > MaxSize) return false;
  // One byte past the bound tells a file that grew while it was read.
  file.Read(Data, static_cast<size_t>(std::min<uint64_t>(MaxSize, SIZE_MAX - 1) + 1));
  if (Data.size() >= MinSize && Data.size() <= MaxSize) return true;
  Data.clear();
  return false;
}

namespace {

[[noreturn]] void FailCreate(const std::string& FileName, int Error) {
  throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", FileName, std::strerror(Error)));
}

// What stands where a file is to be saved, when it is none.
[[noreturn]] void FailNotAFile(const std::string& FileName, mode_t Mode) {
  throw EFCreateError(fmt::format("Cannot create file \"{}\". {}", FileName, NotAFileText(Mode)));
}

constexpr size_t kRandomDigits = 16;

// A name beside FileName that nobody can guess ahead: a link planted there
// would otherwise take the data.
std::string TempFileName(const std::string& FileName) {
  uint64_t random = 0;
  if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    random = (static_cast<uint64_t>(std::random_device()()) << 32) ^ std::random_device()();
  return fmt::format("{}.{:016x}.tmp", FileName, random);
}

// A temporary of FileName's own: its name and sixteen hex digits.
bool IsTempOf(const std::string& Entry, const std::string& Base) {
  const size_t size = Base.size() + 1 + kRandomDigits + 4;
  if (Entry.size() != size || Entry.compare(0, Base.size(), Base) != 0 ||
      Entry[Base.size()] != '.' || Entry.compare(size - 4, 4, ".tmp") != 0)
    return false;
  return std::all_of(Entry.begin() + static_cast<std::ptrdiff_t>(Base.size() + 1), Entry.end() - 4,
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The temporaries that a killed save of FileName left: a writer holds a lock
// on its own until it is renamed, so one that can be locked has no writer.
void RemoveStaleTemps(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : FileName.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    if (!IsTempOf(entry->d_name, base)) continue;
    const int fd =
        openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dirfd(dir), entry->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

// A temporary written whole and on disk, still locked by its writer.
struct TTempFile {
  std::string Path;
  int Fd = -1;
};

// Writes Data to a fresh temporary file of that mode (the umask applies);
// the temporary is created, never opened through a link or an existing file.
TTempFile WriteTemp(const std::string& FileName, const std::string& Data, mode_t Mode) {
  RemoveStaleTemps(FileName);
  TTempFile temp;
  for (int attempt = 0; attempt < 100 && temp.Fd < 0; ++attempt) {
    temp.Path = TempFileName(FileName);
    temp.Fd = open(temp.Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
    if (temp.Fd < 0 && errno != EEXIST) break;
  }
  if (temp.Fd < 0) FailCreate(FileName, errno);
  int written = flock(temp.Fd, LOCK_EX) == 0 ? 0 : errno;
  if (written == 0 && !WriteAllToFd(temp.Fd, Data)) written = errno;
  // On disk before the rename: a crash then leaves the old file or the new.
  if (written == 0 && fsync(temp.Fd) != 0) written = errno;
  if (written != 0) {
    unlink(temp.Path.c_str());
    close(temp.Fd);
    FailCreate(FileName, written);
  }
  return temp;
}

void Discard(TTempFile& Temp) {
  if (Temp.Fd < 0) return;
  unlink(Temp.Path.c_str());
  close(Temp.Fd);
  Temp.Fd = -1;
}

// Renamed while still locked, so no cleaner takes it on the way.
void Commit(TTempFile& Temp, const std::string& FileName) {
  if (rename(Temp.Path.c_str(), FileName.c_str()) != 0) {
    const int error = errno;
    Discard(Temp);
    FailCreate(FileName, error);
  }
  const int closed = close(Temp.Fd) == 0 ? 0 : errno;
  Temp.Fd = -1;
  if (closed != 0) FailCreate(FileName, closed);
}

// The mode of the file replaced; a link in its place is replaced itself, its
// target left alone. Anything else than a file there is refused.
mode_t ModeToKeep(const std::string& FileName) {
  struct stat st {};
  if (lstat(FileName.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return 0666;
  if (!S_ISREG(st.st_mode)) FailNotAFile(FileName, st.st_mode);
  return st.st_mode & 07777;
}

void WriteThroughTempFile(const std::string& FileName, const std::string& Data, mode_t Mode) {
  TTempFile temp = WriteTemp(FileName, Data, Mode);
  Commit(temp, FileName);
}

}  // namespace

void WriteAnsiLines(const std::string& FileName, const std::string& Text) {
  std::string lines;
  for (const char c : Text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  if (!Text.empty()) lines += "\r\n";  // the last line's end
  WriteFileData(FileName, UnicodeToAnsi(lines, CP_ACP));
}

void WriteFileData(const std::string& FileName, const std::string& Data) {
  WriteThroughTempFile(FileName, Data, ModeToKeep(FileName));
}

namespace {

int (*PairRenameHook)(const std::string& Target) = nullptr;

// Puts one file of a pair in place; a test's hook may fail the rename.
void CommitOfPair(TTempFile& Temp, const std::string& Name) {
  if (PairRenameHook != nullptr) {
    if (const int error = PairRenameHook(Name); error != 0) {
      Discard(Temp);
      FailCreate(Name, error);
    }
  }
  Commit(Temp, Name);
}

}  // namespace

void SetPairRenameHook(int (*Hook)(const std::string& Target)) {
  PairRenameHook = Hook;
}

void WriteFilePair(const std::string& FileName, const std::string& Data,
                   const std::string& CompanionName, const std::string& CompanionData) {
  // An empty name would have the companion written beside no file at all.
  if (FileName.empty()) FailCreate(FileName, ENOENT);
  if (CompanionName.empty()) FailCreate(CompanionName, ENOENT);
  const mode_t mode = ModeToKeep(FileName);
  const mode_t companionMode = ModeToKeep(CompanionName);
  struct stat old {};
  const bool hadOld = lstat(FileName.c_str(), &old) == 0;
  TTempFile temp = WriteTemp(FileName, Data, mode);
  TTempFile companion;
  std::string aside;  // a second name of the old file until the new pair stands
  bool fileIn = false;
  try {
    companion = WriteTemp(CompanionName, CompanionData, companionMode);
    for (int attempt = 0; hadOld && attempt < 100 && aside.empty(); ++attempt) {
      const std::string name = TempFileName(FileName);
      if (link(FileName.c_str(), name.c_str()) == 0)
        aside = name;
      else if (errno != EEXIST)
        break;
    }
    // Both names stand at every instant, each file whole: the file goes in
    // over the old one first, then its companion. Between the two the
    // companion is the old file's, which a reader tells from the file itself
    // (the summary is made from it); a kill there keeps the new file.
    CommitOfPair(temp, FileName);
    fileIn = true;
    CommitOfPair(companion, CompanionName);
  } catch (...) {
    // The old file back under its own name beside its own companion.
    if (fileIn) {
      if (!aside.empty())
        (void)rename(aside.c_str(), FileName.c_str());
      else if (!hadOld)
        (void)unlink(FileName.c_str());
    } else if (!aside.empty()) {
      (void)unlink(aside.c_str());
    }
    Discard(companion);
    Discard(temp);
    throw;
  }
  if (!aside.empty()) unlink(aside.c_str());
}

void WriteFileData(const std::string& FileName, const std::string& Data, unsigned Mode) {
  WriteThroughTempFile(FileName, Data, static_cast<mode_t>(Mode));
}

bool ForceDirectories(const std::string& Folder, unsigned Mode) {
  std::string path;
  size_t from = 0;
  while (from <= Folder.size()) {
    size_t slash = Folder.find('/', from);
    if (slash == std::string::npos) slash = Folder.size();
    path = Folder.substr(0, slash);
    from = slash + 1;
    if (path.empty() || path.back() == '/') continue;
    if (::mkdir(path.c_str(), Mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

void WriteAppendFileData(const std::string& FileName, const std::string& Data) {
  const int fd = open(FileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    throw EFOpenError(fmt::format("Cannot open file \"{}\". {}", FileName, std::strerror(errno)));
  }
  const int written = WriteAllToFd(fd, Data) ? 0 : errno;
  close(fd);
  if (written != 0) {
    throw EFOpenError(
        fmt::format("Cannot write file \"{}\". {}", FileName, std::strerror(written)));
  }
}
