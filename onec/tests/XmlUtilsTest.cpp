// The attribute readers of the 1C documents, their defaults and exact error
// texts, the 1C date-time and boolean forms, and the one writer as python's
// parser and xmllint read it.

#include "onec/XmlUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FormatSettings.h"
#include "onec/tests/OnecTestSupport.h"

namespace {

// One element with the given attributes, for the readers.
class Node {
 public:
  // Attributes is pasted in as raw XML, so the caller writes the quotes and any escapes. Text that
  // does not parse throws from here and fails the test before a reader is called.
  explicit Node(const std::string& Attributes) {
    LoadXmlText(doc, "<E " + Attributes + "/>");
    node = doc.child("E");
  }
  // The document owns the tree and node is just a handle into it, so the two are kept together and
  // live equally long.
  pugi::xml_document doc;
  pugi::xml_node node;
};

using onectest::ErrorOf;

// An attribute text behind each count of padding letters up to two of the
// reader's widest blocks of bytes, wherever that puts a fault: refused with
// Error, or (Error empty) read as Read.
void ExpectAtEveryBlockOffset(const std::string& Value, const std::string& Error,
                              const std::string& Read) {
  // Pads of 0 to 129 cover two whole runs of 64 bytes and two offsets beyond them.
  for (size_t pad = 0; pad < 130; ++pad) {
    SCOPED_TRACE(pad);
    // The opening takes six bytes, so Value starts at byte 6 + pad of the text.
    const std::string text = "<R A=\"" + std::string(pad, 'a') + Value + "\"/>";
    pugi::xml_document doc;
    // ErrorOf gives an empty string when nothing is thrown, so one comparison serves the accepted
    // and the refused texts.
    EXPECT_EQ(ErrorOf([&] { LoadXmlText(doc, text); }), Error);
    if (Error.empty()) {
      EXPECT_EQ(FindXmlRoot(doc, "R").attribute("A").value(), std::string(pad, 'a') + Read);
    }
  }
}

TEST(XmlUtils, IsTrueFollowsThe1CRule) {
  // These are the false texts: empty, 0, and the word false in any mix of case.
  for (const char* text : {"", "0", "false", "False", "FALSE", "fAlSe"})
    EXPECT_FALSE(IsTrue(text)) << text;
  // Everything else is true, even "no". The word must match whole and untrimmed, so a letter more
  // or a leading blank makes it true.
  for (const char* text : {"1", "true", "no", "2", "abc", "falsee", " false"})
    EXPECT_TRUE(IsTrue(text)) << text;
}

TEST(XmlUtils, ReadersKeepEmptyApartFromAbsent) {
  // Big is 2147483648, one more than a signed 32-bit integer holds.
  Node n(R"(Empty="" Department="" Sum="12,5" Qty="12,5" Good="42" Big="2147483648")");
  // The false argument excuses an absent attribute, not a bad one: an attribute that is present
  // and empty is still a wrong integer.
  EXPECT_EQ(ErrorOf([&] { LoadInteger(n.node, "Department", false); }),
            "Wrong Integer XML Value Department: ");
  // With LoadIntegerDef, unlike LoadInteger, an empty text gives the default, as an absent
  // attribute does.
  EXPECT_EQ(LoadIntegerDef(n.node, "Department", false, 7), 7);
  EXPECT_EQ(LoadIntegerDef(n.node, "Missing", false, 8), 8);
  EXPECT_EQ(LoadIntegerDef(n.node, "Good", true, 8), 42);
  // Required goes before the default: the 8 is not used when the attribute must be there.
  EXPECT_EQ(ErrorOf([&] { LoadIntegerDef(n.node, "Missing", true, 8); }),
            "No XML attribute Missing");
  // An overflowing number is refused and quoted in full, never wrapped or clipped.
  EXPECT_EQ(ErrorOf([&] { LoadInteger(n.node, "Big", false); }),
            "Wrong Integer XML Value Big: 2147483648");
  EXPECT_EQ(LoadInteger(n.node, "Missing", false), 0);
  EXPECT_EQ(ErrorOf([&] { LoadString(n.node, "Missing", true); }), "No XML attribute Missing");
  EXPECT_EQ(LoadString(n.node, "Missing", false), "");
  EXPECT_TRUE(HasAttribute(n.node, "Empty"));
  // Attribute names are matched with regard to case.
  EXPECT_FALSE(HasAttribute(n.node, "empty"));
  EXPECT_EQ(ErrorOf([&] { LoadDouble(n.node, "Qty", true); }), "Wrong Double XML Value Qty: 12,5");
  // Here the readers differ: an empty text is 0 for LoadDouble but an error for LoadInteger.
  EXPECT_EQ(LoadDouble(n.node, "Empty", true), 0);
  EXPECT_EQ(ErrorOf([&] { LoadDecimal(n.node, "Sum", true); }),
            "Wrong Decimal XML Value Sum: 12,5");
  EXPECT_EQ(ErrorOf([&] { LoadDouble(n.node, "Missing", true); }), "No XML attribute Missing");
  EXPECT_EQ(ErrorOf([&] { LoadDecimal(n.node, "Missing", true); }), "No XML attribute Missing");
  EXPECT_EQ(ErrorOf([&] { LoadDateTime(n.node, "Missing", true); }), "No XML attribute Missing");
}

TEST(XmlUtils, NumbersUseAPointWhateverTheFormatRecordSays) {
  // The process-wide separator must be a comma here. With a point the test would pass even if the
  // readers followed the format record, and so would prove nothing.
  ASSERT_EQ(FormatSettings.DecimalSeparator, ',');
  struct {
    const char* Text;
    bool Ok;
    // Currency is a 64-bit integer counting ten-thousandths: 1234.5678 is 12345678. The largest
    // text accepted below is therefore INT64_MAX with its last four digits behind the point.
    Currency Value;
  } cases[] = {
      {"1234.5678", true, 12345678},
      {"-0.5", true, -5000},
      {"+7", true, 70000},
      {"3.", true, 30000},
      {".25", true, 2500},
      {"0.00005", true, 0},  // half to even
      {"0.00015", true, 2},
      {"0.000051", true, 1},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"99999999999999999999999999", false, 0},
      {"", false, 0},
      {".", false, 0},
      {"1.2.3", false, 0},
      {"1e3", false, 0},
      {" 1", false, 0},
  };
  // Digits past the fourth are rounded, ties going to the even neighbour: 0.00005 is half a unit
  // and gives 0, 0.00015 is one and a half and gives 2, while 0.000051 is just over half and gives
  // 1.
  for (const auto& c : cases) {
    Currency v = 0;
    EXPECT_EQ(TryStrToCurrency1C(c.Text, v), c.Ok) << c.Text;
    // After a failure the content of v is left unchecked, so callers should not count on it.
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
  Node n(R"(A="1.5" B="-2e2" F=" 3.25 ")");
  EXPECT_DOUBLE_EQ(LoadDouble(n.node, "A", true), 1.5);
  // LoadDouble is wider than the currency reader: it takes an exponent and blanks around the
  // number, both of which TryStrToCurrency1C refuses.
  EXPECT_DOUBLE_EQ(LoadDouble(n.node, "B", true), -200);
  EXPECT_DOUBLE_EQ(LoadDouble(n.node, "F", true), 3.25);
  // What is no finite number fails the document: read as 0 it would be
  // sold for nothing.
  for (const char* bad : {"nan", "NaN", "inf", "-INF", "12.5abc", "100,50", "1e400", "1e-400"}) {
    const Node b(std::string("V=\"") + bad + "\"");
    // 1e400 is too large for a double and 1e-400 too small; the second must not quietly become 0.
    // The error repeats the text as written.
    EXPECT_EQ(ErrorOf([&] { LoadDouble(b.node, "V", true); }),
              std::string("Wrong Double XML Value V: ") + bad);
  }
}

// Plain numbers take a short road; every form must give what the full
// conversion gives, to the last bit.
TEST(XmlUtils, EveryNumberFormReadsAsTheFullConversion) {
  // The list sits around the limits of a double. Fifteen digits fit exactly, while
  // 9007199254740993 is 2^53 + 1 and has no double of its own, so its rounding must agree. Signs,
  // leading and trailing zeros and a bare point are there because a digit loop handles them
  // separately.
  for (const char* text : {"0",
                           "-0",
                           "2",
                           "55.5",
                           "0.1",
                           "0.3",
                           "-7.25",
                           "00012.5000",
                           "18.5",
                           "1.",
                           "123456789012345",
                           "12345678901234.5",
                           "0.000000000000001",
                           "1234567890123456",
                           "9007199254740993",
                           "3.14159265358979",
                           "99999999999999.9",
                           "0.1234567890123456789",
                           "1e3",
                           "-.5"}) {
    double expected = 0;
    const std::string_view s = text;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), expected);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // is checked as well.
    if (ec != std::errc() || end != s.data() + s.size()) expected = 0;
    const Node n(std::string("V=\"") + text + "\"");
    const double value = LoadDouble(n.node, "V", true);
    // EXPECT_EQ, because EXPECT_DOUBLE_EQ would let the last bits differ.
    EXPECT_EQ(value, expected) << text;
    // -0 equals 0 in a comparison, so the sign is checked by itself.
    EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
  }
  struct {
    const char* Text;
    int32_t Value;
  } integers[] = {{"0", 0},
                  {"007", 7},
                  {"123456789", 123456789},
                  {"-5", -5},
                  {"+5", 5},
                  {"2147483647", 2147483647},
                  {"1234567890", 1234567890},
                  {"-2147483648", -2147483647 - 1}};
  // Nine digits cannot overflow an int32_t, but ten may: 1234567890 fits and 9999999999, in the
  // list below, does not. The smallest value is written as a subtraction because 2147483648 is no
  // int literal.
  for (const auto& c : integers) {
    const Node n(std::string("V=\"") + c.Text + "\"");
    EXPECT_EQ(LoadInteger(n.node, "V", true), c.Value) << c.Text;
  }
  // Unlike LoadDouble, the integer reader takes no blank after the digits, and 1.0 is refused
  // although its value is whole.
  for (const char* bad : {"12a", "1 ", "9999999999", "--1", "++1", "1.0"}) {
    const Node n(std::string("V=\"") + bad + "\"");
    EXPECT_EQ(ErrorOf([&] { LoadInteger(n.node, "V", true); }),
              std::string("Wrong Integer XML Value V: ") + bad);
  }
}

