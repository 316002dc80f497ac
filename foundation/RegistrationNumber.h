#pragma once
// The cash register's registration number: its first part followed by a
// check of six decimal digits, the CRC-16 of the first part, the owner's INN
// and the factory serial number. The test bench's calculator and the
// registration wizard build it alike.

#include <string>
#include <string_view>

// Number followed by the CRC-16/CCITT-FALSE of Number, INN and Serial joined,
// in decimal with leading zeros to six digits. The fields come filled to
// their widths (10, 12 and 20 characters) as bytes of the ANSI code page.
std::string RegistrationNumberOf(std::string_view Number, std::string_view INN,
                                 std::string_view Serial);
