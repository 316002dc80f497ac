#pragma once
// The registration number's check: its last six digits are the CRC-16 of its
// first ten, the user's INN and the device's serial number, so a number
// entered for another device or another INN is seen before it is written.

#include <string>
#include <string_view>

// Number filled to 10, then the check over Number, INN and Serial filled to
// 10, 12 and 20 characters. Filling puts "0" characters in front; a longer
// text stays as it is, never cut.
std::string BuildRNM(std::string_view Number, std::string_view INN, std::string_view Serial);
// True when RNM is BuildRNM of its first ten characters, INN and Serial, to
// the byte. No text is trimmed: callers trim.
bool CheckRNM(std::string_view RNM, std::string_view INN, std::string_view Serial);