TEST(XmlUtils, DateTimesIn1CForm) {
  // A TDateTime is a double counting days with the time as the fraction, so date and time are
  // simply added.
  const TDateTime expected = EncodeDate(2023, 7, 1) + EncodeTime(10, 20, 30, 0);
  EXPECT_DOUBLE_EQ(DT1CToDateTime("2023-07-01T10:20:30"), expected);
  EXPECT_DOUBLE_EQ(DT1CToDateTime("2023-07-01 10:20:30"), expected);
  // A date alone is midnight of that day.
  EXPECT_DOUBLE_EQ(DT1CToDateTime("2023-07-01"), EncodeDate(2023, 7, 1));
  // Each text breaks one rule: the order of the parts, a capital T, the range of month and hour,
  // the separator, an empty text, two digits for the seconds.
  for (const char* bad : {"01.07.2023", "2023-07-01t10:20:30", "2023-13-01T00:00:00",
                          "2023-07-01T25:00:00", "2023-07-0110:20:30", "", "2023-07-01T10:20:3"})
    EXPECT_THROW(DT1CToDateTime(bad), EConvertError) << bad;
  Node n(R"(D="01.07.2023")");
  // This message quotes the value but not the attribute, unlike those of the number readers.
  EXPECT_EQ(ErrorOf([&] { LoadDateTime(n.node, "D", true); }),
            "Wrong format of DateTime 01.07.2023");
  // Zero is the first day of the TDateTime count, so an unset date is written as 1899-12-30 and
  // not as an empty text.
  EXPECT_EQ(DateTimeToXML(0), "1899-12-30T00:00:00");
  EXPECT_EQ(DateTimeToXML(EncodeDate(2024, 5, 6) + EncodeTime(13, 45, 10, 0)),
            "2024-05-06T13:45:10");
  EXPECT_EQ(DateTimeToXML(DT1CToDateTime("2023-07-01T10:20:30")), "2023-07-01T10:20:30");
  EXPECT_EQ(Bool1C(true), "true");
  EXPECT_EQ(Bool1C(false), "false");
}

