/*
 * Keeps registry keys and values as rows of SQLite files, one file for each root key. A TRegistry
 * call turns its path into a base id and a list of names, then hands a lambda to the Read or Write
 * of its hive, which opens the file on first use, starts a transaction, checks the layout and runs
 * the lambda on cached statements. A TRegistryTransaction puts its hive in a thread-local list,
 * where a TRegistry given the same root on that thread picks it up; Read and Write then run their
 * lambdas inside the transaction already open. Errors travel as exceptions, and the transaction is
 * rolled back on the way out.
 */
#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/paths/Paths.h"
#include "platform/text/Utf8.h"

namespace velkor::registry {
namespace {

// The id of the row that MakeLayout inserts for the root. Ids start here, which leaves 0 free to
// mean "no key" in Lookup, Create and FCurrentKey.
constexpr int64_t kRootId = 1;
// Has to agree with the user_version that MakeLayout writes, or Layout would refuse a file on the
// next look at it.
constexpr int kLayoutVersion = 1;
// How long a statement waits for a lock held by another connection before it fails as busy: ten
// seconds.
constexpr int kBusyTimeoutMs = 10000;

// Upper case of the letters the system's names use (Latin, Latin-1, Cyrillic),
// so that names compare without regard to case in every language we store.
uint32_t UpCase(uint32_t c) {
  // The results are stored in the fold columns, so a change to this mapping would leave rows
  // already written under folds that lookups no longer ask for.
  if (c >= 'a' && c <= 'z') return c - 32;
  // 0xF7 is the division sign, no letter; 32 below it stands the multiplication sign. An example
  // that does map: 0xE9 gives 0xC9.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  // The capital of this letter lies outside Latin-1, so no fixed distance reaches it.
  if (c == 0xFF) return 0x178;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  // This Cyrillic row lies 80 above its capitals, not 32: 0x451 gives 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// The form of a name that lookups and ordering use. Bytes that are not valid
// UTF-8 are kept as they are.
std::string Fold(const std::string& name) {
  // Most names are ASCII: a save of a whole window folds a thousand of them.
  if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
    // Has to give what UpCase gives for ASCII, since folds made on either path are compared with
    // each other.
    std::string out = name;
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
  }
  return velkor::MapCodePoints(name, [](char32_t c) { return static_cast<char32_t>(UpCase(c)); });
}

// Empty components are dropped, so "\A\\B\" gives A and B, and "" or "\" gives an empty list,
// which stands for the base key itself. The loop ends because the last component sets start to one
// past the size.
std::vector<std::string> SplitPath(const std::string& key) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    if (end > start) names.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Extended codes carry the primary code in their low byte: SQLITE_READONLY_DIRECTORY is 1544, or
// 0x608, and masks to 8, SQLITE_READONLY.
bool IsAccessError(int code) {
  int primary = code & 0xFF;
  return primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_CANTOPEN ||
         primary == SQLITE_AUTH;
}

}  // namespace

// A failure of the hive file, with the SQLite result code.
class HiveError : public ERegistryException {
 public:
  HiveError(int code, const std::string& message) : ERegistryException(message), Code(code) {}
  int Code;
};

// Owns one prepared statement; it cannot be copied, as two owners would finalize it twice. The
// constructor does not raise: the user has to test Ok() and can then take the reason from the
// connection.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr) != SQLITE_OK) FStmt = nullptr;
  }
  ~Stmt() { sqlite3_finalize(FStmt); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool Ok() const { return FStmt != nullptr; }
  sqlite3_stmt* Handle() const { return FStmt; }
  // sqlite3_reset alone keeps the bindings. Clearing them as well drops values of the last use and
  // pointers bound with SQLITE_STATIC, whose strings may be gone.
  void Reset() {
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
  }
  // Parameters count from 1 here, while the result columns of Int and Bytes count from 0.
  void Bind(int i, int64_t v) { sqlite3_bind_int64(FStmt, i, v); }
  // Copied unless the caller keeps v alive until the statement is stepped
  // (SQLITE_STATIC).
  void BindText(int i, const std::string& v, sqlite3_destructor_type how = SQLITE_TRANSIENT) {
    sqlite3_bind_text(FStmt, i, v.data(), static_cast<int>(v.size()), how);
  }
  void BindBlob(int i, const std::string& v, sqlite3_destructor_type how = SQLITE_TRANSIENT) {
    // data() of an empty string is not null, so an empty value is stored as a blob of length zero
    // and not as NULL, which the data column would reject.
    sqlite3_bind_blob(FStmt, i, v.data(), static_cast<int>(v.size()), how);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return sqlite3_step(FStmt); }
  int64_t Int(int i) { return sqlite3_column_int64(FStmt, i); }
  // SQLite gives a null pointer for a blob of length zero, hence the test. The length is asked for
  // after the pointer, since fetching the blob may convert the column.
  std::string Bytes(int i) {
    const void* p = sqlite3_column_blob(FStmt, i);
    int n = sqlite3_column_bytes(FStmt, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : "";
  }

 private:
  sqlite3_stmt* FStmt = nullptr;
};

// One connection to one hive file. Constructing it touches no file; Open does that at the first
// Read, Write or Begin. Registries and a transaction share it through shared_ptr, so it lives
// until the last of them lets go.
class Hive {
 public:
  Hive(std::string path, mode_t fileMode, mode_t dirMode)
      : FPath(std::move(path)), FFileMode(fileMode), FDirMode(dirMode) {}
  ~Hive() {
    // Statements go before the connection, because sqlite3_close_v2 keeps a connection alive while
    // any of its statements exists.
    FStatements.clear();
    if (FDb) sqlite3_close_v2(FDb);
  }

  // The statement of Sql (a literal) prepared once for this connection and
  // reset for a new use: a save of many values parses each statement once.
  Stmt& Prepared(const char* Sql, const std::string& what) {
    // The map is keyed by the address of the text, not by its content, so Sql has to stay in place
    // unchanged as long as the hive. The statement itself sits behind a unique_ptr, so the
    // reference returned stays valid when the map grows; a second call with the same literal
    // resets the statement the first caller holds.
    auto& slot = FStatements[Sql];
    if (!slot) {
      auto stmt = std::make_unique<Stmt>(FDb, Sql);
      if (!stmt->Ok()) {
        // An empty slot left behind would be a null pointer for ResetStatements, which the
        // rollback after this failure runs.
        FStatements.erase(Sql);
        Fail(what);
      }
      slot = std::move(stmt);
    }
    slot->Reset();
    return *slot;
  }

  // Runs body in one read transaction. False (body not run) when the hive
  // holds nothing yet; a missing file is not created. Inside a transaction of
  // several writes the body runs in that one.
  bool Read(const std::string& what, const std::function<void()>& body) {
    // SQLite does not nest BEGIN. On the shared connection the body also sees what the running
    // transaction has written so far.
    if (FInTransaction) {
      body();
      return true;
    }
    if (!Open(false, what)) return false;
    Exec("BEGIN", what);
    try {
      // Asked inside the transaction, so that the answer and the body see the same state of the
      // file even when another process is just making the layout.
      if (!Ready(what)) {
        Exec("COMMIT", what);
        return false;
      }
      body();
      Exec("COMMIT", what);
    } catch (...) {
      Rollback();
      throw;
    }
    return true;
  }

  // Runs body in one write transaction, making the file and its layout when
  // needed (unless create is false: then a missing file gives false).
  bool Write(const std::string& what, const std::function<void()>& body, bool create = true) {
    if (FInTransaction) {
      // A failed write spoils the whole transaction, even when its caller
      // goes on.
      try {
        body();
      } catch (...) {
        FFailed = true;
        throw;
      }
      return true;
    }
    if (!Open(create, what)) return false;
    // Takes the write lock before the layout is looked at. Of two processes that find an empty
    // file, one waits here and then sees the finished tables instead of making them again.
    Exec("BEGIN IMMEDIATE", what);
    try {
      // create only decides about a missing file; a file that exists but is empty gets its layout
      // here in either case.
      if (!Ready(what)) MakeLayout(what);
      body();
      Exec("COMMIT", what);
    } catch (...) {
      Rollback();
      throw;
    }
    return true;
  }

  sqlite3* Db() const { return FDb; }

  // One transaction over several writes: the file and its layout are made
  // first, the write lock taken at once.
  void Begin(const std::string& what) {
    Open(true, what);
    Exec("BEGIN IMMEDIATE", what);
    try {
      if (!Ready(what)) MakeLayout(what);
    } catch (...) {
      Rollback();
      throw;
    }
    // Set last: a failure above has been rolled back already and leaves the hive outside a
    // transaction.
    FInTransaction = true;
    FFailed = false;
  }

  // Commits, or rolls back (and raises) when a write inside failed.
  void End(bool commit, const std::string& what) {
    if (!FInTransaction) return;
    // Cleared before the outcome is known, so that registries still holding this hive go back to a
    // transaction for each call, whichever way this one ends.
    FInTransaction = false;
    if (commit && !FFailed) {
      ResetStatements();
      // Not run through Exec, which would raise at once: a COMMIT that fails because the file is
      // busy leaves the transaction open, and it has to be rolled back first.
      int rc = sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      int code = sqlite3_extended_errcode(FDb);
      Rollback();
      Fail(what, code);
    }
    Rollback();
    if (commit) throw ERegistryException(what + ": a write failed, nothing was saved");
  }

  // A code of 0 means "take the last error of the connection", so it has to be called before
  // another SQLite call replaces that error.
  [[noreturn]] void Fail(const std::string& what, int code = 0) const {
    if (code == 0 && FDb) code = sqlite3_extended_errcode(FDb);
    std::string detail = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(code);
    if ((code & 0xFF) == SQLITE_NOTADB)
      throw HiveError(code, "Registry file '" + FPath + "' is not a registry database: " + detail);
    throw HiveError(code, what + ": " + detail + " (registry file '" + FPath + "', code " +
                              std::to_string(code) + ")");
  }

  // For results of Step as well as of plain calls: a row and the end of the rows are both success.
  void Check(int rc, const std::string& what) const {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(what, rc);
  }

  void Exec(const char* sql, const std::string& what) {
    ResetStatements();
    int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(what, sqlite3_extended_errcode(FDb));
  }

 private:
  // No statement keeps a read open past the end of a transaction.
  void ResetStatements() {
    // Lookup, for one, stops at its row without stepping to the end, and such a statement would
    // hold its read lock beyond COMMIT. The result of sqlite3_reset is ignored because it only
    // repeats the error of the last step.
    for (auto& [sql, stmt] : FStatements) sqlite3_reset(stmt->Handle());
  }
  void Rollback() {
    ResetStatements();
    // The result is ignored: after some errors, such as a full disk, SQLite may have rolled back
    // by itself, and then there is no transaction left to end. This also keeps the catch blocks
    // that call it from losing their own exception.
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  // Gives false only for a missing file with create unset; other failures raise. Once FDb is set
  // it returns at once.
  bool Open(bool create, const std::string& what) {
    if (FDb) return true;
    struct stat st {};
    if (stat(FPath.c_str(), &st) != 0) {
      if (!create) return false;
      std::string dir = FPath.substr(0, FPath.find_last_of('/'));
      if (!paths::EnsureDir(dir, FDirMode)) {
        // The folder that is missing, which the caller has to have made, or
        // the file that stands in its path.
        const int error = errno;
        // Climbs from dir towards the root until something exists. With only /a there and dir
        // /a/b/c, up passes /a/b and stops at /a, and missing ends as /a/b, the topmost folder to
        // make. If /a is a file, it is named instead.
        std::string missing = dir, up = dir;
        while (up.find('/', 1) != std::string::npos) {
          up.erase(up.find_last_of('/'));
          if (stat(up.c_str(), &st) == 0) break;
          missing = up;
        }
        std::string why;
        if (stat(up.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
          why = " (" + up + " is no folder)";
        else if (missing != dir)
          why = " (" + missing + " is missing)";
        // The stat calls above may have changed errno, and SysFail reads it.
        errno = error;
        SysFail(what, "cannot make the folder " + dir + why);
      }
      // Made here and not by SQLite, so that the file has the hive's own mode from the start;
      // SQLite takes an empty file for an empty database. EEXIST means that another process made
      // it after the stat, and its file is then used.
      int fd = open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, FFileMode);
      if (fd >= 0) {
        // The mode is kept whatever the umask is.
        fchmod(fd, FFileMode);
        close(fd);
      } else if (errno != EEXIST) {
        SysFail(what, "cannot create the file");
      }
    } else if (!S_ISREG(st.st_mode)) {
      throw HiveError(SQLITE_CANTOPEN, "Registry file '" + FPath + "' is not a regular file");
    }
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, a file that vanished since the stat is an error and is not made
    // anew with a default mode.
    int rc = sqlite3_open_v2(FPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite usually hands out a connection even when opening fails, and it has to be closed
      // too.
      sqlite3_close_v2(db);
      db = nullptr;
      // Lets a user who may only read the file still read it; writes then fail with
      // SQLITE_READONLY, which IsAccessError recognizes.
      rc = sqlite3_open_v2(FPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    if (rc != SQLITE_OK) {
      std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close_v2(db);
      throw HiveError(rc, what + ": " + detail + " (registry file '" + FPath + "')");
    }
    // Set before the checks below, which work through it. If Layout raises, the connection stays,
    // and Ready repeats the check on the next use.
    FDb = db;
    // TRegistry::Write needs the extended codes to tell a broken foreign key from other constraint
    // failures.
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, kBusyTimeoutMs);
    Exec("PRAGMA foreign_keys=ON", what);
    // Look at the file once now, so that a file that is no database is
    // reported as such on first use.
    Layout(what);
    if (!sqlite3_db_readonly(FDb, "main"))
      sqlite3_exec(FDb, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    return true;
  }

  // Reports system errors as SQLITE_CANTOPEN, so OpenKey treats a folder or file that cannot be
  // made as lack of access and returns false. errno is saved first, before building the message
  // can change it.
  [[noreturn]] void SysFail(const std::string& what, const std::string& action) const {
    int error = errno;
    throw HiveError(SQLITE_CANTOPEN, what + ": " + action + ": " + std::strerror(error) +
                                         " (registry file '" + FPath + "')");
  }

  // The layout version of the file: 0 for a new, empty file.
  int Layout(const std::string& what) {
    // A local statement, not a cached one: it is finalized on return and so holds no read lock
    // when Open calls this outside a transaction.
    Stmt version(FDb, "PRAGMA user_version");
    if (!version.Ok()) Fail(what);
    int rc = version.Step();
    if (rc != SQLITE_ROW) Fail(what, rc);
    int v = static_cast<int>(version.Int(0));
    // 0 is also what any SQLite database has that never set user_version, so only a file without
    // tables counts as a new hive.
    if (v == 0) {
      Stmt tables(FDb, "SELECT count(*) FROM sqlite_master");
      if (!tables.Ok()) Fail(what);
      rc = tables.Step();
      if (rc != SQLITE_ROW) Fail(what, rc);
      if (tables.Int(0) != 0)
        throw HiveError(SQLITE_NOTADB,
                        "Registry file '" + FPath + "' is not a registry database: unknown tables");
    } else if (v != kLayoutVersion) {
      throw HiveError(
          SQLITE_NOTADB,
          "Registry file '" + FPath + "' is not a registry database: layout " + std::to_string(v));
    }
    return v;
  }

  bool Ready(const std::string& what) {
    if (!FReady) FReady = Layout(what) == kLayoutVersion;
    return FReady;
  }

  // Runs inside the caller's write transaction, so tables, root row and version number appear
  // together. UNIQUE(parent, fold) forbids siblings that differ only in case. AUTOINCREMENT never
  // gives an id out again, so a registry still holding the id of a deleted key cannot end up on a
  // newer one.
  void MakeLayout(const std::string& what) {
    Exec(
        "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
        " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
        "CREATE TABLE vals(key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
        " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
        " PRIMARY KEY(key, fold));"
        "INSERT INTO keys(id, parent, name, fold) VALUES(1, NULL, '', '');"
        "PRAGMA user_version=1;",
        what);
    FReady = true;
  }

  std::string FPath;
  mode_t FFileMode;
  mode_t FDirMode;
  sqlite3* FDb = nullptr;
  bool FReady = false;
  // True only between Begin and End; the transactions that Read and Write start themselves do not
  // set it. A body they run must therefore not call Read or Write again, as that would try a
  // second BEGIN.
  bool FInTransaction = false;
  bool FFailed = false;
  std::unordered_map<const char*, std::unique_ptr<Stmt>> FStatements;
};

namespace {

// The transactions running on this thread, by root key.
thread_local std::vector<std::pair<HKEY, std::shared_ptr<Hive>>> tActive;

// At most one entry exists for a root, since a second transaction on the same root joins the
// first. Null when none runs.
std::shared_ptr<Hive> ActiveHive(HKEY root) {
  for (const auto& [r, hive] : tActive)
    if (r == root) return hive;
  return nullptr;
}

}  // namespace

namespace {

// Id of the key at names below base, 0 when it does not exist.
int64_t Lookup(Hive& hive, int64_t base, const std::vector<std::string>& names,
               const std::string& what) {
  // Walks down one name at a time: from base 1, the names "Tools" and "Colors" ask for (1, TOOLS),
  // and the id found becomes the parent in the query for COLORS. The first name not found ends the
  // walk with 0.
  Stmt& find = hive.Prepared("SELECT id FROM keys WHERE parent = ? AND fold = ?", what);
  int64_t id = base;
  for (const auto& name : names) {
    // A statement that has been stepped takes no new bindings until it is reset.
    find.Reset();
    find.Bind(1, id);
    find.BindText(2, Fold(name));
    int rc = find.Step();
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) hive.Fail(what, rc);
    id = find.Int(0);
  }
  if (names.empty()) {
    // The base itself: make sure it still exists.
    Stmt& self = hive.Prepared("SELECT 1 FROM keys WHERE id = ?", what);
    self.Bind(1, base);
    int rc = self.Step();
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) hive.Fail(what, rc);
  }
  return id;
}

// Makes the key at names below base (with its parents); its id. 0 when the
// base no longer exists.
int64_t Create(Hive& hive, int64_t base, const std::vector<std::string>& names,
               const std::string& what) {
  // Without this check, a base deleted meanwhile would show up as a foreign key error from the
  // INSERT instead of 0.
  if (Lookup(hive, base, {}, what) == 0) return 0;
  int64_t id = base;
  for (const auto& name : names) {
    int64_t child = Lookup(hive, id, {name}, what);
    if (child == 0) {
      Stmt& add = hive.Prepared("INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)", what);
      add.Bind(1, id);
      add.BindText(2, name);
      add.BindText(3, Fold(name));
      hive.Check(add.Step(), what);
      // id is an INTEGER PRIMARY KEY and thus the rowid, so this is the new key's id as long as no
      // other insert runs on the connection in between.
      child = sqlite3_last_insert_rowid(hive.Db());
    }
    id = child;
  }
  return id;
}

// sql has to take the key as its only parameter and give the name as its first column.
std::vector<std::string> Names(Hive& hive, const char* sql, int64_t key, const std::string& what) {
  std::vector<std::string> out;
  Stmt& list = hive.Prepared(sql, what);
  list.Bind(1, key);
  int rc;
  while ((rc = list.Step()) == SQLITE_ROW) out.push_back(list.Bytes(0));
  // The loop also ends on an error, which would otherwise pass for a complete, shorter list.
  hive.Check(rc, what);
  return out;
}

std::string Quoted(const std::string& name) {
  return "'" + name + "'";
}

}  // namespace
}  // namespace velkor::registry

using velkor::registry::Hive;
using velkor::registry::HiveError;
using velkor::registry::Stmt;

std::string TRegistry::HiveFileName(HKEY Root) {
  switch (Root) {
    case HKEY_CURRENT_USER:
      return velkor::paths::Join(velkor::paths::UserHiveDir(), "user.db");
    case HKEY_LOCAL_MACHINE:
      return velkor::paths::Join(velkor::paths::MachineHiveDir(), "machine.db");
    case HKEY_CLASSES_ROOT:
      return velkor::paths::Join(velkor::paths::MachineHiveDir(), "classes.db");
    default:
      throw ERegistryException("Unknown registry root key " + std::to_string(Root));
  }
}

TRegistry::TRegistry() : TRegistry(HKEY_CURRENT_USER) {}

TRegistry::TRegistry(HKEY Root) : FRootKey(HKEY_CURRENT_USER) {
  SetRootKey(Root);
}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY Value) {
  // Comes first because it raises for an unknown root, which leaves the open key and the hive as
  // they were.
  std::string file = HiveFileName(Value);
  CloseKey();
  const bool user = Value == HKEY_CURRENT_USER;
  // A hive taken from a running transaction is kept after that transaction ends and then works
  // like one of the registry's own.
  FHive = velkor::registry::ActiveHive(Value);
  if (!FHive) FHive = std::make_shared<Hive>(file, user ? 0600 : 0644, user ? 0700 : 0755);
  FRootKey = Value;
}

TRegistryTransaction::TRegistryTransaction(HKEY Root) {
  std::string file = TRegistry::HiveFileName(Root);
  // FHive stays empty here, so Commit and the destructor of this object do nothing and the outer
  // transaction decides the outcome.
  if (velkor::registry::ActiveHive(Root)) return;  // joins the running one
  const bool user = Root == HKEY_CURRENT_USER;
  auto hive = std::make_shared<Hive>(file, user ? 0600 : 0644, user ? 0700 : 0755);
  // Raises before the hive is listed, so tActive does not hold one whose transaction never began.
  hive->Begin("Failed to begin a registry transaction");
  FHive = hive;
  velkor::registry::tActive.emplace_back(Root, hive);
}

TRegistryTransaction::~TRegistryTransaction() {
  // Rolls back unless Commit has run, in which case Finish finds FHive empty. An exception must
  // not leave a destructor.
  try {
    Finish(false);
  } catch (...) {
  }
}

void TRegistryTransaction::Commit() {
  Finish(true);
}

void TRegistryTransaction::Finish(bool commit) {
  // The hive leaves tActive and FHive before End, which may raise: a failed Commit then leaves
  // nothing for the destructor to end again, and new registries get hives of their own. As tActive
  // belongs to the thread, a transaction has to end on the thread that began it.
  if (!FHive) return;
  auto& active = velkor::registry::tActive;
  for (auto it = active.begin(); it != active.end(); ++it) {
    if (it->second == FHive) {
      active.erase(it);
      break;
    }
  }
  auto hive = std::move(FHive);
  hive->End(commit, "Failed to save the registry transaction");
}

// With "A\B" open, "C" gives the id and path of A\B and the names {C}, while "\C" gives the root,
// an empty path and the same names. It does not touch the file, so the base may turn out to be
// deleted.
TRegistry::Base TRegistry::Resolve(const std::string& Key) const {
  Base b;
  const bool absolute = !Key.empty() && Key[0] == '\\';
  if (absolute || FCurrentKey == 0) {
    b.Id = velkor::registry::kRootId;
  } else {
    b.Id = FCurrentKey;
    b.Path = FCurrentPath;
  }
  b.Names = velkor::registry::SplitPath(Key);
  return b;
}

namespace {

std::string JoinPath(const std::string& base, const std::vector<std::string>& names) {
  std::string path = base;
  for (const auto& n : names) {
    if (!path.empty()) path += '\\';
    path += n;
  }
  return path;
}

}  // namespace

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  FLastError.clear();
  Base b = Resolve(Key);
  const std::string what = "Failed to open key " + Key;
  int64_t id = 0;
  // Tried first without writing, so a key that exists opens even where the hive cannot be written.
  // When the hive has no file yet, Read does not run the body and id stays 0.
  FHive->Read(what, [&] { id = velkor::registry::Lookup(*FHive, b.Id, b.Names, what); });
  if (id == 0 && CanCreate) {
    try {
      // Create looks each name up again under the write lock, so a key that another process made
      // since the Read is found and not inserted twice.
      FHive->Write(what, [&] { id = velkor::registry::Create(*FHive, b.Id, b.Names, what); });
    } catch (const HiveError& e) {
      // Only lack of access becomes a false result; a lock that timed out or a damaged file still
      // raises. Inside a TRegistryTransaction the failed write has already marked the whole
      // transaction as failed, even though this returns normally.
      if (!velkor::registry::IsAccessError(e.Code)) throw;
      FLastError = e.what();
      return false;
    }
  }
  if (id == 0) return false;
  FCurrentKey = id;
  // The path keeps the caller's spelling of the names, which may differ in case from the stored
  // one.
  FCurrentPath = JoinPath(b.Path, b.Names);
  FReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  Base b = Resolve(Key);
  const std::string what = "Failed to open key " + Key;
  int64_t id = 0;
  FHive->Read(what, [&] { id = velkor::registry::Lookup(*FHive, b.Id, b.Names, what); });
  if (id == 0) return false;
  FCurrentKey = id;
  FCurrentPath = JoinPath(b.Path, b.Names);
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FCurrentKey = 0;
  FCurrentPath.clear();
  FReadOnly = false;
}

