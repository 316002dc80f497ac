// The marking-code classifier: kinds by length, the GS1 parse with its
// positions, stops and errors, each code given in a buffer of its own size
// (the sanitizer build sees a read past it), and the item code taken out of
// short, long and unclassifiable codes.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "testapp/gs1_parser.h"

namespace gs1parsertest {
namespace {

// The separator that ends a value of variable length. It is a string of its own because in a
// literal such as "\x1D91" the hex escape would swallow the digits after it.
const std::string GS = "\x1D";
// With its two-digit AI this fills bytes 0 to 15, which is why the next AI in the cases below
// stands at 16.
const std::string kGTIN = "02000000000015";
// The digits inside would read as AIs if the parser went on past AI 92. These strings must stay
// above kCode85, which is built from them during initialization in order of definition.
const std::string kTail44 = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789+/AbCd==";
// AI 01, AI 21 with a 13-character serial, AI 91, AI 92 and its 44 characters.
const std::string kCode85 =
    "01" + kGTIN + "21" + "5K7qZ3bN9xT2w" + GS + "91EE10" + GS + "92" + kTail44;

// Used only in failure messages. std::to_string prints the one-byte fields as numbers, where a
// stream could show them as characters.
std::string Describe(const TMarkingCodeInfo& I) {
  return "has01 " + std::to_string(I.has01) + " has00 " + std::to_string(I.has00) + " has21 " +
         std::to_string(I.has21) + " has93 " + std::to_string(I.has93) + " has91 " +
         std::to_string(I.has91) + " isShort " + std::to_string(I.isShort) + " has17 " +
         std::to_string(I.has17) + " pos91or93 " + std::to_string(I.pos91or93) + " pos92 " +
         std::to_string(I.pos92) + " pos01 " + std::to_string(I.pos01) + " pos17 " +
         std::to_string(I.pos17) + " pos21 " + std::to_string(I.pos21) + " len21 " +
         std::to_string(I.len21) + " pos8005 " + std::to_string(I.pos8005) + " len8005 " +
         std::to_string(I.len8005) + " kind " + std::to_string(I.kind);
}

// Reports through both the result and Info. The length is passed in 16 bits, so a code must stay
// below 65536 bytes.
int Parse(const std::string& Code, TMarkingCodeInfo& Info) {
  // A buffer of the code's own size; the record filled with garbage first.
  std::vector<uint8_t> bytes(Code.begin(), Code.end());
  // A field the parser forgets to set keeps 0xA5 and fails the comparison with the expected
  // record.
  std::memset(static_cast<void*>(&Info), 0xA5, sizeof Info);
  // An empty vector may return any pointer from data(), so the empty case passes null explicitly.
  return ParseMarkingCode(bytes.empty() ? nullptr : bytes.data(),
                          static_cast<uint16_t>(bytes.size()), Info);
}

// Seven one-byte flags fill offsets 0 to 6, and the two-byte fields follow at once from the odd
// offset 7; normal alignment would move them to 8. The byte comparison in the next test relies on
// there being no padding.
TEST(GS1Parser, RecordIsPackedInItsOrder) {
  EXPECT_EQ(offsetof(TMarkingCodeInfo, has17), 6u);
  EXPECT_EQ(offsetof(TMarkingCodeInfo, pos91or93), 7u);
  EXPECT_EQ(offsetof(TMarkingCodeInfo, pos01), 11u);
  EXPECT_EQ(offsetof(TMarkingCodeInfo, len8005), 21u);
  EXPECT_EQ(offsetof(TMarkingCodeInfo, kind), 23u);
  EXPECT_EQ(kCode85.size(), 85u);
}

// A value ends at a separator or at its maximum length. AI 91 takes four characters, so in
// 91ABCD92xyz the next AI is found at 6, while in 91ABCDE92xyz the parser reads E9 there and
// returns kParseBadAI. A repeated position field keeps the later AI: with 91 at 0 and 93 at 7,
// pos91or93 is 7.
TEST(GS1Parser, KindsPositionsAndResults) {
  const struct {
    const char* Name;
    std::string Code;
    int Result;
    // Fields a case doesn't name are zero and are checked as such. A position of 0 can mean the
    // start of the code or an absent AI; has01 or has21 tells which. Failed parses have
    // expectations here too, since what was found before the error stays in the record.
    TMarkingCodeInfo Info;
  } cases[] = {
      // By length alone, whatever the characters.
      {"EAN-8", "ab-de?gh", kParseOk, {.kind = kMarkingEAN8}},
      {"EAN-13", "ABCDEFGHIJKLM", kParseOk, {.kind = kMarkingEAN13}},
      {"ITF-14", "1234567890123" + GS, kParseOk, {.kind = kMarkingITF14}},
      {"short GS1", std::string(29, 'x'), kParseOk, {.isShort = 1, .kind = kMarkingGS1}},
      {"fur", "AB-123456-CDEFGHIJKL", kParseOk, {.kind = kMarkingFur}},
      {"20 without dashes", "01234567890123456789", kParseNotFurCode, {}},
      {"20 with one dash", "AB-1234567CDEFGHIJKL", kParseNotFurCode, {}},
      {"empty", "", kParseOk, {.kind = kMarkingGS1}},
      // The full code: stops at AI 92, its tail not read as AIs.
      {"85 bytes",
       kCode85,
       kParseOk,
       {.has01 = 1,
        .has21 = 1,
        .has91 = 1,
        .pos91or93 = 32,
        .pos92 = 39,
        .pos01 = 0,
        .pos21 = 16,
        .len21 = 13,
        .kind = kMarkingGS1}},
      {"separator behind a fixed value",
       "01" + kGTIN + GS + "21ABC",
       kParseBadAI,
       {.has01 = 1, .kind = kMarkingGS1}},
      {"AI 21 empty",
       "01" + kGTIN + "21" + GS + "91EE10",
       kParseEmptyValue,
       {.has01 = 1, .has21 = 1, .pos21 = 16, .kind = kMarkingGS1}},
      {"AI 21 empty at the end",
       "01" + kGTIN + "21",
       kParseEmptyValue,
       {.has01 = 1, .has21 = 1, .pos21 = 16, .kind = kMarkingGS1}},
      {"unknown AI 99", "99ABCDEFGH", kParseBadAI, {.kind = kMarkingGS1}},
      {"letter for an AI", "01" + kGTIN + "X1ABC", kParseBadAI, {.has01 = 1, .kind = kMarkingGS1}},
      {"used up inside an AI", "01" + kGTIN + "2", kParseOk, {.has01 = 1, .kind = kMarkingGS1}},
      {"fixed value past the end", "00123456789", kParseOk, {.has00 = 1, .kind = kMarkingGS1}},
      // A value of the maximum length needs no separator.
      {"AI 91 full, then 92",
       "91ABCD92xyz",
       kParseOk,
       {.has91 = 1, .pos92 = 6, .kind = kMarkingGS1}},
      {"AI 91 longer than 4", "91ABCDE92xyz", kParseBadAI, {.has91 = 1, .kind = kMarkingGS1}},
      {"AI 17 variable, then 21",
       "17261231"
       "21ABCDE",
       kParseOk,
       {.has21 = 1, .has17 = 1, .pos17 = 0, .pos21 = 8, .len21 = 5, .kind = kMarkingGS1}},
      {"three- and four-digit AIs",
       "240X" + GS + "7003123" + GS + "8005123456",
       kParseOk,
       {.pos8005 = 15, .len8005 = 6, .kind = kMarkingGS1}},
      {"91 then 93: the later wins",
       "91EE10" + GS + "93ab@#xy",
       kParseOk,
       {.has93 = 1, .has91 = 1, .pos91or93 = 7, .kind = kMarkingGS1}},
  };
  for (const auto& c : cases) {
    TMarkingCodeInfo info;
    EXPECT_EQ(Parse(c.Code, info), c.Result) << c.Name;
    // Compares all bytes at once, so a field missing from Describe would still be checked.
    EXPECT_EQ(std::memcmp(&info, &c.Info, sizeof info), 0)
        << c.Name << "\n  got  " << Describe(info) << "\n  want " << Describe(c.Info);
  }
}

// Short codes give their first 14 characters; longer GS1 codes give characters 3 to 16, whichever
// AI comes first, clipped if the code ends sooner. Other kinds and codes that fail to parse give
// an empty string, even when AI 01 itself was readable, as in the case with the empty serial.
TEST(GS1Parser, ItemCodeOfShortLongAndUnclassifiableCodes) {
  const std::string cyr = "\xD0\x96";  // one two-byte character
  std::string cyr16;
  // Makes 16 characters in 32 bytes, so the expected 14 characters are the first 28 bytes;
  // counting bytes would return only seven letters.
  for (int i = 0; i < 16; ++i) cyr16 += cyr;
  const struct {
    const char* Name;
    // An empty GTIN means that no item code is expected.
    std::string Code, GTIN;
  } cases[] = {
      {"short", "0402000000000015ABCDEFGHIJKLM", "04020000000000"},
      {"long", kCode85, kGTIN},
      {"AI 00",
       "00123456789012345678"
       "21AB",
       "12345678901234"},
      {"without AI 01: characters 3 to 16",
       "21"
       "12345678901234567",
       "12345678901234"},
      {"clipped at the end", "2112345678", "12345678"},
      {"characters, not bytes", "21" + cyr16, cyr16.substr(0, 28)},
      {"a serial in Cyrillic", "01" + kGTIN + "21" + cyr + cyr + cyr, kGTIN},
      {"seven characters", "0102000", ""},
      {"EAN-13", "4600000000017", ""},
      {"fur", "AB-123456-CDEFGHIJKL", ""},
      {"unclassifiable", "hello world!", ""},
      {"empty serial", "01" + kGTIN + "21" + GS + "91EE10", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractGTIN(c.Code), c.GTIN) << c.Name;
}

}  // namespace
}  // namespace gs1parsertest