TEST(XmlUtils, OptionalsAreEmptiedFirst) {
  Node n(R"(I="5" B="0" S="" C="1.5" BadI="x" BadC="1,5")");
  TOptional<int32_t> i;
  // Seeded with 9 so that a reader which left an old value in place on a missing attribute would
  // be noticed.
  i.SetValue(9);
  ReadOptValueInt(n.node, "Missing", i, false);
  EXPECT_FALSE(i.HasValue);
  // Reading an empty optional throws; DefValue, used below, is the call that accepts emptiness.
  EXPECT_THROW(i.GetValue(), EOptionalEmpty);
  ReadOptValueInt(n.node, "I", i, true);
  EXPECT_EQ(i.GetValue(), 5);
  // i holds 5 from the line before. The failed read must leave it empty, which shows that it is
  // cleared before the text is converted.
  EXPECT_EQ(ErrorOf([&] { ReadOptValueInt(n.node, "BadI", i, false); }),
            "Wrong Integer XML Value BadI: x");
  EXPECT_FALSE(i.HasValue);
  TOptional<bool> b;
  ReadOptValueBool(n.node, "B", b, false);
  // HasValue says the attribute was there, GetValue what it said: B="0" is present and false.
  EXPECT_TRUE(b.HasValue);
  EXPECT_FALSE(b.GetValue());
  TOptional<std::string> s;
  ReadOptValueStr(n.node, "S", s, false);
  // An empty string is a value too, so the optional is filled.
  EXPECT_TRUE(s.HasValue);
  EXPECT_EQ(ErrorOf([&] { ReadOptValueStr(n.node, "Missing", s, true); }),
            "No XML attribute Missing");
  TOptional<Currency> c;
  ReadOptValueCurr(n.node, "C", c, false);
  // 1.5 in ten-thousandths is 15000, and DefValue returns it, not the 3, while a value is present.
  EXPECT_EQ(c.GetValue(), 15000);
  EXPECT_EQ(c.DefValue(3), 15000);
  EXPECT_EQ(ErrorOf([&] { ReadOptValueCurr(n.node, "BadC", c, false); }),
            "Wrong Decimal XML Value BadC: 1,5");
  // The failed read emptied c, so now the default comes back.
  EXPECT_EQ(c.DefValue(3), 3);
}

