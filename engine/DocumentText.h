#pragma once
// Small helpers of the document members: character counts of UTF-8 text
// (a character is a code point), cuts by characters, and pauses.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace velkor {

inline size_t CharCount(std::string_view Text) {
  size_t n = 0;
  for (unsigned char c : Text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first Count characters of Text (all of it when it is shorter).
inline std::string FirstChars(std::string_view Text, size_t Count) {
  size_t seen = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if ((static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) continue;
    if (seen == Count) return std::string(Text.substr(0, i));
    ++seen;
  }
  return std::string(Text);
}

// Text without its first Count characters.
inline std::string DropChars(std::string_view Text, size_t Count) {
  return std::string(Text.substr(FirstChars(Text, Count).size()));
}

inline void PauseMs(int Ms) {
  if (Ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

// Printing members send again, after a short pause, while the device answers
// that the previous command still prints or that the receipt buffer is full.
inline constexpr int32_t kErrPrinting = 80;
inline constexpr int32_t kErrBufferFull = 75;
inline constexpr int kBusyPauseMs = 50;
inline bool IsBusy(int32_t Code) {
  return Code == kErrPrinting || Code == kErrBufferFull;
}

}  // namespace velkor
