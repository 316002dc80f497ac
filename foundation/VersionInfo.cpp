/*
 * Reports the version set by the build, the pointer width and the maker's name. Only the module
 * holding this code gets the build's version; FileVersion compares files by identity, so a link to
 * the module counts too.
 */
#include "foundation/VersionInfo.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"

#ifndef VELKOR_VERSION_MAJOR
#error "the build passes the project's version"
#endif

namespace {

// Same file: the same device and inode, whatever path names it.
bool SameFile(const std::string& a, const std::string& b) {
  // The keyword struct is needed because the function stat hides the type of the same name.
  struct stat sa {
  }, sb{};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string TVersionInfo::ToString() const {
  return fmt::format("{}.{}.{}.{}", MajorVersion, MinorVersion, ProductRelease, ProductBuild);
}

TVersionInfo FileVersion(const std::string& FileName) {
  if (!SameFile(FileName, ModuleName())) return {};
  return {VELKOR_VERSION_MAJOR, VELKOR_VERSION_MINOR, VELKOR_VERSION_RELEASE, VELKOR_VERSION_BUILD};
}

std::string ModuleName() {
  return GetModuleFileName();
}

TVersionInfo ModuleVersion() {
  return FileVersion(ModuleName());
}

int BitVersion() {
  return static_cast<int>(sizeof(void*) * 8);
}

std::string BitVersionStr() {
  return fmt::format("{}-bit", BitVersion());
}

std::string VendorName() {
  return GetRes("Корват");
}

std::string VendorNameEn() {
  return GetRes("Korvath");
}