TEST(XmlUtils, ParsingIsUtf8WithoutDtdOrOutsideFetches) {
  pugi::xml_document doc;
  // A byte-order mark and a declaration that claims another encoding.
  LoadXmlText(doc,
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?><R A=\"Молоко\"/>");
  EXPECT_STREQ(FindXmlRoot(doc, "R").attribute("A").value(), "Молоко");
  // The root is matched with regard to case; a miss gives an empty node that tests as false.
  EXPECT_FALSE(FindXmlRoot(doc, "r"));
  // An external entity is neither declared nor fetched.
  LoadXmlText(doc, "<!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><R A=\"&x;\"/>");
  // Asks only that no content of the file shows up in the value, whatever the unexpanded reference
  // is read as.
  EXPECT_EQ(std::string(FindXmlRoot(doc, "R").attribute("A").value()).find("root:"),
            std::string::npos);
  // A broken document is reported in pugixml's own words, which callers get unchanged.
  EXPECT_EQ(ErrorOf([&] { LoadXmlText(doc, "<R A=\"1\">"); }), "Start-end tags mismatch");
  EXPECT_EQ(ErrorOf([&] { LoadXmlText(doc, "<R A=1/>"); }), "Error parsing element attribute");
}

// Text as UTF-16 bytes after their mark, in either byte order.
std::string Utf16Bytes(std::u16string_view Text, bool BigEndian) {
  // Big-endian text opens with FE FF, little-endian with FF FE.
  std::string out = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : Text) {
    // U+0425 splits into 04 and 25 and goes out as 25 04 in little-endian order. Units are copied
    // one by one with no pairing, which lets the cases below build a lone surrogate on purpose.
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += BigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// The rows fix an order of decisions. A byte-order mark settles the encoding. Without one, bytes
// that are valid UTF-8 are taken as UTF-8 whatever the declaration claims. Only when they are not
// does the declared name count: windows-1251 is decoded, another encoding is refused by name, and
// UTF-8 or no declaration gives the invalid UTF-8 error.
TEST(XmlUtils, BytesAreReadInTheEncodingTheyDeclareOrRefused) {
  // "Хлеб" and "Сыр" as windows-1251 bytes.
  const std::string bread1251 = "\xD5\xEB\xE5\xE1", cheese1251 = "\xD1\xFB\xF0";
  const struct {
    const char* Name;
    std::string Text;
    const char* Value;  // nullptr: refused with Error
    const char* Error;
  } cases[] = {
      {"windows-1251 declared",
       R"(<?xml version="1.0" encoding="windows-1251"?><R A=")" + bread1251 + R"(" B=")" +
           cheese1251 + R"("/>)",
       "Хлеб", nullptr},
      {"cp1251 in single quotes, any case",
       "<?xml version='1.0' encoding = 'CP1251' ?>\r\n<R A=\"" + bread1251 + "\"/>", "Хлеб",
       nullptr},
      // A host's string is UTF-8 whatever its declaration says.
      {"UTF-8 declared windows-1251",
       R"(<?xml version="1.0" encoding="windows-1251"?><R A="Хлеб"/>)", "Хлеб", nullptr},
      {"UTF-8 declared KOI8-R", R"(<?xml version="1.0" encoding="KOI8-R"?><R A="Хлеб"/>)", "Хлеб",
       nullptr},
      {"U+FFFD written out", "<R A=\"\xEF\xBF\xBD\"/>", "\xEF\xBF\xBD", nullptr},
      {"UTF-16 little-endian", Utf16Bytes(u"<?xml version=\"1.0\"?><R A=\"Хлеб 𝄞\"/>", false),
       "Хлеб 𝄞", nullptr},
      {"UTF-16 big-endian", Utf16Bytes(u"<R A=\"Хлеб\"/>", true), "Хлеб", nullptr},
      {"UTF-16 with a lone surrogate", Utf16Bytes(u"<R A=\"\xD800x\"/>", false), nullptr,
       "Invalid UTF-16 in XML text"},
      {"UTF-16 with an odd byte", Utf16Bytes(u"<R/>", false) + "x", nullptr,
       "Invalid UTF-16 in XML text"},
      {"windows-1251 bytes undeclared", "<R A=\"" + bread1251 + "\"/>", nullptr,
       "Invalid UTF-8 in XML text"},
      {"windows-1251 bytes declared UTF-8",
       R"(<?xml version="1.0" encoding="UTF-8"?><R A=")" + bread1251 + R"("/>)", nullptr,
       "Invalid UTF-8 in XML text"},
      // The mark says UTF-8, whatever the declaration.
      {"windows-1251 bytes after a UTF-8 mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?><R A=\"" + bread1251 + "\"/>",
       nullptr, "Invalid UTF-8 in XML text"},
      {"KOI8-R bytes", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><R A=\"\xE8\xCC\xC5\xC2\"/>",
       nullptr, "Unsupported XML encoding KOI8-R"},
      // Only a name a declaration may carry is named back.
      {"a name no declaration carries",
       "<?xml version=\"1.0\" encoding=\"\xE8\xCC\"?><R A=\"\xE8\"/>", nullptr,
       "Invalid UTF-8 in XML text"},
      {"an overlong form", "<R A=\"\xC0\xAF\"/>", nullptr, "Invalid UTF-8 in XML text"},
      {"a surrogate in UTF-8", "<R A=\"\xED\xA0\x80\"/>", nullptr, "Invalid UTF-8 in XML text"},
      {"a cut character at the end", "<R/>\xD0", nullptr, "Invalid UTF-8 in XML text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    pugi::xml_document doc;
    // Value decides which kind of row this is; for a refused one there is no attribute to look at
    // afterwards.
    if (!c.Value) {
      EXPECT_EQ(ErrorOf([&] { LoadXmlText(doc, c.Text); }), c.Error);
      continue;
    }
    EXPECT_EQ(ErrorOf([&] { LoadXmlText(doc, c.Text); }), "");
    EXPECT_STREQ(FindXmlRoot(doc, "R").attribute("A").value(), c.Value);
  }
  // The second attribute is checked too, because decoding moves it: the four windows-1251 bytes of
  // the first value become eight in UTF-8, and what follows must arrive whole.
  pugi::xml_document doc;
  LoadXmlText(doc, R"(<?xml version="1.0" encoding="windows-1251"?><R A=")" + bread1251 +
                       R"(" B=")" + cheese1251 + R"("/>)");
  EXPECT_STREQ(FindXmlRoot(doc, "R").attribute("B").value(), "Сыр");
}

