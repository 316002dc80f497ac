/*
 * Holds the CP1251 and CP866 conversions to iconv byte by byte, and checks the device pages,
 * locale names and file decoding against written-out expectations. In the device page tests,
 * written text passes through DeviceBytes, which shows the bytes that come out after the final
 * CP1251 step. The reading side instead takes text in which U+0000 to U+00FF each stand for one
 * byte, so device bytes are lifted through ISO-8859-1 before they are read back.
 */
#include "foundation/TextEncoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "foundation/BinUtils.h"
#include "foundation/StringUtils.h"

namespace {

// glibc's converter as the oracle; nullopt when it rejects the input.
std::optional<std::string> Iconv(const std::string& in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // iconv takes a pointer to non-const input and moves it along, hence the copy.
  std::string input = in;
  // The single-byte pages converted here need at most 3 bytes of UTF-8 for a byte, so 4 a byte
  // plus 16 leaves room. A buffer too small would look like rejected input.
  std::string out(16 + in.size() * 4, '\0');
  char* ip = input.data();
  size_t il = input.size();
  char* op = out.data();
  size_t ol = out.size();
  const size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return std::nullopt;
  // iconv lowers ol by what it wrote. One CP1251 byte of a Russian letter gets a 20-byte buffer,
  // leaves 18 free and keeps 2.
  out.resize(out.size() - ol);
  return out;
}

// Built by count, so byte 0 gives a string of one byte and not an empty one.
std::string Byte(int b) {
  return std::string(1, static_cast<char>(b));
}

TEST(TextEncoding, CodePageTablesAgreeWithIconv) {
  struct Page {
    int codePage;
    const char* name;
  };
  for (const Page page : {Page{1251, "CP1251"}, Page{866, "CP866"}}) {
    for (int b = 0; b < 256; ++b) {
      const auto oracle = Iconv(Byte(b), page.name, "UTF-8");
      const std::string ours = AnsiToUnicode(Byte(b), page.codePage);
      if (page.codePage == 1251 && b == 0x98) {
        // Unassigned in CP1251: kept as U+0098 so device bytes survive.
        EXPECT_FALSE(oracle.has_value());
        EXPECT_EQ(ours, "\xC2\x98");
      } else {
        ASSERT_TRUE(oracle.has_value()) << page.name << " " << b;
        EXPECT_EQ(ours, *oracle) << page.name << " byte " << b;
      }
      // The way back is checked for 0x98 too, although iconv has no character for it.
      EXPECT_EQ(UnicodeToAnsi(ours, page.codePage), Byte(b)) << page.name << " byte " << b;
    }
  }
  // The system code pages are CP1251 and CP866.
  EXPECT_EQ(AnsiToUnicode("\xC0\xFF", CP_ACP), "Ая");
  EXPECT_EQ(UnicodeToAnsi("Ая", CP_OEMCP), "\x80\xEF");
  EXPECT_EQ(UnicodeToAnsi("Ая", CP_UTF8), "Ая");
}

TEST(TextEncoding, CodePagesOfLocaleCodeSets) {
  struct Case {
    const char* codeSet;
    int codePage;
  };
  // Case and the kind of separator make no difference, and a code set that is neither of the two
  // pages falls back to UTF-8, the empty name included.
  const Case cases[] = {
      {"UTF-8", CP_UTF8}, {"utf8", CP_UTF8}, {"ANSI_X3.4-1968", CP_UTF8}, {"ASCII", CP_UTF8},
      {"CP1251", 1251},   {"cp1251", 1251},  {"WINDOWS-1251", 1251},      {"windows_1251", 1251},
      {"IBM866", 866},    {"CP866", 866},    {"KOI8-R", CP_UTF8},         {"ISO-8859-5", CP_UTF8},
      {"", CP_UTF8},
  };
  for (const Case& c : cases) EXPECT_EQ(CodePageOfCodeSet(c.codeSet), c.codePage) << c.codeSet;
}

TEST(TextEncoding, MissingCharactersBecomeQuestionMarks) {
  struct Case {
    std::string text;
    int codePage;
    std::string bytes;
  };
  const Case cases[] = {
      {"€", 866, "?"},
      {"€", 1251, "\x88"},
      {"中文", 1251, "??"},
      {"a😀b", 1251, "a?b"},
      {"ẞ", 866, "?"},
      {"\xFF"
       "a",
       1251, "?a"},  // bad UTF-8
      {"", 1251, ""},
      {"№", 866, "\xFC"},
      {"x", 4242, ""},  // unknown page
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnicodeToAnsi(c.text, c.codePage), c.bytes) << c.text << " " << c.codePage;
  }
  EXPECT_EQ(AnsiToUnicode("", 1251), "");
  EXPECT_EQ(AnsiToUnicode("x", 4242), "");
}

