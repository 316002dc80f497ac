/*
 * Keeps one integer, the storage type, in a small XML file and in a cache for the process.
 * GetStorageType fills the cache from the file on first use, while SetStorageType sets the cache
 * first and then writes the file. The class's own Load and Save throw on failure; LoadStorageType
 * and SaveStorageType wrap them, log the error and carry on.
 */
#include "link/XmlDriverParams.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <sstream>
#include <stdexcept>

#include "foundation/DriverTypes.h"
#include "foundation/FilePlace.h"
#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"

namespace {

// -1: not read yet.
std::atomic<int32_t> StorageTypeCache{-1};

// stat follows symbolic links, so a link to a regular file passes; a name that cannot be examined
// counts as no file.
bool IsRegularFile(const std::string& Name) {
  struct stat st;
  return ::stat(Name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Decimal integer text; anything else gives Default.
int32_t StrToIntDef(const std::string& Text, int32_t Default) {
  int32_t value = 0;
  const char* first = Text.data();
  const char* last = first + Text.size();
  // from_chars takes a minus but no plus, so a leading plus is skipped here. "+5" gives 5, while
  // "5 " stops before the end and "3000000000" does not fit 32 bits, so both give Default.
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last && first != last ? value : Default;
}

}  // namespace

std::string TXmlDriverParams::ReadFileName() {
  return GetSettingsReadFileName(kDriverParamsFileName);
}

std::string TXmlDriverParams::GetFileName() const {
  const std::string name = ReadFileName();
  return name.empty() ? GetSettingsBrenvikPath() + kDriverParamsFileName : name;
}

void TXmlDriverParams::Load() {
  // Done before anything can throw, so a failed Load leaves 1 and not the value held earlier.
  SetDefaults();
  // Not GetFileName: the settings folder's file may be one not taken.
  const std::string fileName = ReadFileName();
  if (fileName.empty() || !IsRegularFile(fileName))
    throw std::runtime_error(GetSettingsBrenvikPath() + kDriverParamsFileName + " not found");
  // A few lines; a FIFO put in its place is refused unread.
  constexpr uint64_t kMaxParamsFileSize = 1 << 20;
  const std::string data = ReadFileData(fileName, kMaxParamsFileSize);
  pugi::xml_document doc;
  // The encoding is passed explicitly, so the windows-1251 that Save puts in the declaration does
  // not decide how the bytes are read.
  const pugi::xml_parse_result parsed = doc.load_buffer(
      data.data(), data.size(), pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8);
  if (!parsed) {
    throw std::runtime_error(fileName + ": " + parsed.description() + " at offset " +
                             std::to_string(parsed.offset));
  }
  const pugi::xml_node root = doc.child("Root");
  if (!root) throw std::runtime_error("Node Root not found");
  LoadFromXML(root);
}

void TXmlDriverParams::Save() {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "windows-1251";
  pugi::xml_node root = doc.append_child("Root");
  SaveToXML(root);
  // Only ASCII is written, so the bytes are those of the declared encoding.
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  WriteFileData(GetSettingsBrenvikPath() + kDriverParamsFileName, out.str(), kSettingsFileMode);
}

void TXmlDriverParams::LoadFromXML(const pugi::xml_node& Root) {
  const pugi::xml_node node = Root.child("StorageType");
  if (!node) throw std::runtime_error("Node StorageType not found");
  // A missing element raises, but an element whose text is not an integer quietly gives 1.
  FStorageType = StrToIntDef(node.text().get(), 1);
}

void TXmlDriverParams::SaveToXML(pugi::xml_node& Root) const {
  Root.append_child("StorageType").text().set(std::to_string(FStorageType).c_str());
}

int32_t GetStorageType() {
  int32_t value = StorageTypeCache.load();
  if (value == -1) {
    value = LoadStorageType();
    StorageTypeCache.store(value);
  }
  return value;
}

void SetStorageType(int32_t Value) {
  StorageTypeCache.store(Value);
  SaveStorageType(Value);
}

HKEY GetStorageRoot() {
  // Before the first read the cache holds -1, which is passed on as it is and, not being 0,
  // selects the user's hive.
  return GetRegRootKey(StorageTypeCache.load());
}

int32_t LoadStorageType() {
  try {
    TXmlDriverParams params;
    params.Load();
    return params.StorageType();
  } catch (const std::exception& e) {
    Logger()->Error(GetRes("Ошибка чтения параметров из файла: "), e);
    return 1;
  }
}

void SaveDefaultStorageTypeIfMissing() {
  // Never loaded, so it still holds the default of 1 that is written below.
  TXmlDriverParams params;
  const std::string taken = TXmlDriverParams::ReadFileName();
  // Only the file is written; the process's cached value is not touched.
  if (taken.empty() || !IsRegularFile(taken)) SaveStorageType(params.StorageType());
}

void SaveStorageType(int32_t Value) {
  try {
    // Starts from a fresh object and does not read the old file, so anything else that file held
    // is lost when it is replaced.
    TXmlDriverParams params;
    params.SetStorageType(Value);
    params.Save();
  } catch (const std::exception& e) {
    Logger()->Error(GetRes("Ошибка записи параметров в файл: "), e);
  }
}
