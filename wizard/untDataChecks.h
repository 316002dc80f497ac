#pragma once
// The checks the data pages make of what the operator entered before it goes
// into the registration data.

#include <cstdint>
#include <string>

// Without control characters and blanks at either end.
std::string TrimText(const std::string& Text);

// An "@" after the first character and the last character not an "@".
bool ValidEmail(const std::string& Text);

// A TCP port: the text, without blanks at either end, is decimal digits of a
// value from 1 to 65535. False otherwise, Port unchanged.
bool ParsePort(const std::string& Text, int& Port);
// The port, 0 when the text is no port.
int PortOrZero(const std::string& Text);

// The extended reason codes as the edit holds them: a decimal 32-bit unsigned
// number with no bit a reason lacks (22 to 30). EConvertError otherwise.
uint32_t ReasonCodesFromText(const std::string& Text);
// The bits that stand for a reason: 0 to 21 and 31.
inline constexpr uint32_t kReasonCodeBits = 0x803FFFFFu;
