#include "platform/sync/Mutex.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/testing/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

void Touch(const std::string& path) {
  std::ofstream(path) << "x";
}

// Waits (bounded) for another process to leave a mark.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000 && !Exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Exists(path);
}

// args: mutex name, folder for marks, hold time in ms (0: until killed).
VELKOR_CHILD(HoldMutex) {
  TMutex m(args.at(0));
  if (!m.Lock(INFINITE)) return 2;
  Touch(args.at(1) + "/held");
  int hold = std::atoi(args.at(2).c_str());
  if (hold == 0) {
    for (;;) pause();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(hold));
  Touch(args.at(1) + "/released");
  m.Unlock();
  return 0;
}

TEST(MutexTest, SecondProcessWaitsOrTimesOut) {
  const std::string marks = velkor::testing::MakeTempDir("marks");
  pid_t child = velkor::testing::StartChild("HoldMutex", {"Velkor Lock", marks, "0"});
  ASSERT_TRUE(WaitForFile(marks + "/held"));

  TMutex m("Velkor Lock");
  ASSERT_TRUE(m.Opened());
  auto t0 = Clock::now();
  EXPECT_FALSE(m.Lock(0));
  EXPECT_FALSE(m.Lock(200));
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(190));

  // A mutex of another name is not affected.
  TMutex other("Velkor Lock 2");
  EXPECT_TRUE(other.Lock(0));
  other.Unlock();

  // A killed holder leaves the mutex free.
  kill(child, SIGKILL);
  EXPECT_EQ(velkor::testing::WaitChild(child), 128 + SIGKILL);
  EXPECT_TRUE(m.Lock(5000));
  m.Unlock();
}

TEST(MutexTest, WaiterGetsTheMutexWhenTheHolderReleasesIt) {
  const std::string marks = velkor::testing::MakeTempDir("marks");
  pid_t child =
      velkor::testing::StartChild("HoldMutex", {"FiscalPrinterRegistryLock", marks, "300"});
  ASSERT_TRUE(WaitForFile(marks + "/held"));
  TMutex m("FiscalPrinterRegistryLock");
  ASSERT_TRUE(m.Lock(INFINITE));
  EXPECT_TRUE(Exists(marks + "/released"));
  m.Unlock();
  EXPECT_EQ(velkor::testing::WaitChild(child), 0);
}

// The owning thread re-enters (also through a second object of the same
// name); another thread of the process waits until every lock is released.
TEST(MutexTest, ReentrantForTheOwningThreadOnly) {
  TMutex a("Velkor Reentrant");
  TMutex b("Velkor Reentrant");
  ASSERT_TRUE(a.Lock(0));
  ASSERT_TRUE(a.Lock(0));
  ASSERT_TRUE(b.Lock(0));

  auto tryOther = [](TMutex& m) {
    bool got = false;
    std::thread t([&] {
      got = m.Lock(0);
      if (got) m.Unlock();
    });
    t.join();
    return got;
  };
  EXPECT_FALSE(tryOther(a));
  b.Unlock();
  a.Unlock();
  EXPECT_FALSE(tryOther(b));
  a.Unlock();
  EXPECT_TRUE(tryOther(b));

  // Unlock by a thread that holds nothing changes nothing.
  ASSERT_TRUE(a.Lock(0));
  std::thread([&] { b.Unlock(); }).join();
  EXPECT_FALSE(tryOther(b));
  a.Unlock();
}

TEST(MutexTest, ThreadWaitsForAnotherThread) {
  TMutex m("Velkor Threads");
  ASSERT_TRUE(m.Lock(0));
  std::atomic<bool> released{false};
  bool got = false, sawRelease = false;
  std::thread t([&] {
    TMutex mine("Velkor Threads");
    got = mine.Lock(5000);
    sawRelease = released;
    if (got) mine.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  released = true;
  m.Unlock();
  t.join();
  EXPECT_TRUE(got);
  EXPECT_TRUE(sawRelease);
}

// A lock folder that runs through a regular file never lets the guarded work
// run unguarded.
TEST(MutexTest, LockFailsWhenTheLockFileCannotBeMade) {
  const std::string root = velkor::testing::MakeTempDir("badroot");
  Touch(root + "/run");
  const std::string saved = velkor::testing::Root();
  setenv("VELKOR_ROOT", root.c_str(), 1);
  {
    TMutex m("Velkor Broken");
    EXPECT_FALSE(m.Opened());
    EXPECT_EQ(m.Handle(), -1);
    try {
      m.Lock(0);
      ADD_FAILURE() << "Lock succeeded without a lock file";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.code().value(), ENOTDIR);
      EXPECT_NE(std::string(e.what()).find(root + "/run/locks/Velkor%20Broken.lock"),
                std::string::npos)
          << e.what();
    }
    m.Unlock();  // Nothing held: no effect, no failure.
  }
  setenv("VELKOR_ROOT", saved.c_str(), 1);
}

TEST(MutexTest, NewLockFileGetsItsModeWhateverTheUmask) {
  const mode_t saved = umask(077);
  {
    TMutex shared("Velkor group lock", 0660);
    TMutex plain("Velkor own lock");
    ASSERT_TRUE(shared.Opened());
    ASSERT_TRUE(plain.Opened());
  }
  umask(saved);
  struct stat st {};
  ASSERT_EQ(stat(TMutex::LockFileName("Velkor group lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(stat(TMutex::LockFileName("Velkor own lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// args: mutex name. As user 65534: 0 when the mutex is taken at once.
VELKOR_CHILD(LockAsAnotherUser) {
  if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
      setresuid(65534, 65534, 65534) != 0)
    return 126;
  try {
    TMutex m(args.at(0));
    return m.Lock(0) ? 0 : 2;
  } catch (const EOSError&) {
    return 3;
  }
}

// In a run folder the users share, a lock file another user made neither
// keeps a user out of its own mutex nor lets that user hold it up.
TEST(MutexTest, ALockFileAnotherUserMadeBlocksNoOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  const std::string root = velkor::testing::Root();
  if (!velkor::testing::OthersPassAbove(root))
    GTEST_SKIP() << "a folder above " << root << " is closed to other users";
  ASSERT_EQ(mkdir((root + "/run").c_str(), 01777), 0);
  ASSERT_EQ(chmod((root + "/run").c_str(), 01777), 0);
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  // Another user's, which that user holds.
  const std::string theirs = TMutex::LockFileName("Velkor held by another");
  {
    TMutex made("Velkor made first");  // makes the lock folder
  }
  Touch(theirs);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  const int held = open(theirs.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  {
    TMutex m("Velkor held by another");
    EXPECT_TRUE(m.Lock(0));
    m.Unlock();
  }
  close(held);
  // Root's, which the second user may not open.
  {
    TMutex rootOnly("Velkor of root", 0600);
    ASSERT_TRUE(rootOnly.Lock(0));
    EXPECT_EQ(velkor::testing::RunChild("LockAsAnotherUser", {"Velkor of root"}), 0);
    rootOnly.Unlock();
  }
}

TEST(MutexTest, LockFileNamesStayInTheLockFolder) {
  const std::string folder = velkor::testing::Root() + "/run/locks/";
  const struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"FiscalPrinterRegistryLock", "FiscalPrinterRegistryLock.lock"},
      {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.lock"},
      {"Global\\Name", "Global%5CName.lock"},
      {"", ".lock"},
  };
  for (const auto& c : cases) EXPECT_EQ(TMutex::LockFileName(c.name), folder + c.file) << c.name;
}

}  // namespace
