// Text from outside through composition and the code pages: never a crash,
// composition is stable, and each page gives at most one byte a character
// of the composed text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/TextCompose.h"
#include "foundation/TextEncoding.h"
#include "platform/text/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const std::string composed = ComposeText(text);
  if (ComposeText(composed) != composed) std::abort();
  // Characters as the pages read them, composed (a byte that is no UTF-8 is
  // one): a character that composition splits (U+0344, U+0958) is two.
  size_t characters = 0;
  velkor::ForEachCodePoint(composed, [&characters](char32_t) { ++characters; });
  for (int page : {1251, 866})
    if (UnicodeToAnsi(text, page).size() > characters) std::abort();
  return 0;
}
