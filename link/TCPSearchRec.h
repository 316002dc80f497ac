#pragma once
// One device announcement: "KKT; SN 0123456789; IP 192.168.0.10; port 7778".

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TTCPSearchRec {
  std::string SN;
  std::string IP;
  std::string IPV6LL;  // link-local
  std::string IPV6A;   // global
  int32_t port = 0;

  bool IsIPv6() const { return IP.empty(); }
  // Fills the record from an announcement; true when it is usable: a serial
  // number, a port in 1..65535 and at least one address.
  bool Parse(const std::string& Text);
};

// Splits an announcement into its key and value pairs: the first three
// characters dropped, the rest split at ";" (a quoted item runs to its
// closing quote), the first character of each item dropped, then the key
// before the first blank and the value after it.
void ParseSearchString(const std::string& Text,
                       std::vector<std::pair<std::string, std::string>>& Pairs);
