#pragma once
// Dotted IPv4 texts as the 32-bit values the device tables take.

#include <cstdint>
#include <string>

namespace IPUtils {

// The first part in the most significant byte. A part that is not a number
// 0..255 (empty, a word, 300) counts 0 and parts after the fourth are
// ignored; fewer than four parts raise EIPv4Error "Invalid IP address value "
// followed by Text.
uint32_t StrToIPv4(const std::string& Text);

}  // namespace IPUtils
