#pragma once
// Helpers of the foundation tests: byte strings written as numbers, whole
// files read and written as bytes.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <map>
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

// A compiled message catalogue (what msgfmt writes) of the pairs
// {Russian text, translation}.
inline std::string MoFile(const std::map<std::string, std::string>& Pairs) {
  std::string out;
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto n = static_cast<uint32_t>(Pairs.size());
  const uint32_t originals = 28, translations = originals + 8 * n;
  uint32_t at = translations + 8 * n;
  word(0x950412de);
  word(0);
  word(n);
  word(originals);
  word(translations);
  word(0);
  word(0);
  std::string strings;
  auto table = [&](bool Translated) {
    for (const auto& [id, text] : Pairs) {
      const std::string& s = Translated ? text : id;
      word(static_cast<uint32_t>(s.size()));
      word(at + static_cast<uint32_t>(strings.size()));
      strings += s;
      strings += '\0';
    }
  };
  table(false);
  table(true);
  return out + strings;
}

}  // namespace foundationtest
