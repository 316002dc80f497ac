#pragma once
// IP address texts: which form a host text has, IPv4 or IPv6.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

class EIPv4Error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};
class EIPv6Error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

using TIPv4 = std::array<uint8_t, 4>;
using TIPv6 = std::array<uint16_t, 8>;

TIPv4 StrToIPv4(const std::string& Text);
TIPv6 StrToIPv6(const std::string& Text);
// 2 for an IPv6 text, 1 for IPv4, 0 for anything else (a host name).
int GetIPAddressFormat(const std::string& Text);
