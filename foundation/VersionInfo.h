#pragma once
// The version record of a module.

#include <cstdint>
#include <string>

struct TVersionInfo {
  uint16_t MajorVersion = 0;
  uint16_t MinorVersion = 0;
  uint16_t ProductRelease = 0;
  uint16_t ProductBuild = 0;

  // "major.minor.release.build".
  std::string ToString() const;
};

// The version of a module file. The driver's modules carry the project's
// version (there are no version resources here); any other file gives 0.0.0.0.
TVersionInfo FileVersion(const std::string& FileName);
// Full file name of the module that holds this code, and its version.
std::string ModuleName();
TVersionInfo ModuleVersion();

// Width of the code in bits (64) and as text ("64-bit").
int BitVersion();
std::string BitVersionStr();

// The maker's name in Cyrillic letters (a resource text).
std::string VendorName();
// The maker's name in Latin letters, as the test bench shows it (a resource
// text of that program).
std::string VendorNameEn();
