#include "link/TCPSearchRec.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

// The byte length of the UTF-8 character at Pos, never past the text.
size_t CharLen(const std::string& S, size_t Pos) {
  unsigned char c = static_cast<unsigned char>(S[Pos]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return std::min(n, S.size() - Pos);
}

std::string DropChars(const std::string& S, int Count) {
  size_t at = 0;
  for (int i = 0; i < Count && at < S.size(); ++i) at += CharLen(S, at);
  return S.substr(at);
}

// Items split at ";"; blanks do not split; an item that begins with a
// double quote runs to its closing quote ("" inside stands for one quote).
std::vector<std::string> SplitStrict(const std::string& S) {
  std::vector<std::string> items;
  size_t p = 0;
  while (p < S.size()) {
    std::string item;
    if (S[p] == '"') {
      ++p;
      while (p < S.size()) {
        if (S[p] == '"') {
          if (p + 1 < S.size() && S[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += S[p++];
      }
    } else {
      size_t end = S.find(';', p);
      if (end == std::string::npos) end = S.size();
      item = S.substr(p, end - p);
      p = end;
    }
    items.push_back(std::move(item));
    if (p < S.size() && S[p] == ';') {
      ++p;
      if (p == S.size()) items.emplace_back();
    }
  }
  return items;
}

// Decimal digits with an optional sign; 0 for anything else or a value
// beyond 32 bits.
int64_t ToNumber(const std::string& S) {
  size_t i = 0;
  bool negative = false;
  if (i < S.size() && (S[i] == '-' || S[i] == '+')) negative = S[i++] == '-';
  if (i == S.size() || S.size() - i > 10) return 0;
  int64_t v = 0;
  for (; i < S.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(S[i]))) return 0;
    v = v * 10 + (S[i] - '0');
  }
  if (negative) v = -v;
  return v < INT32_MIN || v > INT32_MAX ? 0 : v;
}

}  // namespace

void ParseSearchString(const std::string& Text,
                       std::vector<std::pair<std::string, std::string>>& Pairs) {
  Pairs.clear();
  for (const std::string& raw : SplitStrict(DropChars(Text, 3))) {
    std::string item = DropChars(raw, 1);
    size_t blank = item.find(' ');
    if (blank == std::string::npos)
      Pairs.emplace_back(std::string(), item);
    else
      Pairs.emplace_back(item.substr(0, blank), item.substr(blank + 1));
  }
}

bool TTCPSearchRec::Parse(const std::string& Text) {
  *this = TTCPSearchRec();
  std::vector<std::pair<std::string, std::string>> pairs;
  ParseSearchString(Text, pairs);
  int64_t portValue = 0;
  for (const auto& [key, value] : pairs) {
    if (key == "SN")
      SN = value;
    else if (key == "IP")
      IP = value;
    else if (key == "IPV6LL")
      IPV6LL = value;
    else if (key == "IPV6A")
      IPV6A = value;
    else if (key == "port")
      portValue = ToNumber(value);
  }
  // A port beyond 16 bits would name another port once cut down.
  bool portOk = portValue >= 1 && portValue <= 65535;
  port = static_cast<int32_t>(portValue);
  return !SN.empty() && portOk && (!IP.empty() || !IPV6LL.empty() || !IPV6A.empty());
}
