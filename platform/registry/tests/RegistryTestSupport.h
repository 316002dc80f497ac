#pragma once
// Helpers of the registry tests.

#include <sys/stat.h>

#include <string>

namespace registrytest {

inline bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace registrytest