TEST(XmlUtils, Utf8FaultsAreFoundAmongTwoByteLetters) {
  // Two errors are kept apart: bytes that form no UTF-8, and well-formed UTF-8 for a character XML
  // does not allow, such as U+FFFF.
  const std::string utf8 = "Invalid UTF-8 in XML text";
  const std::string character = "Invalid character in XML text";
  // The good rows mix characters of two, three and four bytes and include the first and last
  // two-byte ones, C2 80 and DF BF. The bad rows spoil the bytes in or after a run of Cyrillic, so
  // a quick check for pairs must not wave them through. The row with U+0000 states its length, 13,
  // as twelve bytes of letters and the zero; without it the string would end before the zero.
  const struct {
    const char* Name;
    std::string Value;  // the text of an attribute
    std::string Error;  // empty: read as it is
  } cases[] = {
      {"letters", "Молоко Шуба л", ""},
      {"letters beside longer characters", "Хлеб€𝄞Ё\xC2\x80\xDF\xBF", ""},
      {"a lead before ASCII", "Молоко\xD0x", utf8},
      {"a lead before the closing quote", "Молоко\xD0", utf8},
      {"a lead before a lead", "Молоко\xD0\xD0\xBE", utf8},
      {"a lead before a longer character", "Молоко\xD0€", utf8},
      {"a lone continuation", "Молоко\xBEлоко", utf8},
      {"two continuations", "Мол\xBE\xBEоко", utf8},
      {"an overlong lead", "Молоко\xC1\xBF", utf8},
      {"another overlong lead", "Мо\xC0\x80локо", utf8},
      {"a cut longer character", "Молоко\xE2\x82x", utf8},
      {"a byte no character starts with", "Молоко\xF8\x80\x80\x80\x80", utf8},
      {"U+0000 after letters", std::string("Молоко\0", 13), character},
      {"U+FFFF after letters", "Молоко\xEF\xBF\xBF", character},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Value is passed again as Read: an accepted text must come back unchanged, and for a refused
    // one Read is not looked at.
    ExpectAtEveryBlockOffset(c.Value, c.Error, c.Value);
  }
}