bool TRegistry::CreateKey(const std::string& Key) {
  Base b = Resolve(Key);
  const std::string what = "Failed to create key " + Key;
  int64_t id = 0;
  FHive->Write(what, [&] { id = velkor::registry::Create(*FHive, b.Id, b.Names, what); });
  // Create gives 0 only when the base is gone, here the open key that Key counts from.
  if (id == 0) throw ERegistryException(what + ": the parent key has been deleted");
  return true;
}

bool TRegistry::DeleteKey(const std::string& Key) {
  Base b = Resolve(Key);
  // Covers the root and also an empty Key, which would mean the open key itself.
  if (b.Names.empty()) return false;
  const std::string what = "Failed to delete key " + Key;
  bool deleted = false;
  FHive->Write(
      what,
      [&] {
        int64_t id = velkor::registry::Lookup(*FHive, b.Id, b.Names, what);
        if (id == 0) return;
        // sub starts with the key's own id and keeps adding the children of rows it already holds,
        // so the whole subtree is deleted by one statement. The values follow through ON DELETE
        // CASCADE in vals.
        Stmt del(FHive->Db(),
                 "DELETE FROM keys WHERE id IN (WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL "
                 "SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) SELECT id FROM sub)");
        if (!del.Ok()) FHive->Fail(what);
        del.Bind(1, id);
        FHive->Check(del.Step(), what);
        deleted = true;
      },
      false);
  return deleted;
}

