#pragma once
// Canonical composition (NFC) of UTF-8 text, and the format characters
// (bidi marks, zero-width characters, U+FEFF) that no device prints. The code
// page conversions compose a text before they look for its letters, so that a
// letter typed as a base and a combining mark finds its byte.

#include <string>

// The text in NFC; bytes that are no UTF-8 become U+FFFD.
std::string ComposeText(const std::string& Text);
// True for a character of category Cf.
bool IsFormatChar(char32_t Cp);