TEST(XmlUtils, DeclaredEncodingNamesAreReadInAnyCase) {
  // "Хлеб" as windows-1251 bytes.
  const std::string bread1251 = "\xD5\xEB\xE5\xE1";
  // The bytes D5 EB are no UTF-8, as a lead byte must be followed by a continuation, so the
  // declared name has to be consulted in every row.
  const struct {
    const char* Encoding;
    const char* Error;  // nullptr: read as windows-1251
  } cases[] = {
      {"windows-1251", nullptr},
      {"Windows-1251", nullptr},
      {"WINDOWS-1251", nullptr},
      {"cp1251", nullptr},
      {"Cp1251", nullptr},
      // The bytes are no UTF-8, whatever the case of the name.
      {"utf-8", "Invalid UTF-8 in XML text"},
      {"Utf-8", "Invalid UTF-8 in XML text"},
      {"Koi8-R", "Unsupported XML encoding Koi8-R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Encoding);
    const std::string text = std::string(R"(<?xml version="1.0" encoding=")") + c.Encoding +
                             R"("?><R A=")" + bread1251 + R"("/>)";
    pugi::xml_document doc;
    // Case is ignored in the comparison only; the message for Koi8-R repeats the name as the
    // document spells it.
    EXPECT_EQ(ErrorOf([&] { LoadXmlText(doc, text); }), c.Error ? c.Error : "");
    if (!c.Error) {
      EXPECT_STREQ(FindXmlRoot(doc, "R").attribute("A").value(), "Хлеб");
    }
  }
}

