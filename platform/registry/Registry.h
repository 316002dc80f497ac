#pragma once
// The system registry: keys holding named, typed values, in three hives.
//
// Each hive is one SQLite file: HKEY_CURRENT_USER in UserHiveDir()/user.db
// (mode 0600), HKEY_LOCAL_MACHINE in MachineHiveDir()/machine.db and
// HKEY_CLASSES_ROOT in MachineHiveDir()/classes.db (mode 0644). Key and value
// names are compared without regard to letter case and keep the case they
// were made with; names are listed in case-insensitive ordinal order. Every
// write is one transaction, so a process that dies in the middle leaves the
// old or the new state, never half. Reading never creates a hive file.
//
// A key path is a list of names separated by '\'. A path that starts with '\'
// counts from the root of the hive; any other path counts from the open key,
// or from the root when no key is open.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

// Stored value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  int DataSize = 0;  // Bytes: UTF-8 length of a string, 4 for an integer.
};

class ERegistryException : public std::runtime_error {
 public:
  explicit ERegistryException(const std::string& message) : std::runtime_error(message) {}
};

namespace velkor::registry {
class Hive;
}

class TRegistry {
 public:
  // Root HKEY_CURRENT_USER, no key open.
  TRegistry();
  explicit TRegistry(HKEY Root);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRootKey; }
  // Closes the open key and switches hives. Raises for an unknown root.
  void SetRootKey(HKEY Value);
  // Path of the open key below the root, without a leading '\'; empty for
  // the root itself or when no key is open.
  const std::string& CurrentPath() const { return FCurrentPath; }
  // Whether a key is open (the root counts).
  bool HasCurrentKey() const { return FCurrentKey != 0; }
  // Whether the open key was opened for reading only.
  bool ReadOnly() const { return FReadOnly; }

  // Opens Key, creating it (and its parents) when missing and CanCreate is
  // set. False when it does not exist or cannot be made; the open key stays
  // as it was then.
  bool OpenKey(const std::string& Key, bool CanCreate);
  // Why the last OpenKey could not make its key (the hive's folder or file
  // that may not be made or written); empty when none failed so.
  const std::string& LastError() const { return FLastError; }
  // Opens an existing key for reading only: never creates anything; writes
  // through this key raise.
  bool OpenKeyReadOnly(const std::string& Key);
  void CloseKey();
  // Creates Key and its parents without opening it; raises when it cannot.
  bool CreateKey(const std::string& Key);
  // Deletes Key with its subkeys and values (one transaction). False when it
  // does not exist (or is the root).
  bool DeleteKey(const std::string& Key);
  bool KeyExists(const std::string& Key);
  bool HasSubKeys();

  bool ValueExists(const std::string& Name);
  bool DeleteValue(const std::string& Name);
  TRegDataType GetDataType(const std::string& Name);
  // False when the value does not exist.
  bool GetDataInfo(const std::string& Name, TRegDataInfo& Value);
  // -1 when the value does not exist.
  int GetDataSize(const std::string& Name);

  // The reads raise ERegistryException for a value of another type.
  // ReadString of a missing value gives ""; ReadInteger and ReadBool raise.
  std::string ReadString(const std::string& Name);
  int32_t ReadInteger(const std::string& Name);
  bool ReadBool(const std::string& Name);
  // Copies the value into Buffer and returns its size; 0 when it is missing;
  // raises when it does not fit.
  int ReadBinaryData(const std::string& Name, void* Buffer, int BufSize);
  // The whole binary value; "" when it is missing.
  std::string ReadBinaryData(const std::string& Name);

  // The writes raise ERegistryException when no key is open, the key was
  // opened read-only or deleted meanwhile, or the hive cannot be written.
  void WriteString(const std::string& Name, const std::string& Value);
  void WriteExpandString(const std::string& Name, const std::string& Value);
  void WriteInteger(const std::string& Name, int32_t Value);
  void WriteBool(const std::string& Name, bool Value);
  void WriteBinaryData(const std::string& Name, const void* Buffer, int BufSize);
  void WriteBinaryData(const std::string& Name, const std::string& Data);

  // Names of the open key's subkeys and values (emptied first).
  void GetKeyNames(std::vector<std::string>& Strings);
  void GetValueNames(std::vector<std::string>& Strings);

  // The hive file of a root key; raises for an unknown root.
  static std::string HiveFileName(HKEY Root);

 private:
  struct Base {
    int64_t Id;
    std::string Path;                // Of the base below the root.
    std::vector<std::string> Names;  // Components of the key below the base.
  };
  Base Resolve(const std::string& Key) const;
  void Write(const std::string& Name, uint32_t Type, const std::string& Data);
  bool Find(const std::string& Name, uint32_t& Type, std::string& Data);

  HKEY FRootKey;
  int64_t FCurrentKey = 0;
  bool FReadOnly = false;
  std::string FCurrentPath;
  std::string FLastError;
  std::shared_ptr<velkor::registry::Hive> FHive;
};

// Several writes to one hive as one transaction: every TRegistry of that root
// made on this thread while it runs works on its connection (a registry made
// before it would wait on its lock), and their writes land together at
// Commit, or not at all when it ends uncommitted or any write inside failed
// (Commit then raises). A transaction begun while one of the same root runs
// on this thread joins it.
class TRegistryTransaction {
 public:
  explicit TRegistryTransaction(HKEY Root);
  ~TRegistryTransaction();
  TRegistryTransaction(const TRegistryTransaction&) = delete;
  TRegistryTransaction& operator=(const TRegistryTransaction&) = delete;
  void Commit();

 private:
  void Finish(bool commit);
  std::shared_ptr<velkor::registry::Hive> FHive;  // empty when joined or ended
};
