// The registry shared by processes: a reader never sees a write half done,
// and a writer killed in the middle of a write leaves a sound hive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/registry/Registry.h"
#include "platform/registry/tests/RegistryTestSupport.h"
#include "platform/testing/TestSupport.h"

using registrytest::FileExists;

namespace {

constexpr std::size_t kBlobSize = 512 * 1024;  // Many pages per write.

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000 && !FileExists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return FileExists(path);
}

// args: marks folder, number of rounds (0: until killed). Each round rewrites
// the blob with one byte value and the tree below it in one transaction each.
VELKOR_CHILD(RegistryWriter) {
  const int rounds = std::atoi(args.at(1).c_str());
  TRegistry reg;
  if (!reg.OpenKey("\\Software\\Race", true)) return 2;
  for (int i = 1; rounds == 0 || i <= rounds; ++i) {
    reg.WriteBinaryData("Blob", std::string(kBlobSize, static_cast<char>(i & 0xFF)));
    reg.WriteInteger("Round", i);
    reg.CreateKey("Tree\\L1\\L2\\L3");
    reg.DeleteKey("Tree");
    if (i == 1) std::ofstream(args.at(0) + "/started") << "x";
  }
  return 0;
}

// The blob is whole: the right size, one byte value throughout.
::testing::AssertionResult BlobIsWhole(const std::string& blob) {
  if (blob.size() != kBlobSize)
    return ::testing::AssertionFailure() << "blob of " << blob.size() << " bytes";
  if (blob.find_first_not_of(blob[0]) != std::string::npos)
    return ::testing::AssertionFailure() << "blob mixes two writes";
  return ::testing::AssertionSuccess();
}

TEST(RegistryProcessTest, ReaderNeverSeesHalfAWrite) {
  const std::string marks = velkor::testing::MakeTempDir("marks");
  // Many pages a round: fewer rounds in the slow sanitizer build.
  const int rounds = velkor::testing::SanitizerBuild() ? 40 : 150;
  pid_t writer = velkor::testing::StartChild("RegistryWriter", {marks, std::to_string(rounds)});
  ASSERT_TRUE(WaitForFile(marks + "/started"));

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Race"));
  int reads = 0, lastRound = 0;
  bool done = false;
  while (!done) {
    done = waitpid(writer, nullptr, WNOHANG) == writer;
    // A busy hive makes the reader wait, never fail.
    std::string blob = reg.ReadBinaryData("Blob");
    ASSERT_TRUE(BlobIsWhole(blob));
    int round = reg.ReadInteger("Round");
    EXPECT_GE(round, lastRound);
    lastRound = round;
    ++reads;
    if (done) break;
  }
  EXPECT_EQ(lastRound, rounds);
  EXPECT_GT(reads, 1);
}

TEST(RegistryProcessTest, KilledWriterLeavesASoundHive) {
  const std::string file = TRegistry::HiveFileName(HKEY_CURRENT_USER);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::string marks = velkor::testing::MakeTempDir("marks");
    pid_t writer = velkor::testing::StartChild("RegistryWriter", {marks, "0"});
    ASSERT_TRUE(WaitForFile(marks + "/started"));
    std::this_thread::sleep_for(std::chrono::milliseconds(7 * round + 3));
    kill(writer, SIGKILL);
    ASSERT_EQ(velkor::testing::WaitChild(writer), 128 + SIGKILL);

    // The next user rolls back what the writer left half done.
    {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Race"));
      EXPECT_TRUE(BlobIsWhole(reg.ReadBinaryData("Blob")));
      EXPECT_GE(reg.ReadInteger("Round"), 1);
      EXPECT_FALSE(reg.KeyExists("Tree\\L1") && !reg.KeyExists("Tree\\L1\\L2\\L3"));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
    // And the hive takes writes again.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Race", false));
    reg.WriteInteger("After", round);
    EXPECT_EQ(reg.ReadInteger("After"), round);
  }
}

}  // namespace

namespace {

std::string Value(HKEY root, const std::string& key, const std::string& name) {
  TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(key)) return "<no key>";
  return reg.ValueExists(name) ? reg.ReadString(name) : "<no value>";
}

// Exit status 0 when the value is not there.
VELKOR_CHILD(ValueMissing) {
  std::string v = Value(HKEY_CURRENT_USER, args.at(0), args.at(1));
  return v == "<no key>" || v == "<no value>" ? 0 : 1;
}

// Several writes through several registries of the thread land together at
// Commit, another process seeing none of them before (without waiting for
// the lock); a transaction that ends uncommitted leaves nothing.
TEST(RegistryTransactionTest, WritesLandTogetherOrNotAtAll) {
  auto missingForAnotherProcess = [&](const std::string& name) {
    return velkor::testing::RunChild("ValueMissing", {"\\Software\\Tx", name}) == 0;
  };
  {
    TRegistryTransaction tx(HKEY_CURRENT_USER);
    TRegistry a, b;
    ASSERT_TRUE(a.OpenKey("\\Software\\Tx", true));
    a.WriteString("First", "1");
    ASSERT_TRUE(b.OpenKey("\\Software\\Tx\\Sub", true));
    b.WriteString("Second", "2");
    EXPECT_EQ(Value(HKEY_CURRENT_USER, "\\Software\\Tx", "First"), "1");  // its own writes
    {
      TRegistryTransaction inner(HKEY_CURRENT_USER);  // joins
      a.WriteString("Third", "3");
      inner.Commit();
    }
    EXPECT_TRUE(missingForAnotherProcess("First"));
    tx.Commit();
  }
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "\\Software\\Tx", "First"), "1");
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "\\Software\\Tx\\Sub", "Second"), "2");
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "\\Software\\Tx", "Third"), "3");

  {
    TRegistryTransaction tx(HKEY_CURRENT_USER);
    TRegistry a;
    ASSERT_TRUE(a.OpenKey("\\Software\\Tx", true));
    a.WriteString("First", "changed");
    a.DeleteKey("Sub");
  }  // not committed
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "\\Software\\Tx", "First"), "1");
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "\\Software\\Tx\\Sub", "Second"), "2");

  {
    TRegistryTransaction tx(HKEY_CURRENT_USER);
    TRegistry a;
    ASSERT_TRUE(a.OpenKey("\\Software\\Tx", true));
    a.WriteString("First", "changed");
    // A refused call that wrote nothing leaves the rest to be committed.
    TRegistry readOnly;
    ASSERT_TRUE(readOnly.OpenKeyReadOnly("\\Software\\Tx"));
    EXPECT_THROW(readOnly.WriteString("Other", "x"), ERegistryException);
    a.CloseKey();
    EXPECT_THROW(a.WriteString("NoKey", "x"), ERegistryException);
    a.OpenKey("\\Software\\Tx", true);
    a.WriteString("After", "x");
    EXPECT_NO_THROW(tx.Commit());
  }
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "\\Software\\Tx", "First"), "changed");
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "\\Software\\Tx", "After"), "x");
}

}  // namespace
