#include "foundation/Base64.h"

#include <openssl/evp.h>

#include <array>

namespace {

constexpr auto kAlphabet = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                    (c >= '0' && c <= '9') || c == '+' || c == '/';
  return table;
}();

bool IsBase64Char(char c) {
  return kAlphabet[static_cast<unsigned char>(c)];
}

}  // namespace

bool DecodeBase64(std::string_view Text, std::string& Data) {
  Data.clear();
  size_t size = Text.size();
  size_t pad = 0;
  while (size > 0 && Text[size - 1] == '=' && pad < 2) {
    --size;
    ++pad;
  }
  for (size_t i = 0; i < size; ++i)
    if (!IsBase64Char(Text[i])) return false;
  // Padding, when given, completes the last group exactly.
  if (size % 4 == 1) return false;
  if (pad != 0 && (size + pad) % 4 != 0) return false;
  if (size == 0) return true;
  // A padded text is whole groups: one call, the fill decoding to bytes
  // that are dropped.
  if (pad != 0) {
    Data.resize((size + pad) / 4 * 3);
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(Data.data()),
                                  reinterpret_cast<const unsigned char*>(Text.data()),
                                  static_cast<int>(size + pad));
    if (n < 0) return false;
    Data.resize(static_cast<size_t>(n) - pad);
    return true;
  }
  // Whole groups straight from the text; the last, short one from a padded copy.
  const size_t whole = size / 4 * 4;
  const size_t tail = size - whole;
  Data.resize(whole / 4 * 3 + 3);
  auto* out = reinterpret_cast<unsigned char*>(Data.data());
  int n = 0;
  if (whole > 0) {
    n = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(Text.data()),
                        static_cast<int>(whole));
    if (n < 0) return false;
  }
  if (tail > 0) {
    unsigned char group[4] = {'=', '=', '=', '='};
    for (size_t i = 0; i < tail; ++i) group[i] = static_cast<unsigned char>(Text[whole + i]);
    if (EVP_DecodeBlock(out + n, group, 4) < 0) return false;
    n += static_cast<int>(tail) - 1;
  }
  Data.resize(static_cast<size_t>(n));
  return true;
}
