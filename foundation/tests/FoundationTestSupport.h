#pragma once
// Helpers of the foundation tests: byte strings written as numbers, whole
// files read and written as bytes.

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace foundationtest {

// Bytes from {0x02, 0xFF, ...}.
inline std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

}  // namespace foundationtest
