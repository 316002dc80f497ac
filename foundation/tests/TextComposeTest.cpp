// Canonical composition against Python's unicodedata as the oracle (its
// results are kept in TextComposeSamples.inc), and what it changes in the
// code-page conversions: letters typed as base and mark find their byte,
// format characters print nothing, bytes carried as text stay as they were.

#include "foundation/TextCompose.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/BinUtils.h"
#include "foundation/TextEncoding.h"

namespace {

struct TComposeSample {
  const char* Text;
  const char* Composed;
};

#include "foundation/tests/TextComposeSamples.inc"

std::string Escaped(const std::string& S) {
  return StrToHex(S);
}

TEST(TextCompose, SamplesComposeAsTheOracleSays) {
  for (const auto& s : kComposeSamples) {
    EXPECT_EQ(Escaped(ComposeText(s.Text)), Escaped(s.Composed)) << Escaped(s.Text);
    // Composed text stays as it is.
    EXPECT_EQ(Escaped(ComposeText(s.Composed)), Escaped(s.Composed)) << Escaped(s.Text);
  }
  EXPECT_EQ(ComposeText(""), "");
  // Bytes that are no UTF-8 come out as U+FFFD, one a byte.
  EXPECT_EQ(ComposeText("a\xFF\xC3"), "a\uFFFD\uFFFD");
}

TEST(TextCompose, FormatCharacters) {
  for (char32_t cp : {0xADu, 0x200Bu, 0x200Du, 0x200Eu, 0x202Eu, 0x2066u, 0xFEFFu, 0xE0001u})
    EXPECT_TRUE(IsFormatChar(cp)) << std::hex << static_cast<uint32_t>(cp);
  for (char32_t cp : {0x20u, 0xA0u, 0x301u, 0x2028u, 0xFFFDu, 0x10FFFFu})
    EXPECT_FALSE(IsFormatChar(cp)) << std::hex << static_cast<uint32_t>(cp);
}

TEST(TextCompose, CodePagesFindTheComposedLetter) {
  const struct {
    const char* Name;
    std::string Text;
    int CodePage;
    const char* Bytes;
  } cases[] = {
      {"Чай typed decomposed", "Чаи\u0306", 1251, "D7 E0 E9"},
      {"in code page 866", "Чаи\u0306", 866, "97 A0 A9"},
      {"Ё and ё", "Е\u0308ж е\u0308", 1251, "A8 E6 20 B8"},
      {"bidi and zero-width marks", "\u200FЧ\u200Bа\u200Dй\uFEFF", 1251, "D7 E0 E9"},
      {"an isolate around a word", "\u2066Чай\u2069", 866, "97 A0 A9"},
      // The page's own format character is a letter of it.
      {"soft hyphen in 1251", "а\u00ADб\u200B", 1251, "E0 AD E1"},
      {"soft hyphen in 866", "а\u00ADб", 866, "A0 A1"},
      // No letter for these even composed: "?" as before.
      {"a stress mark", "а\u0301", 1251, "E0 3F"},
      {"é", "e\u0301", 1251, "3F"},
      {"й with a stress mark", "и\u0306\u0301", 1251, "E9 3F"},
      {"a sign of no page", "Чай \u20BD", 1251, "D7 E0 E9 20 3F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(StrToHex(UnicodeToAnsi(c.Text, c.CodePage)), c.Bytes);
  }
}

// Bytes carried one a character (TLVData, TagValueBin) are no text to
// compose: alone or beside a character that sends the text the long way.
TEST(TextCompose, BytesCarriedAsTextSurviveTheWay) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  for (int page : {1251, 866}) {
    SCOPED_TRACE(page);
    const std::string text = AnsiToUnicode(bytes, page);
    EXPECT_EQ(UnicodeToAnsi(text, page), bytes);
    EXPECT_EQ(UnicodeToAnsi(text + "\u0306\u200B", page), bytes + "?");
  }
}

}  // namespace