// An empty Key asks about the open key, or about the root when none is open; the root does not
// exist either until the hive has its layout.
bool TRegistry::KeyExists(const std::string& Key) {
  Base b = Resolve(Key);
  const std::string what = "Failed to look for key " + Key;
  int64_t id = 0;
  FHive->Read(what, [&] { id = velkor::registry::Lookup(*FHive, b.Id, b.Names, what); });
  return id != 0;
}

bool TRegistry::HasSubKeys() {
  std::vector<std::string> names;
  GetKeyNames(names);
  return !names.empty();
}

// Type and Data are left untouched when this returns false, which includes the case that no key is
// open.
bool TRegistry::Find(const std::string& Name, uint32_t& Type, std::string& Data) {
  if (FCurrentKey == 0) return false;
  const std::string what = "Failed to get data for " + velkor::registry::Quoted(Name);
  bool found = false;
  FHive->Read(what, [&] {
    Stmt& get = FHive->Prepared("SELECT type, data FROM vals WHERE key = ? AND fold = ?", what);
    get.Bind(1, FCurrentKey);
    get.BindText(2, velkor::registry::Fold(Name));
    int rc = get.Step();
    if (rc == SQLITE_ROW) {
      Type = static_cast<uint32_t>(get.Int(0));
      Data = get.Bytes(1);
      found = true;
    } else {
      FHive->Check(rc, what);
    }
  });
  return found;
}

