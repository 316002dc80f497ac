#pragma once
// Standard Base64 (RFC 4648 alphabet) through OpenSSL's decoder.

#include <string>

// Padding optional; false (Data empty) for anything else.
bool DecodeBase64(const std::string& Text, std::string& Data);
