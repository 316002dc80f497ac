/*
 * Turns a dotted address into a 32-bit number, part by part.
 */
#include "link/IPUtils.h"

#include <charconv>

#include "link/NLDIPTypes.h"

namespace IPUtils {

uint32_t StrToIPv4(const std::string& Text) {
  const std::string s = Text + ".";
  uint32_t result = 0;
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = s.find('.', pos);
    if (dot == std::string::npos) throw EIPv4Error("Invalid IP address value " + Text);
    uint32_t part = 0;
    const char* first = s.data() + pos;
    const char* last = s.data() + dot;
    const auto [end, ec] = std::from_chars(first, last, part);
    if (ec != std::errc() || end != last || first == last || part > 255) part = 0;
    result = result << 8 | part;
    pos = dot + 1;
  }
  return result;
}

}  // namespace IPUtils