bool TRegistry::ValueExists(const std::string& Name) {
  uint32_t type = 0;
  std::string data;
  return Find(Name, type, data);
}

bool TRegistry::DeleteValue(const std::string& Name) {
  // Unlike Write, this gives false and does not raise when no key is open or the key is read-only.
  if (FCurrentKey == 0 || FReadOnly) return false;
  const std::string what = "Failed to delete value " + velkor::registry::Quoted(Name);
  bool deleted = false;
  FHive->Write(
      what,
      [&] {
        Stmt& del = FHive->Prepared("DELETE FROM vals WHERE key = ? AND fold = ?", what);
        del.Bind(1, FCurrentKey);
        del.BindText(2, velkor::registry::Fold(Name));
        FHive->Check(del.Step(), what);
        // Either 0 or 1, since key and fold together are the primary key of vals.
        deleted = sqlite3_changes(FHive->Db()) > 0;
      },
      false);
  return deleted;
}

namespace {

TRegDataType DataType(uint32_t type) {
  switch (type) {
    case REG_SZ:
      return rdString;
    case REG_EXPAND_SZ:
      return rdExpandString;
    case REG_DWORD:
      return rdInteger;
    case REG_BINARY:
      return rdBinary;
    default:
      return rdUnknown;
  }
}

[[noreturn]] void InvalidType(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

}  // namespace

TRegDataType TRegistry::GetDataType(const std::string& Name) {
  TRegDataInfo info;
  // rdUnknown stands both for a missing value and for a stored type without a counterpart, such as
  // REG_NONE; GetDataInfo tells the two apart.
  return GetDataInfo(Name, info) ? info.RegData : rdUnknown;
}

bool TRegistry::GetDataInfo(const std::string& Name, TRegDataInfo& Value) {
  uint32_t type = 0;
  std::string data;
  if (!Find(Name, type, data)) {
    Value = TRegDataInfo{};
    return false;
  }
  Value.RegData = DataType(type);
  Value.DataSize = static_cast<int>(data.size());
  return true;
}

int TRegistry::GetDataSize(const std::string& Name) {
  TRegDataInfo info;
  return GetDataInfo(Name, info) ? info.DataSize : -1;
}

std::string TRegistry::ReadString(const std::string& Name) {
  uint32_t type = 0;
  std::string data;
  if (!Find(Name, type, data)) return std::string();
  if (type != REG_SZ && type != REG_EXPAND_SZ) InvalidType(Name);
  return data;
}

int32_t TRegistry::ReadInteger(const std::string& Name) {
  uint32_t type = 0;
  std::string data;
  if (!Find(Name, type, data)) throw ERegistryException("Failed to get data for '" + Name + "'");
  if (type != REG_DWORD || data.size() != 4) InvalidType(Name);
  uint32_t v = 0;
  // Reads the lowest byte first in the file, whatever the machine's byte order: 2C 01 00 00 gives
  // 0x12C, or 300. The cast to unsigned char keeps bytes from 0x80 up from spreading their sign
  // over the higher bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
  return static_cast<int32_t>(v);
}

bool TRegistry::ReadBool(const std::string& Name) {
  return ReadInteger(Name) != 0;
}

std::string TRegistry::ReadBinaryData(const std::string& Name) {
  uint32_t type = 0;
  std::string data;
  if (!Find(Name, type, data)) return std::string();
  if (type != REG_BINARY && type != REG_NONE) InvalidType(Name);
  return data;
}

int TRegistry::ReadBinaryData(const std::string& Name, void* Buffer, int BufSize) {
  std::string data = ReadBinaryData(Name);
  // Compared as signed numbers, so a negative BufSize is refused even for an empty value and not
  // taken for a huge one.
  if (static_cast<int64_t>(data.size()) > BufSize)
    throw ERegistryException("Value '" + Name + "' does not fit the buffer of " +
                             std::to_string(BufSize) + " bytes");
  // Buffer may be null when there is nothing to copy.
  if (!data.empty()) std::memcpy(Buffer, data.data(), data.size());
  return static_cast<int>(data.size());
}

void TRegistry::Write(const std::string& Name, uint32_t Type, const std::string& Data) {
  const std::string what = "Failed to set data for '" + Name + "'";
  if (FCurrentKey == 0) throw ERegistryException(what + ": no key is open");
  if (FReadOnly) throw ERegistryException(what + ": the key is open for reading only");
  bool gone = false;
  FHive->Write(what, [&] {
    // On a conflict the stored name is not updated: writing "COLOR" over "Color" replaces type and
    // data and keeps "Color".
    Stmt& put = FHive->Prepared(
        "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
        " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
        what);
    put.Bind(1, FCurrentKey);
    // The texts outlive the bindings, cleared on the way out: SQLite need
    // not copy them.
    const std::string fold = velkor::registry::Fold(Name);
    // Declared after fold, so it is destroyed first and clears the bindings while the strings
    // still exist, also when Check raises.
    struct TUnbind {
      Stmt& S;
      ~TUnbind() { S.Reset(); }
    } unbind{put};
    put.BindText(2, Name, SQLITE_STATIC);
    put.BindText(3, fold, SQLITE_STATIC);
    put.Bind(4, Type);
    put.BindBlob(5, Data, SQLITE_STATIC);
    int rc = put.Step();
    // The open key's row is gone, so the reference from vals to keys fails.
    if (rc == SQLITE_CONSTRAINT_FOREIGNKEY) {
      gone = true;
      return;
    }
    FHive->Check(rc, what);
  });
  if (gone) throw ERegistryException(what + ": the key has been deleted");
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  Write(Name, REG_SZ, Value);
}

void TRegistry::WriteExpandString(const std::string& Name, const std::string& Value) {
  Write(Name, REG_EXPAND_SZ, Value);
}

void TRegistry::WriteInteger(const std::string& Name, int32_t Value) {
  auto v = static_cast<uint32_t>(Value);
  std::string data(4, '\0');
  // The mirror of ReadInteger, lowest byte first: 300 is stored as 2C 01 00 00 and -1 as four FF
  // bytes.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  Write(Name, REG_DWORD, data);
}

void TRegistry::WriteBool(const std::string& Name, bool Value) {
  WriteInteger(Name, Value ? 1 : 0);
}

void TRegistry::WriteBinaryData(const std::string& Name, const void* Buffer, int BufSize) {
  // A size of zero or less stores an empty value and does not read Buffer, which may then be null.
  if (BufSize < 0) BufSize = 0;
  Write(Name, REG_BINARY,
        BufSize ? std::string(static_cast<const char*>(Buffer), static_cast<std::size_t>(BufSize))
                : std::string());
}

void TRegistry::WriteBinaryData(const std::string& Name, const std::string& Data) {
  Write(Name, REG_BINARY, Data);
}

void TRegistry::GetKeyNames(std::vector<std::string>& Strings) {
  Strings.clear();
  if (FCurrentKey == 0) return;
  const std::string what = "Failed to list the subkeys of " + FCurrentPath;
  // Strings is assigned only after the whole list has been read, so a failure leaves it empty and
  // not half filled.
  FHive->Read(what, [&] {
    Strings = velkor::registry::Names(
        *FHive, "SELECT name FROM keys WHERE parent = ? ORDER BY fold, name", FCurrentKey, what);
  });
}

void TRegistry::GetValueNames(std::vector<std::string>& Strings) {
  Strings.clear();
  if (FCurrentKey == 0) return;
  const std::string what = "Failed to list the values of " + FCurrentPath;
  FHive->Read(what, [&] {
    Strings = velkor::registry::Names(
        *FHive, "SELECT name FROM vals WHERE key = ? ORDER BY fold, name", FCurrentKey, what);
  });
}
