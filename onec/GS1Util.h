#pragma once
// GS1 DataMatrix codes of marking: the GTIN and serial number split out of a
// code with group separators, or of one written with bracketed identifiers.

#include <cstdint>
#include <string>
#include <string_view>

namespace GS1Util {

// The fixed number of characters after a two-character application
// identifier; 0 for one without a fixed length.
int32_t GetAILength(std::string_view AI);
// Empty code: both empty, no error. Raises std::runtime_error
// "Can't parse GS code: " + code when 01 or 21 is not found, or an
// identifier before 21 has no fixed length.
void DecodeGS1_full(const std::string& Code, std::string& GTIN, std::string& Serial);

}  // namespace GS1Util
