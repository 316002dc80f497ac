/*
 * Parses IPv4 and IPv6 texts into arrays of numbers and tells the two forms apart by trying the
 * parsers in turn. Split cuts the text at a separator, HexGroup and DecOctet check single pieces,
 * and each parser raises its own error type. GetIPAddressFormat catches those errors and answers
 * with a number.
 */
#include "link/NLDIPTypes.h"

#include <cctype>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last piece is added even when empty, so "1:" gives two pieces and an empty text gives one.
  parts.push_back(cur);
  return parts;
}

bool HexGroup(const std::string& s, uint16_t& v) {
  if (s.empty() || s.size() > 4) return false;
  unsigned x = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    x = x * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                           ? c - '0'
                                           : (std::tolower(c) - 'a' + 10));
  }
  // At most four digits were let in, so the value is no more than 0xFFFF and the cast loses
  // nothing.
  v = static_cast<uint16_t>(x);
  return true;
}

bool DecOctet(const std::string& s, unsigned& v) {
  if (s.empty() || s.size() > 3) return false;
  v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // v is already written when this says false: "256" leaves 256 in it.
  return v <= 255;
}

}  // namespace

TIPv4 StrToIPv4(const std::string& Text) {
  size_t dots = 0;
  for (char c : Text) dots += c == '.';
  if (dots < 3) throw EIPv4Error("'" + Text + "' is not a valid IPv4 address");
  auto parts = Split(Text + ".", '.');
  TIPv4 a{};
  for (size_t i = 0; i < 4; ++i) {
    unsigned v = 0;
    a[i] = DecOctet(parts[i], v) ? static_cast<uint8_t>(v) : 0;
  }
  return a;
}

TIPv6 StrToIPv6(const std::string& Text) {
  auto fail = [&]() -> EIPv6Error {
    return EIPv6Error("'" + Text + "' is not a valid IPv6 address");
  };
  TIPv6 a{};
  size_t dc = Text.find("::");
  if (dc != std::string::npos && Text.find('.') != std::string::npos) {
    std::string rest = Text.substr(dc + 2);
    if (rest.size() < 6 || rest[4] != ':') throw fail();
    uint16_t ffff = 0;
    if (!HexGroup(rest.substr(0, 4), ffff) || ffff != 0xFFFF) throw fail();
    auto octets = Split(rest.substr(5), '.');
    if (octets.size() != 4) throw fail();
    unsigned o[4];
    for (int i = 0; i < 4; ++i)
      if (!DecOctet(octets[i], o[i])) throw fail();
    a[5] = 0xFFFF;
    // Two octets make one group: 192 and 168 give 0xC0A8.
    a[6] = static_cast<uint16_t>(o[0] << 8 | o[1]);
    a[7] = static_cast<uint16_t>(o[2] << 8 | o[3]);
    return a;
  }
  if (dc != std::string::npos) {
    std::string head = Text.substr(0, dc);
    std::string tail = Text.substr(dc + 2);
    auto h = head.empty() ? std::vector<std::string>{} : Split(head, ':');
    auto t = tail.empty() ? std::vector<std::string>{} : Split(tail, ':');
    // The "::" stands for at least one zero group, which leaves seven at most.
    if (h.size() + t.size() > 7) throw fail();
    for (size_t i = 0; i < h.size(); ++i)
      if (!HexGroup(h[i], a[i])) throw fail();
    // The tail is set against the end: in "fe80::1:2" it has two groups, which go to a[6] and
    // a[7].
    for (size_t i = 0; i < t.size(); ++i)
      if (!HexGroup(t[i], a[8 - t.size() + i])) throw fail();
    return a;
  }
  auto g = Split(Text, ':');
  if (g.size() != 8) throw fail();
  for (size_t i = 0; i < 8; ++i)
    if (!HexGroup(g[i], a[i])) throw fail();
  return a;
}

int GetIPAddressFormat(const std::string& Text) {
  try {
    StrToIPv6(Text);
    return 2;
  } catch (const EIPv6Error&) {
  }
  try {
    StrToIPv4(Text);
    return 1;
  } catch (const EIPv4Error&) {
  }
  return 0;
}
