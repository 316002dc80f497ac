#pragma once
// Standard Base64 (RFC 4648 alphabet).

#include <string>
#include <string_view>

// Padding optional; false (Data empty) for anything else.
bool DecodeBase64(std::string_view Text, std::string& Data);
