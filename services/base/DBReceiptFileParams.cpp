/*
 * Moves the journal's settings between the object's fields and the registry key kDBPluginKey,
 * under the root that GetRegRootKey gives. Load and Save use the same value names, so a change in
 * one must be made in the other. Flags are written as 1 or 0, and a number other than 0 reads as
 * true.
 */
#include "services/base/DBReceiptFileParams.h"

#include <exception>

#include "foundation/DriverTypes.h"
#include "foundation/LogFile.h"
#include "link/XmlDriverParams.h"
#include "platform/registry/Registry.h"

std::string TDBReceiptFileParams::DefaultFilePathDB() {
  return GetCommonBrenvikPath() + "Documents/DB/";
}

std::string TDBReceiptFileParams::DefaultFilePathTxt() {
  return GetCommonBrenvikPath() + "Documents/TXT/";
}

std::string TDBReceiptFileParams::OwnFilePathDB() {
  return GetOwnBrenvikPath() + "Documents/DB/";
}

std::string TDBReceiptFileParams::OwnFilePathTxt() {
  return GetOwnBrenvikPath() + "Documents/TXT/";
}

void TDBReceiptFileParams::SetDefaults() {
  EnabledDB = true;
  FilePathDB = DefaultFilePathDB();
  FilePathTxt = DefaultFilePathTxt();
  EnabledTxt = true;
  CustomPrintWidth = 48;
  AutoPrintWidth = true;
}

void TDBReceiptFileParams::Load() {
  // Changes not yet saved are lost here, and a reading that fails does not leave values of an
  // earlier one behind.
  SetDefaults();
  try {
    TRegistry reg(GetRegRootKey(GetStorageType()));
    if (!reg.OpenKeyReadOnly(kDBPluginKey)) return;
    EnabledDB = reg.ReadInteger("EnabledDB") != 0;
    FilePathDB = reg.ReadString("FilePathDB");
    EnabledTxt = reg.ReadInteger("EnabledTxt") != 0;
    FilePathTxt = reg.ReadString("FilePathTxt");
    AutoPrintWidth = reg.ReadInteger("AutoPrintWidth") != 0;
    CustomPrintWidth = reg.ReadInteger("CustomPrintWidth");
  } catch (const std::exception& E) {
    Logger()->Error("Ошибка чтения параметров: ", E);
  }
}

void TDBReceiptFileParams::Save() const {
  try {
    TRegistry reg(GetRegRootKey(GetStorageType()));
    // The true asks for a missing key to be made. The exception thrown on failure is caught below
    // and ends in the log, so the caller is not told.
    if (!reg.OpenKey(kDBPluginKey, true))
      throw ERegistryException(std::string("Failed to create key ") + kDBPluginKey);
    reg.WriteInteger("EnabledDB", EnabledDB ? 1 : 0);
    reg.WriteString("FilePathDB", FilePathDB);
    reg.WriteInteger("EnabledTxt", EnabledTxt ? 1 : 0);
    reg.WriteString("FilePathTxt", FilePathTxt);
    reg.WriteInteger("AutoPrintWidth", AutoPrintWidth ? 1 : 0);
    reg.WriteInteger("CustomPrintWidth", CustomPrintWidth);
  } catch (const std::exception& E) {
    Logger()->Error("Ошибка записи параметров: ", E);
  }
}
