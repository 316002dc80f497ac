#include "foundation/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/paths/Paths.h"

namespace {

// Writes all of data; false with errno set on failure.
bool WriteAll(int fd, const std::string& data) {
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

}  // namespace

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

std::string ReadFileData(const std::string& FileName) {
  const int fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  auto fail = [&](int error) {
    throw EFOpenError(fmt::format("Cannot open file \"{}\". {}", FileName, std::strerror(error)));
  };
  if (fd < 0) fail(errno);
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      fail(error);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

void WriteFileData(const std::string& FileName, const std::string& Data) {
  auto fail = [&](int error) {
    throw EFCreateError(
        fmt::format("Cannot create file \"{}\". {}", FileName, std::strerror(error)));
  };
  mode_t mode = 0666;
  struct stat st {};
  if (stat(FileName.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) fail(EISDIR);
    mode = st.st_mode & 07777;
  }
  const std::string temp = fmt::format("{}.{}.tmp", FileName, getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) fail(errno);
  const int written = WriteAll(fd, Data) ? 0 : errno;
  const int closed = close(fd) == 0 ? 0 : errno;
  if (written != 0 || closed != 0 || rename(temp.c_str(), FileName.c_str()) != 0) {
    const int error = written != 0 ? written : (closed != 0 ? closed : errno);
    unlink(temp.c_str());
    fail(error);
  }
}

void WriteAppendFileData(const std::string& FileName, const std::string& Data) {
  const int fd = open(FileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    throw EFOpenError(fmt::format("Cannot open file \"{}\". {}", FileName, std::strerror(errno)));
  }
  const int written = WriteAll(fd, Data) ? 0 : errno;
  close(fd);
  if (written != 0) {
    throw EFOpenError(
        fmt::format("Cannot write file \"{}\". {}", FileName, std::strerror(written)));
  }
}
