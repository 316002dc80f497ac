#pragma once
// Where the driver's settings live: the machine's registry hive (storage type
// 0) or the user's (any other value, 1 by default). The choice is kept in the
// file "Velkor.xml", so it is known before any registry key is opened, and is
// read once per process.
//
// The file is read as GetSettingsReadFileName says (root's from the common
// data folder, then the per-user one; another user's the other way round;
// else from the module's folder, where a package may ship it); it is written
// only to the process's settings folder (GetSettingsBrenvikPath).

#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "platform/registry/Registry.h"

inline constexpr char kDriverParamsFileName[] = "Velkor.xml";

class TXmlDriverParams {
 public:
  TXmlDriverParams() { SetDefaults(); }

  int32_t StorageType() const { return FStorageType; }
  void SetStorageType(int32_t Value) { FStorageType = Value; }

  void SetDefaults() { FStorageType = 1; }
  // The file to read: the first of the folders above that holds one that
  // may be taken (the settings folder's name when none does).
  std::string GetFileName() const;
  // The file that may be read; empty when none is there or may be taken.
  static std::string ReadFileName();
  // Raises when the file is missing, not well-formed or lacks its elements.
  void Load();
  // Replaces the settings folder's file (never half-written).
  void Save();
  void LoadFromXML(const pugi::xml_node& Root);
  void SaveToXML(pugi::xml_node& Root) const;

 private:
  int32_t FStorageType;
};

// The storage type of the process: read from the file on the first call.
int32_t GetStorageType();
// Sets the process's storage type and writes the file; the value holds for
// the process also when the file cannot be written.
void SetStorageType(int32_t Value);
// HKEY_LOCAL_MACHINE when the process's storage type is 0, otherwise (also
// before it has been read) HKEY_CURRENT_USER. Never reads the file.
HKEY GetStorageRoot();
// The file's storage type; any error is logged and gives 1.
int32_t LoadStorageType();
// Writes the file; any error is logged and swallowed.
void SaveStorageType(int32_t Value);
// Writes the file with the default storage type unless one of the folders
// holds one (the driver's registration does, so that a new installation
// finds its file); any error is logged and swallowed.
void SaveDefaultStorageTypeIfMissing();
