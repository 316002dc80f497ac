#pragma once
// FN commands as a host sends them and the TLV of their answers, for the
// emulator's FN tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulator/tests/EmulatorTestSupport.h"

namespace velkor::emu {

// FFh, the sub-code, the administrator's password, the fields.
inline std::string Fn(int sub, const std::string& fields = {}) {
  return B({0xFF, sub}) + kPw + fields;
}

inline uint64_t LeAt(const std::string& s, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

using Items = std::vector<std::pair<int, std::string>>;

// Top-level TLV items; a length past the end stops the reading.
inline Items ParseTlv(const std::string& s) {
  Items out;
  size_t at = 0;
  while (at + 4 <= s.size()) {
    auto tag = static_cast<int>(LeAt(s, at, 2));
    auto len = static_cast<size_t>(LeAt(s, at + 2, 2));
    if (at + 4 + len > s.size()) break;
    out.emplace_back(tag, s.substr(at + 4, len));
    at += 4 + len;
  }
  EXPECT_EQ(at, s.size()) << "the body parses whole";
  return out;
}

inline std::vector<int> Tags(const Items& items) {
  std::vector<int> out;
  for (const auto& item : items) out.push_back(item.first);
  return out;
}

}  // namespace velkor::emu