TEST(TextEncoding, Cp866AndCp1251ByteTables) {
  // Each byte goes to the byte of the same character in the other page, "?"
  // when that page lacks it, with the four stated replacements.
  for (int b = 0; b < 256; ++b) {
    const auto ch = Iconv(Byte(b), "CP866", "UTF-8");
    ASSERT_TRUE(ch.has_value());
    // iconv rejects a character that CP1251 lacks, such as the line-drawing one at 0xC4, and the
    // empty result then stands for "?".
    const auto other = Iconv(*ch, "UTF-8", "CP1251");
    EXPECT_EQ(Str866To1251(Byte(b)), other ? *other : "?") << "866 byte " << b;
    EXPECT_EQ(Char866To1251(static_cast<uint8_t>(b)),
              static_cast<uint8_t>(Str866To1251(Byte(b))[0]));
  }
  for (int b = 0; b < 256; ++b) {
    std::string expected;
    switch (b) {
      case 0x82:
      case 0x92:
        expected = ",";
        break;
      case 0xBD:
        expected = "j";
        break;
      case 0xBE:
        expected = "s";
        break;
      default: {
        const auto ch = Iconv(Byte(b), "CP1251", "UTF-8");
        // 0x98 has no character in CP1251, so ch is empty and the expected byte is "?" without a
        // second conversion.
        const auto other = ch ? Iconv(*ch, "UTF-8", "CP866") : std::nullopt;
        expected = other ? *other : "?";
      }
    }
    EXPECT_EQ(Str1251To866(Byte(b)), expected) << "1251 byte " << b;
    // The single-byte form must agree with the string form for every byte.
    EXPECT_EQ(Char1251To866(static_cast<uint8_t>(b)), static_cast<uint8_t>(expected[0]));
  }
  EXPECT_EQ(Str1251To866("\xA8\xB8"), "\xF0\xF1");
  EXPECT_EQ(Str866To1251("\xC4"), "?");
  EXPECT_EQ(Str866To1251(""), "");
}

// The device bytes of text that the engine turns into CP1251 at the end.
std::string DeviceBytes(const std::string& text) {
  // CP_ACP is CP1251, so a device byte comes from the character CP1251 has at that place: B2 from
  // U+0406, for example.
  return UnicodeToAnsi(text, CP_ACP);
}

TEST(TextEncoding, ArmenianDeviceCodePage) {
  struct Case {
    std::string text, bytes;
  };
  // In the first two rows a capital and its small letter are neighbours: ayb is B2 and B3, and the
  // last letter, 37 places on, is B2 + 2 * 37 = FC, then FD. The zero byte for U+0559 is built by
  // count because a "\0" literal would make an empty string.
  const Case write[] = {
      {"\u0531\u0561", "\xB2\xB3"},  // ayb, capital and small
      {"\u0556\u0586", "\xFC\xFD"},  // last letters
      {"\u0587\u0589\u055E", "\xA8\x3A\xB1"},
      {"\u055A\u055C\u055D", "\x60\xAF\xAA"},
      {"\u0530\u0557\u0560\u058F", "????"},
      {"\u0559", std::string(1, '\0')},
      {"A1 ", "A1 "},
      {"\u0410", "\x10"},  // low 8 bits of a non-Armenian letter
  };
  for (const auto& c : write) EXPECT_EQ(DeviceBytes(UnicodeToArmenian(c.text)), c.bytes) << c.text;

  // Reading is not the mirror of writing: A0 and B2 both give U+0531, and AF, written for U+055C,
  // reads as U+0540. That is why the loop below starts from letters and not from bytes.
  const Case read[] = {
      {"\u00B2\u00B3", "\u0531\u0561"}, {"\u00A0\u00A5\u00A6\u00AF", "\u0531\u0535\u0537\u0540"},
      {"\u00B0\u00B1", "\u00B0\u055E"}, {"\u00FE\u00FF", "\u0557\u0587"},
      {"Az\u0080", "Az\u0080"},         {"\u01B2", "\u0531"},  // taken modulo 256
  };
  for (const auto& c : read) EXPECT_EQ(ArmenianToUnicode(c.text), c.bytes) << c.text;

  // Every Armenian letter comes back as itself.
  for (char32_t cp = 0x531; cp <= 0x586; ++cp) {
    // U+0557 to U+0560 lie between the capitals and the small letters and have no device byte that
    // would bring them back.
    if (cp > 0x556 && cp < 0x561) continue;
    std::string letter;
    // Two-byte UTF-8 made by hand, enough up to U+07FF: 0x531 gives C0 | 14 = D4 and 80 | 31 = B1.
    letter += static_cast<char>(0xC0 | (cp >> 6));
    letter += static_cast<char>(0x80 | (cp & 0x3F));
    const std::string bytes = DeviceBytes(UnicodeToArmenian(letter));
    ASSERT_EQ(bytes.size(), 1u);
    // The reading side takes one character per device byte.
    EXPECT_EQ(ArmenianToUnicode(*Iconv(bytes, "ISO-8859-1", "UTF-8")), letter);
  }
  // This pair only changes how a byte is carried: U+00B2 becomes the character that CP1251 writes
  // as B2, and below U+00C0 becomes the letter CP1251 has at C0. The expected literal is split
  // because "\xB2a" would be read as one longer hex escape.
  EXPECT_EQ(DeviceBytes(AsciiToArmenian("\u00B2a")),
            "\xB2"
            "a");
  EXPECT_EQ(ArmenianToAscii("\u00C0"), "А");
}

