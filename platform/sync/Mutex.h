#pragma once
// A named mutex shared by every process of the user: an flock on the file
// RuntimeDir()/locks/<name>.lock (where another user holds that file, in a
// run folder the users share, RuntimeDir()/locks-<uid>/<name>.lock). The
// kernel drops the lock when the holding process dies, so a killed holder
// never blocks the others. The owning
// thread may lock again (it unlocks as often as it locked); other threads of
// the same process wait as other processes do. Two TMutex objects of one
// name in one process are the same mutex.
//
// Unlike a mutex that could not be made failing open, a TMutex that cannot
// make its lock file never lets the guarded work run: Lock raises EOSError.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "platform/sync/SyncObjs.h"

// An operating-system error: code() holds the errno value.
class EOSError : public std::system_error {
 public:
  EOSError(int error, const std::string& message)
      : std::system_error(error, std::system_category(), message) {}
};

namespace velkor::sync {
struct NamedLock;
}

class TMutex {
 public:
  // Opens (creating when needed) the lock file of Name without taking the
  // lock. When that fails the object has no handle; Lock tries again. Mode:
  // the permissions a new lock file gets (whatever the umask), e.g. 0660 for
  // a lock the user's group shares.
  explicit TMutex(const std::string& Name, unsigned Mode = 0644);
  ~TMutex();
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  // Timeout in milliseconds (INFINITE: no limit). True when the mutex is
  // taken, false when the timeout passed first. Raises EOSError when the lock
  // file cannot be opened or the wait fails.
  bool Lock(uint32_t Timeout);
  // Releases one Lock of the calling thread; no effect for a thread that does
  // not hold it.
  void Unlock();
  // The object has a lock file open.
  bool Opened() const { return FHandle >= 0; }
  // The descriptor of the lock file, -1 when none is open.
  int Handle() const { return FHandle; }

  // The lock file that stands for Name.
  static std::string LockFileName(const std::string& Name);

 private:
  std::atomic<int> FHandle{-1};
  int FLockCount = 0;  // Locks taken through this object and not yet released.
  std::string FName;
  std::shared_ptr<velkor::sync::NamedLock> FLock;
};
