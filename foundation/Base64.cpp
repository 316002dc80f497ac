#include "foundation/Base64.h"

#include <openssl/evp.h>

#include <vector>

bool DecodeBase64(const std::string& Text, std::string& Data) {
  Data.clear();
  std::string s = Text;
  size_t pad = 0;
  while (!s.empty() && s.back() == '=' && pad < 2) {
    s.pop_back();
    ++pad;
  }
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/';
    if (!ok) return false;
  }
  // Padding, when given, completes the last group exactly.
  if (s.size() % 4 == 1) return false;
  if (pad != 0 && (s.size() + pad) % 4 != 0) return false;
  if (s.empty()) return true;
  const size_t missing = (4 - s.size() % 4) % 4;
  s.append(missing, '=');
  std::vector<unsigned char> out(s.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(s.data()),
                                static_cast<int>(s.size()));
  if (n < 0) return false;
  Data.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n) - missing);
  return true;
}