TEST(TextEncoding, KazakhDeviceCodePage) {
  struct Case {
    std::string text, bytes;
  };
  // U+0400 and U+04EF have no device byte and give "?", while U+04F0, one past the latter, is
  // already outside the table and passes its low byte.
  const Case write[] = {
      {"Аяё", "\xC0\xFF\xB8"},
      {"№", "\xB9"},
      {"\u0492\u0493\u0496\u049A\u049B", "\xAA\xBA\xA0\x8D\x9D"},
      {"\u04A2\u04A3\u04AE\u04AF\u04B0\u04B1", "\xBD\xBE\xAF\xBF\xA1\xA2"},
      {"\u04BA\u04BB\u04D8\u04D9\u04E8\u04E9", "\x8E\x9E\xA3\xBC\xA5\xB4"},
      {"\u0405\u0406\u0408\u0455\u0456\u0458", "SIPsij"},
      {"\u0400\u04EF", "??"},
      {"\u04F0", "\xF0"},  // outside the table: low 8 bits
  };
  for (const auto& c : write) EXPECT_EQ(DeviceBytes(UnicodeToKazakh(c.text)), c.bytes) << c.text;

  // 9C and AA read as the same letter, which is written only as AA; 82 and B0 have no letter and
  // give "?".
  const Case read[] = {
      {"\u00C0\u00FF", "Ая"}, {"\u009C\u00AA", "\u0492\u0492"},
      {"\u00B9\u00B8", "№ё"}, {"\u0082\u00B0", "??"},
      {"abc", "abc"},
  };
  for (const auto& c : read) EXPECT_EQ(KazakhToUnicode(c.text), c.bytes) << c.text;
}

TEST(TextEncoding, TurkmenDeviceCodePage) {
  // Letters and bytes stand in the same order, one byte a letter, so the strings must be changed
  // together.
  const std::string letters = "ÇçĞğÄäŽžŇňÖöÜüÝýŞş";
  const std::string bytes =
      "\x80\x81\x84\x85\x86\x87\x8C\x8D\x8E\x8F\x9C\x9D\x9E\x9F\xA1\xA2\xBD\xBE";
  EXPECT_EQ(DeviceBytes(UnicodeToTurkmen(letters + " Ab")), bytes + " Ab");
  // Text outside the Turkmen letters passes through unchanged, in both directions.
  EXPECT_EQ(UnicodeToTurkmen("Привет"), "Привет");
  EXPECT_EQ(TurkmenToUnicode(*Iconv(bytes, "ISO-8859-1", "UTF-8") + "Ab"), letters + "Ab");
  EXPECT_EQ(TurkmenToUnicode("\u0082Я"), "\u0082Я");
}

}  // namespace

TEST(TextEncoding, DecodeFileByItsByteOrderMark) {
  const std::string text = "Порт: 7779\r\n";
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  // Both byte orders are built from the same units: U+041F goes out as 1F 04 in le and as 04 1F in
  // be.
  for (char16_t c : std::u16string(u"Порт: 7779\r\n")) {
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  // Without a mark D0 9F is not taken as one UTF-8 letter but as two CP1251 ones. The surrogate
  // case states its length of 5 because it holds a zero byte, and its lone D800 and the odd last
  // byte together give a single U+FFFD.
  struct Case {
    std::string Data, Text;
  } cases[] = {
      {std::string(kUtf8Bom) + text, text},
      {le, text},
      {be, text},
      {UnicodeToAnsi(text, CP_ACP), text},
      // no mark: UTF-8 bytes are read as CP1251 like any others
      {"\xD0\x9F", "\xD0\xA0\xD1\x9F"},
      // an invalid UTF-8 byte after the mark, an unpaired surrogate, an odd last byte
      {"\xEF\xBB\xBF"
       "a\xFF",
       "a\xEF\xBF\xBD"},
      {std::string("\xFF\xFE\x00\xD8"
                   "a",
                   5),
       "\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeFile(c.Data), c.Text) << StrToHex(c.Data);
}
