#include "platform/sync/Mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/paths/Paths.h"

namespace velkor::sync {

// One per lock file and process: flock locks belong to an open file, so all
// threads and TMutex objects of the process share one descriptor and decide
// among themselves who holds it.
struct NamedLock {
  std::string Path;
  std::mutex M;
  std::condition_variable Cond;
  int Fd = -1;
  unsigned Mode = 0644;  // Of a lock file this process makes.
  bool Busy = false;     // A thread holds the lock or is taking it.
  std::thread::id Owner;
  int Count = 0;

  ~NamedLock() {
    if (Fd >= 0) close(Fd);
  }

  // Opens the lock file when not yet open; false with errno set on failure.
  // A lock file another user holds (in a run folder the users share) is
  // left to that user: one of the user's own, in a folder of its own beside
  // the shared one, stands for the name.
  bool Open() {
    if (Fd >= 0) return true;
    if (OpenOwn(Path)) return true;
    if (errno != EACCES && errno != EPERM) return false;
    const auto slash = Path.find_last_of('/');
    const std::string folder = Path.substr(0, slash);
    const std::string own = folder + "-" + std::to_string(geteuid());
    if (!paths::EnsureDir(own, 0700)) return false;
    struct stat st {};
    if (lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
      errno = EPERM;
      return false;
    }
    return OpenOwn(own + Path.substr(slash));
  }

  // Opens File as the lock, making it when missing; a file of another user's
  // is refused (EPERM).
  bool OpenOwn(const std::string& File) {
    auto slash = File.find_last_of('/');
    if (!paths::EnsureDir(File.substr(0, slash), 0755)) {
      if (errno == 0 || errno == EEXIST) errno = ENOTDIR;
      return false;
    }
    Fd = open(File.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Mode);
    if (Fd >= 0) {
      // The umask may have taken bits the sharers need.
      fchmod(Fd, Mode);
      return true;
    }
    if (errno != EEXIST) return false;
    Fd = open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Fd < 0) return false;
    struct stat st {};
    if (fstat(Fd, &st) == 0 && st.st_uid == geteuid()) return true;
    close(Fd);
    Fd = -1;
    errno = EPERM;
    return false;
  }
};

namespace {

std::mutex& TableLock() {
  static std::mutex m;
  return m;
}

std::map<std::string, std::weak_ptr<NamedLock>>& Table() {
  static std::map<std::string, std::weak_ptr<NamedLock>> table;
  return table;
}

std::shared_ptr<NamedLock> Find(const std::string& path, unsigned mode) {
  std::lock_guard<std::mutex> guard(TableLock());
  auto& slot = Table()[path];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<NamedLock>();
    lock->Path = path;
    lock->Mode = mode;
    slot = lock;
  }
  return lock;
}

// Tries flock until the deadline; true when taken.
bool TakeFileLock(int fd, bool forever, std::chrono::steady_clock::time_point deadline) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) throw EOSError(errno, "flock");
    auto now = std::chrono::steady_clock::now();
    if (!forever && now >= deadline) return false;
    std::chrono::steady_clock::duration wait = pause;
    if (!forever) wait = std::min<std::chrono::steady_clock::duration>(pause, deadline - now);
    std::this_thread::sleep_for(wait);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace
}  // namespace velkor::sync

std::string TMutex::LockFileName(const std::string& Name) {
  static const char* hex = "0123456789ABCDEF";
  std::string file;
  for (unsigned char c : Name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '-') {
      file += static_cast<char>(c);
    } else {
      file += '%';
      file += hex[c >> 4];
      file += hex[c & 15];
    }
  }
  return velkor::paths::Join(velkor::paths::RuntimeDir(), "locks/" + file + ".lock");
}

TMutex::TMutex(const std::string& Name, unsigned Mode) : FName(Name) {
  FLock = velkor::sync::Find(LockFileName(Name), Mode);
  std::lock_guard<std::mutex> guard(FLock->M);
  if (FLock->Open()) FHandle = FLock->Fd;
}

TMutex::~TMutex() {
  // Locks this object still holds go with it.
  std::lock_guard<std::mutex> guard(FLock->M);
  if (FLockCount > 0 && FLock->Busy) {
    FLock->Count = std::max(0, FLock->Count - FLockCount);
    if (FLock->Count == 0) {
      flock(FLock->Fd, LOCK_UN);
      FLock->Busy = false;
      FLock->Owner = std::thread::id();
      FLock->Cond.notify_all();
    }
  }
}

bool TMutex::Lock(uint32_t Timeout) {
  using Clock = std::chrono::steady_clock;
  const bool forever = Timeout == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : Timeout);
  const auto self = std::this_thread::get_id();
  auto& lk = *FLock;

  std::unique_lock<std::mutex> guard(lk.M);
  if (!lk.Open()) {
    int error = errno;
    throw EOSError(error, "cannot open the lock file " + lk.Path + " of mutex " + FName);
  }
  FHandle = lk.Fd;
  if (lk.Busy && lk.Owner == self) {
    ++lk.Count;
    ++FLockCount;
    return true;
  }
  auto free = [&lk] { return !lk.Busy; };
  if (forever) {
    lk.Cond.wait(guard, free);
  } else if (!lk.Cond.wait_until(guard, deadline, free)) {
    return false;
  }
  lk.Busy = true;
  lk.Owner = self;
  const int fd = lk.Fd;
  guard.unlock();

  bool taken = false;
  try {
    taken = velkor::sync::TakeFileLock(fd, forever, deadline);
  } catch (...) {
    guard.lock();
    lk.Busy = false;
    lk.Owner = std::thread::id();
    lk.Cond.notify_all();
    throw;
  }
  guard.lock();
  if (!taken) {
    lk.Busy = false;
    lk.Owner = std::thread::id();
    lk.Cond.notify_all();
    return false;
  }
  lk.Count = 1;
  ++FLockCount;
  return true;
}

void TMutex::Unlock() {
  auto& lk = *FLock;
  std::lock_guard<std::mutex> guard(lk.M);
  if (!lk.Busy || lk.Owner != std::this_thread::get_id() || lk.Count == 0) return;
  if (FLockCount > 0) --FLockCount;
  if (--lk.Count == 0) {
    flock(lk.Fd, LOCK_UN);
    lk.Busy = false;
    lk.Owner = std::thread::id();
    lk.Cond.notify_all();
  }
}