// A reference and a raw character follow different rules here. A raw tab or line break in an
// attribute becomes a space, while a reference to it keeps the character. A raw control such as 1D
// passes, yet a reference to 1F is refused. U+0000, U+FFFE and U+FFFF are refused in both forms,
// each with its own error.
TEST(XmlUtils, ReferencesNameCharactersXmlCarriesAndNoneIsLostRaw) {
  const std::string reference = "Invalid character reference in XML text";
  const std::string character = "Invalid character in XML text";
  // The decimal rows hit the same limits as the hexadecimal ones: 56320 is DC00, the first low
  // surrogate, and 65535 is FFFF. The row with the group separator joins two strings because a
  // hexadecimal escape would otherwise swallow the digits 91 after it.
  const struct {
    const char* Name;
    std::string Value;  // the text of an attribute
    std::string Error;  // empty: read, references expanded, as Read
    std::string Read;
  } cases[] = {
      {"the first and last of each range", "&#x9;&#xA;&#xD;&#x20;&#xD7FF;&#xE000;&#xFFFD;", "",
       "\t\n\r \xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD"},
      {"the planes beyond", "&#x10000;&#x10FFFF;", "", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"decimal and leading zeros", "&#1052;&#x00041;&#0065;", "", "МAA"},
      {"the escapes", "&lt;&amp;&quot;", "", "<&\""},
      {"tab, line feed, carriage return and DEL raw", "a\tb\nc\rd\x7F", "", "a b c d\x7F"},
      // A marking code's group separator comes so.
      {"another control raw", std::string("01\x1D") + "91", "", std::string("01\x1D") + "91"},
      {"U+0000", "Мо&#x0;локо", reference, ""},
      {"U+0000 in decimal", "Мо&#0;локо", reference, ""},
      {"a control", "&#x1F;", reference, ""},
      {"a high surrogate", "Мо&#xD800;локо", reference, ""},
      {"a low surrogate", "&#56320;", reference, ""},
      {"U+FFFE", "&#xFFFE;", reference, ""},
      {"U+FFFF", "&#65535;", reference, ""},
      {"past U+10FFFF", "&#x110000;", reference, ""},
      // The parser's own reading would wrap this round to "A".
      {"past 32 bits", "&#x100000041;", reference, ""},
      {"a capital X", "&#X41;", reference, ""},
      {"no digits", "&#;", reference, ""},
      {"no hex digits", "&#x;", reference, ""},
      {"no semicolon", "&#65 x", reference, ""},
      {"at the end of the text", "&#", reference, ""},
      {"U+0000 raw", std::string("Мо\0локо", 13), character, ""},
      {"U+FFFE raw", "\xEF\xBF\xBE", character, ""},
      {"U+FFFF raw", "a\xEF\xBF\xBF", character, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every offset matters for references too: the ampersand, the number and the semicolon may
    // fall into different blocks.
    ExpectAtEveryBlockOffset(c.Value, c.Error, c.Read);
  }
  // Put behind a section holding a bad reference, this good one must still be read.
  const std::string valid = R"(<R A="&#x41;"/>)";
  // The attribute rows above are plain UTF-8; these check the same rules in element text and on
  // the decoding paths for windows-1251 and UTF-16. In the first windows-1251 row the byte CC
  // before an ampersand is no UTF-8, which forces that path.
  const struct {
    const char* Name;
    std::string Text;
    std::string Error;  // empty: read
  } documents[] = {
      {"in element text", "<R>Мо&#x0;локо</R>", reference},
      {"windows-1251 bytes", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><R A=\"\xCC&#0;\"/>",
       reference},
      {"windows-1251 bytes with U+0000",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?><R A=\"\xCC" + std::string(1, '\0') +
           "\"/>",
       character},
      {"UTF-16", Utf16Bytes(u"<R A=\"&#xD800;\"/>", false), reference},
      {"UTF-16 with U+FFFF", Utf16Bytes(u"<R A=\"\xFFFF\"/>", true), character},
      // Where "&#" is no reference at all.
      {"a comment", "<R><!-- &#x0; --></R>", ""},
      {"a CDATA section", "<R><![CDATA[&#0; &#xD800;]]>" + valid + "</R>", ""},
      {"a processing instruction", "<?pi &#0;?><!--&#1;-->" + valid, ""},
      {"after the sections", "<!--&#0;--><R A=\"&#0;\"/>", reference},
      {"a comment left open", "<R><!-- &#0;</R>", "Error parsing comment"},
  };
  for (const auto& d : documents) {
    SCOPED_TRACE(d.Name);
    pugi::xml_document doc;
    // For the comment left open the parser's error is expected, not one about the reference inside
    // it.
    EXPECT_EQ(ErrorOf([&] { LoadXmlText(doc, d.Text); }), d.Error);
  }
}

// Around the single element there may be a declaration, comments, processing instructions and
// white space. A second element is refused even with the same name, and so is text, whether plain,
// in CDATA or as a reference. A document with no element at all is an error and not an empty
// result.
TEST(XmlUtils, ADocumentIsOneElementAndNothingBesideIt) {
  const struct {
    const char* Text;
    const char* Error;  // nullptr: read, with root R
  } cases[] = {
      {"<?xml version=\"1.0\"?>\r\n<!-- made by hand -->\r\n<R/>\r\n<?done?>\r\n  ", nullptr},
      {"<R/><S/>", "More than one document element"},
      {"<R/><R/>", "More than one document element"},
      {"<R/><!-- x --><S/>", "More than one document element"},
      {"<R/>x", "Text outside the document element"},
      {"x<R/>", "Text outside the document element"},
      {"<?xml version=\"1.0\"?>x<R/>", "Text outside the document element"},
      {"<R/><![CDATA[x]]>", "Text outside the document element"},
      {"<R/>&#x41;", "Text outside the document element"},
      {"", "No document element found"},
      {" \r\n", "No document element found"},
      {"<?xml version=\"1.0\"?><!-- nothing -->", "No document element found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    pugi::xml_document doc;
    EXPECT_EQ(ErrorOf([&] { LoadXmlText(doc, c.Text); }), c.Error ? c.Error : "");
    if (!c.Error) {
      // Accepted rows all have the root R, so finding it shows that what surrounds the element was
      // passed over.
      EXPECT_TRUE(FindXmlRoot(doc, "R"));
    }
  }
}

TEST(XmlUtils, ListedNamesMatchOnlyWhole) {
  // Lengths about the word boundaries of the comparison.
  static constexpr TXmlNames kNames{"Name",
                                    "Numerat",
                                    "Quantity",
                                    "CountryOfO",
                                    "MarkingCodeRaw1",
                                    "PriceWithDiscoun",
                                    "AmountWithDiscou1",
                                    "AcquirerOperatorAddress",
                                    "AcquirerOperatorAddressesFull1"};
  // Gives the index of the listed name that Attribute matched, or -1, after running the search on
  // a parsed element and on one built by hand.
  const auto lookup = [&](const std::string& Attribute) {
    const auto find = [&](const pugi::xml_node& Element) {
      // The array starts uninitialised, so FindXmlAttributes has to write every slot, with nullptr
      // for a name the element lacks; otherwise the loop below would read garbage.
      const char* values[kNames.size()];
      FindXmlAttributes(Element, kNames, values);
      for (size_t i = 0; i < kNames.size(); ++i)
        if (values[i]) return static_cast<int>(i);
      return -1;
    };
    // The name last in the text, so that a word read runs into the padding.
    pugi::xml_document doc;
    // The scope keeps what LoadXmlText returned and lasts until the lambda ends, so it is open
    // during both searches.
    const TXmlTextScope scope(LoadXmlText(doc, "<E " + Attribute + "=\"v\"/>"));
    const int inText = find(doc.child("E"));
    // A name the document holds in its own memory is compared byte by byte.
    pugi::xml_document built;
    // append_attribute copies the name into the document's own memory, outside the text that was
    // loaded above.
    built.append_child("E").append_attribute(Attribute.c_str()) = "v";
    // Both ways of comparing have to agree for each name tried, matching or not.
    EXPECT_EQ(find(built.child("E")), inText) << Attribute;
    return inText;
  };
  // The listed lengths are 4, 7, 8, 10, 15, 16, 17, 23 and 30, which puts names just below, at and
  // just above 8 and 16 bytes.
  for (size_t i = 0; i < kNames.size(); ++i) {
    const std::string listed = kNames.Text[i];
    SCOPED_TRACE(listed);
    EXPECT_EQ(lookup(listed), static_cast<int>(i));
    // Four near misses for each name: one character short, one too many, the last changed, the
    // first changed. For Name these are Nam, Namex, Nam_ and _ame. An error in length or at either
    // end of the comparison shows in one of them.
    EXPECT_EQ(lookup(listed.substr(0, listed.size() - 1)), -1);
    EXPECT_EQ(lookup(listed + "x"), -1);
    EXPECT_EQ(lookup(listed.substr(0, listed.size() - 1) + "_"), -1);
    EXPECT_EQ(lookup("_" + listed.substr(1)), -1);
  }
  // The walk goes on after a name out of the list's order, and the first of
  // two equal names counts.
  pugi::xml_document doc;
  const TXmlTextScope scope(
      LoadXmlText(doc, R"(<E Quantity="1" Other="x" Name="2" Quantity="3" Numerat="4"/>)"));
  // Slots follow the order of kNames, not of the document: Name is slot 0, Numerat 1 and Quantity
  // 2. Quantity therefore gives 1 from its first appearance, and the later 3 is ignored.
  const char* values[kNames.size()];
  EXPECT_TRUE(FindXmlAttributes(doc.child("E"), kNames, values));
  EXPECT_STREQ(values[0], "2");
  EXPECT_STREQ(values[1], "4");
  EXPECT_STREQ(values[2], "1");
  // CountryOfO is not in the element, so its slot must be null.
  EXPECT_EQ(values[3], nullptr);
}

TEST(XmlUtils, WrittenValuesComeBackThroughAnotherParser) {
  // Holds the characters that need escaping and also a line break and a tab. A parser turns those
  // last two into spaces if they stand raw in an attribute, so the value comes back equal only
  // when the writer puts them as references.
  const std::string value = "a & b < c > d \" e ' f Молоко\r\nnext\ttab";
  pugi::xml_document doc;
  // Prepares the document before the first element is added, so the declaration checked below
  // comes first.
  NewXmlDocument(doc);
  pugi::xml_node root = doc.append_child("Settings");
  pugi::xml_node page = root.append_child("Page");
  page.append_attribute("Caption") = value.c_str();
  pugi::xml_node group = page.append_child("Group");
  group.append_attribute("Caption") = "";
  const std::string text = XmlToText(doc);
  // The declaration is 38 characters and the line break two, hence 40.
  EXPECT_EQ(text.substr(0, 40), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
  EXPECT_EQ(onectest::CheckLayout(text), "");
  const auto tree = nlohmann::json::parse(onectest::PythonTree(text));
  // Attributes come as name and value pairs: this is the first child, its first attribute, and the
  // value of that pair.
  EXPECT_EQ(tree["children"][0]["attrib"][0][1], value);
  // Our own reader agrees.
  pugi::xml_document back;
  LoadXmlText(back, text);
  EXPECT_EQ(back.child("Settings").child("Page").attribute("Caption").value(), value);
}

}  // namespace
