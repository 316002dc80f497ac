/*
 * Converts text between UTF-8 and byte code pages, with separate mappings for Armenian, Kazakh and
 * Turkmen letters. CP1251 and CP866 go through a table object that pairs the decoding array with a
 * reverse lookup derived from it. Encoding tries the text as it stands, and only when a character
 * finds no byte does it drop format characters, compose and try again. The Armenian and Kazakh
 * encoders choose device bytes and return them as ANSI text; the Turkmen one maps straight to such
 * characters. File decoding goes by the byte order mark and falls back to the ANSI page.
 */
#include "foundation/TextEncoding.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstdint>
#include <unordered_map>

#include "foundation/TextCompose.h"
#include "platform/text/Utf8.h"

namespace {

// Bytes 80h-FFh of each code page; 00h-7Fh are ASCII. Byte 98h, which CP1251
// leaves unassigned, reads as U+0098 so that every byte survives a round trip
// (the device code pages below carry arbitrary bytes through CP1251 text).
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
constexpr char16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// One code page in both directions. High is borrowed, not copied, so the array must outlive the
// table, as the constant arrays above do.
struct TCodePageTable {
  const char16_t* High;
  std::unordered_map<char32_t, uint8_t> Reverse;
  // Reverse for U+0400..U+04FF, where the letters of both pages lie, read
  // without hashing; 0 where the page has no byte.
  std::array<uint8_t, 256> Cyrillic{};

  explicit TCodePageTable(const char16_t* high) : High(high) {
    // Both lookups come from High, so an edit to the array needs no second one here. In CP1251
    // byte C0h stands for U+0410, which puts C0h into Cyrillic[0x10].
    for (int i = 0; i < 128; ++i) Reverse.emplace(high[i], static_cast<uint8_t>(0x80 + i));
    for (const auto& [cp, b] : Reverse)
      if (cp >= 0x400 && cp < 0x500) Cyrillic[cp - 0x400] = b;
  }
};

// Resolves the two system aliases to real page numbers before comparing. Both tables are built on
// the first call, whichever page is asked for, and live until the program ends. The result is
// nullptr for a page without a table, and the callers turn that into an empty text.
const TCodePageTable* FindTable(int CodePage) {
  static const TCodePageTable k1251(kCp1251High);
  static const TCodePageTable k866(kCp866High);
  if (CodePage == CP_ACP) CodePage = kSystemAnsiCodePage;
  if (CodePage == CP_OEMCP) CodePage = kSystemOemCodePage;
  if (CodePage == 1251) return &k1251;
  if (CodePage == 866) return &k866;
  return nullptr;
}

std::string DecodeBytes(const std::string& Data, const TCodePageTable& Table) {
  std::string result;
  result.reserve(Data.size() * 2);
  for (char c : Data) {
    const uint8_t b = static_cast<uint8_t>(c);
    // The cast to an unsigned byte above keeps the index in range: C0h reads High[0x40], while a
    // signed char would give a negative index.
    velkor::AppendUtf8(result, b < 0x80 ? b : Table.High[b - 0x80]);
  }
  return result;
}

// The byte of Cp in the page, 0 when it has none (00h itself is ASCII).
uint8_t PageByte(char32_t Cp, const TCodePageTable& Table) {
  if (Cp < 0x80) return static_cast<uint8_t>(Cp);
  if (Cp >= 0x400 && Cp < 0x500) return Table.Cyrillic[Cp - 0x400];
  const auto it = Table.Reverse.find(Cp);
  return it == Table.Reverse.end() ? 0 : it->second;
}

// Characters the page lacks become "?"; false in Complete when there was one.
std::string EncodeChars(const std::string& Text, const TCodePageTable& Table, bool& Complete) {
  // Every character takes at least one byte of the text and gives one.
  std::string result(Text.size(), '\0');
  size_t size = 0;
  Complete = true;
  velkor::ForEachCodePoint(Text, [&](char32_t cp) {
    uint8_t b = PageByte(cp, Table);
    // PageByte answers 0 both for a missing character and for U+0000, so the character itself must
    // be checked to let a real zero byte through.
    if (b == 0 && cp != 0) {
      b = '?';
      Complete = false;
    }
    result[size++] = static_cast<char>(b);
  });
  result.resize(size);
  return result;
}

// Two attempts, the cheap one first. The letter U+0438 followed by the mark U+0306 fails the first
// because the mark has no byte; composed to U+0439 it becomes E9h in CP1251. What still has no
// byte after that stays a question mark.
std::string EncodeText(const std::string& Text, const TCodePageTable& Table) {
  bool complete = true;
  std::string result = EncodeChars(Text, Table, complete);
  if (complete) return result;
  // A letter typed as its base and marks finds its byte once composed; format
  // characters the page lacks (bidi marks, zero-width ones, U+FEFF) print
  // nothing and are dropped. The page's own characters are left as they are
  // by composition, so a text it carries whole never comes here.
  std::string kept;
  kept.reserve(Text.size());
  velkor::ForEachCodePoint(Text, [&](char32_t cp) {
    // The page is asked as well because it may own a format character: the soft hyphen U+00AD is
    // byte ADh in CP1251 and is kept there, but CP866 lacks it and it is dropped.
    if (!IsFormatChar(cp) || PageByte(cp, Table) != 0) velkor::AppendUtf8(kept, cp);
  });
  return EncodeChars(ComposeText(kept), Table, complete);
}

// The device bytes as CP1251 text, so that the final ANSI conversion of a
// command gives exactly these bytes.
std::string BytesAsAnsiText(const std::string& Bytes) {
  return AnsiToUnicode(Bytes, CP_ACP);
}

uint8_t LowByte(char32_t Cp) {
  return static_cast<uint8_t>(Cp & 0xFF);
}

uint8_t ArmenianByte(char32_t Cp) {
  // Characters outside the Armenian block are cut to their low eight bits, so ASCII and Latin-1
  // pass unchanged.
  if (Cp < 0x530 || Cp > 0x58F) return LowByte(Cp);
  // Capital and small letters alternate from B2h, hence the step of two: U+0531 is B2h, U+0561 is
  // B3h, U+0532 is B4h, and the last pair ends at FCh and FDh.
  if (Cp >= 0x531 && Cp <= 0x556) return static_cast<uint8_t>(0xB2 + 2 * (Cp - 0x531));
  if (Cp >= 0x561 && Cp <= 0x586) return static_cast<uint8_t>(0xB3 + 2 * (Cp - 0x561));
  switch (Cp) {
    case 0x559:
    case 0x55B:
    case 0x55F:
    case 0x58A:
      // These marks give a zero byte instead of vanishing, so the output still has one byte per
      // character.
      return 0x00;
    case 0x55A:
      return 0x60;
    case 0x55C:
      return 0xAF;
    case 0x55D:
      return 0xAA;
    case 0x55E:
      return 0xB1;
    case 0x587:
      return 0xA8;
    case 0x589:
      return 0x3A;
    default:
      return 0x3F;
  }
}

char32_t ArmenianChar(uint8_t B) {
  if (B < 0xA0) return B;
  if (B == 0xA5) return 0x535;
  if (B <= 0xAF) return 0x531 + (B - 0xA0);
  if (B == 0xB0) return 0xB0;
  if (B == 0xB1) return 0x55E;
  // Undoes the alternation of ArmenianByte: even bytes are capitals, odd ones small letters. B4h
  // gives 0x531 + 1, which is U+0532.
  return (B % 2 == 0) ? 0x531 + (B - 0xB2) / 2 : 0x561 + (B - 0xB3) / 2;
}

uint8_t KazakhByte(char32_t Cp) {
  // The numero sign lies outside the Cyrillic block and must be caught before the range test,
  // which would cut it to 16h.
  if (Cp == 0x2116) return 0xB9;
  if (Cp < 0x400 || Cp > 0x4EF) return LowByte(Cp);
  // The basic alphabet is one unbroken run, U+0410 at C0h to U+044F at FFh, as in CP1251; the
  // switch handles the letters outside that run.
  if (Cp >= 0x410 && Cp <= 0x44F) return static_cast<uint8_t>(0xC0 + (Cp - 0x410));
  switch (Cp) {
    case 0x401:
      return 0xA8;
    case 0x451:
      return 0xB8;
    case 0x402:
      return 0x80;
    case 0x403:
      return 0x81;
    case 0x453:
      return 0x83;
    case 0x409:
      return 0x8A;
    case 0x40A:
      return 0x8C;
    case 0x459:
      return 0x9A;
    case 0x405:
      return 0x53;
    case 0x406:
      return 0x49;
    case 0x408:
      return 0x50;
    case 0x455:
      return 0x73;
    case 0x456:
      return 0x69;
    case 0x458:
      return 0x6A;
    case 0x492:
      return 0xAA;
    case 0x493:
      return 0xBA;
    case 0x496:
      return 0xA0;
    case 0x49A:
      return 0x8D;
    case 0x49B:
      return 0x9D;
    case 0x4A2:
      return 0xBD;
    case 0x4A3:
      return 0xBE;
    case 0x4AE:
      return 0xAF;
    case 0x4AF:
      return 0xBF;
    case 0x4B0:
      return 0xA1;
    case 0x4B1:
      return 0xA2;
    case 0x4BA:
      return 0x8E;
    case 0x4BB:
      return 0x9E;
    case 0x4D8:
      return 0xA3;
    case 0x4D9:
      return 0xBC;
    case 0x4E8:
      return 0xA5;
    case 0x4E9:
      return 0xB4;
    default:
      // A question mark stands for any other character of the range, so the text keeps its length.
      return 0x3F;
  }
}

char32_t KazakhChar(uint8_t B) {
  if (B < 0x80) return B;
  // The reverse of the unbroken run in KazakhByte. Bytes from 80h to BFh go through the switch,
  // and those it does not list read as a question mark.
  if (B >= 0xC0) return 0x410 + (B - 0xC0);
  switch (B) {
    case 0x80:
      return 0x402;
    case 0x81:
      return 0x403;
    case 0x83:
      return 0x453;
    case 0x8A:
      return 0x409;
    case 0x8C:
      return 0x40A;
    case 0x8D:
      return 0x49A;
    case 0x8E:
      return 0x4BA;
    case 0x9A:
      return 0x459;
    case 0x9C:
      return 0x492;
    case 0x9D:
      return 0x49B;
    case 0x9E:
      return 0x4BB;
    case 0xA0:
      return 0x496;
    case 0xA1:
      return 0x4B0;
    case 0xA2:
      return 0x4B1;
    case 0xA3:
      return 0x4D8;
    case 0xA5:
      return 0x4E8;
    case 0xA8:
      return 0x401;
    case 0xAA:
      return 0x492;
    case 0xAF:
      return 0x4AE;
    case 0xB4:
      return 0x4E9;
    case 0xB8:
      return 0x451;
    case 0xB9:
      return 0x2116;
    case 0xBA:
      return 0x493;
    case 0xBC:
      return 0x4D9;
    case 0xBD:
      return 0x4A2;
    case 0xBE:
      return 0x4A3;
    case 0xBF:
      return 0x4AF;
    default:
      return 0x3F;
  }
}

// The Turkmen letters and their device bytes.
struct TTurkmenLetter {
  char32_t Letter;
  uint8_t Byte;
  char32_t Ansi;  // the character whose CP1251 code is Byte
};
// Ansi must stay the character that kCp1251High gives for Byte, for example 80h and U+0402, so a
// changed Byte needs its Ansi changed too. Both conversions search this list from the start.
constexpr std::array<TTurkmenLetter, 18> kTurkmen = {{
    {0x00C7, 0x80, 0x0402},
    {0x00E7, 0x81, 0x0403},
    {0x011E, 0x84, 0x201E},
    {0x011F, 0x85, 0x2026},
    {0x00C4, 0x86, 0x2020},
    {0x00E4, 0x87, 0x2021},
    {0x017D, 0x8C, 0x040A},
    {0x017E, 0x8D, 0x040C},
    {0x0147, 0x8E, 0x040B},
    {0x0148, 0x8F, 0x040F},
    {0x00D6, 0x9C, 0x045A},
    {0x00F6, 0x9D, 0x045C},
    {0x00DC, 0x9E, 0x045B},
    {0x00FC, 0x9F, 0x045F},
    {0x00DD, 0xA1, 0x040E},
    {0x00FD, 0xA2, 0x045E},
    {0x015E, 0xBD, 0x0405},
    {0x015F, 0xBE, 0x0455},
}};

// Fn maps a code point to a code point and the result is UTF-8 again.
template <typename F>
std::string MapChars(const std::string& Text, F&& Fn) {
  std::string result;
  result.reserve(Text.size());
  velkor::ForEachCodePoint(Text, [&](char32_t cp) { velkor::AppendUtf8(result, Fn(cp)); });
  return result;
}

// Fn maps a code point to one byte. The result is raw bytes, not UTF-8, so the callers pass it
// through BytesAsAnsiText before returning it.
template <typename F>
std::string MapToBytes(const std::string& Text, F&& Fn) {
  std::string bytes;
  bytes.reserve(Text.size());
  velkor::ForEachCodePoint(Text, [&](char32_t cp) { bytes += static_cast<char>(Fn(cp)); });
  return bytes;
}

}  // namespace

std::string AnsiToUnicode(const std::string& Data, int CodePage) {
  // UTF-8 is handed back as it is, without a check of its bytes.
  if (CodePage == CP_UTF8) return Data;
  const TCodePageTable* table = FindTable(CodePage);
  return table ? DecodeBytes(Data, *table) : std::string();
}

std::string UnicodeToAnsi(const std::string& Text, int CodePage) {
  if (CodePage == CP_UTF8) return Text;
  const TCodePageTable* table = FindTable(CodePage);
  return table ? EncodeText(Text, *table) : std::string();
}

// Compares without hyphens, underscores and letter case, so "windows-1251" and "CP_1251" both
// match. Any other name, the empty one included, means UTF-8.
int CodePageOfCodeSet(const std::string& CodeSet) {
  std::string name;
  for (char c : CodeSet) {
    if (c == '-' || c == '_') continue;
    name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (name == "CP1251" || name == "WINDOWS1251" || name == "MSCYRL") return 1251;
  if (name == "CP866" || name == "IBM866") return 866;
  return CP_UTF8;
}

int EnvironmentCodePage() {
  // A locale object of its own: the process's locale (setlocale) stays as
  // the host program has it.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return CP_UTF8;
  const char* codeSet = nl_langinfo_l(CODESET, locale);
  const int result = CodePageOfCodeSet(codeSet ? codeSet : "");
  // The code set name may belong to the locale object, so it is evaluated before the object is
  // freed.
  freelocale(locale);
  return result;
}

// The returned text holds the CP1251 characters of the device bytes, not Armenian letters: U+0531
// becomes B2h and comes back as U+0406.
std::string UnicodeToArmenian(const std::string& Text) {
  return BytesAsAnsiText(MapToBytes(Text, ArmenianByte));
}

std::string ArmenianToUnicode(const std::string& Text) {
  // Each input character stands for the byte in its low eight bits, so U+00B2 gives U+0531.
  return MapChars(Text, [](char32_t cp) { return ArmenianChar(LowByte(cp)); });
}

std::string AsciiToArmenian(const std::string& Text) {
  // Takes the low byte of each character and returns it as ANSI text, so U+00B2 comes out as
  // U+0406.
  return BytesAsAnsiText(MapToBytes(Text, LowByte));
}

std::string ArmenianToAscii(const std::string& Text) {
  return BytesAsAnsiText(MapToBytes(Text, LowByte));
}

std::string UnicodeToKazakh(const std::string& Text) {
  return BytesAsAnsiText(MapToBytes(Text, KazakhByte));
}

std::string KazakhToUnicode(const std::string& Text) {
  return MapChars(Text, [](char32_t cp) { return KazakhChar(LowByte(cp)); });
}

std::string UnicodeToTurkmen(const std::string& Text) {
  return MapChars(Text, [](char32_t cp) {
    // Works on characters directly, with no byte string in between; a character not in the list
    // passes unchanged.
    for (const auto& t : kTurkmen) {
      if (t.Letter == cp) return t.Ansi;
    }
    return cp;
  });
}

std::string TurkmenToUnicode(const std::string& Text) {
  return MapChars(Text, [](char32_t cp) {
    for (const auto& t : kTurkmen) {
      // The input is matched against Byte as a code point, not against Ansi: U+0080 gives U+00C7.
      if (t.Byte == cp) return t.Letter;
    }
    return cp;
  });
}

// Out is filled even when the result is false, which reports an odd byte count or an unpaired
// surrogate. An odd last byte is dropped.
bool Utf16ToUtf8(std::string_view Data, bool BigEndian, std::string& Out) {
  Out.clear();
  bool whole = Data.size() % 2 == 0;
  auto unit = [&](size_t i) {
    const auto a = static_cast<uint8_t>(Data[i]), b = static_cast<uint8_t>(Data[i + 1]);
    return static_cast<char32_t>(BigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (size_t i = 0; i + 1 < Data.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < Data.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half of a pair carries ten bits: D83Dh and DE00h give 10000h + F400h + 200h, which
        // is U+1F600. The extra step of i skips the second half.
        velkor::AppendUtf8(Out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // Reached by a surrogate without its partner. Only this unit is replaced; the next one is
    // decoded on its own.
    if (u >= 0xD800 && u <= 0xDFFF) {
      u = velkor::kReplacementChar;
      whole = false;
    }
    velkor::AppendUtf8(Out, u);
  }
  return whole;
}

namespace {

// Well-formed UTF-8 of any bytes: a byte that starts no character is U+FFFD.
std::string ValidUtf8(std::string_view Data) {
  std::string out;
  size_t pos = 0;
  while (pos < Data.size()) velkor::AppendUtf8(out, velkor::NextCodePoint(Data, pos));
  return out;
}

}  // namespace

// The longer mark is tested first, and the mark itself is cut off before decoding. Data shorter
// than a mark, even empty, simply fails the comparisons and is read as ANSI, as is UTF-16 without
// a mark.
std::string DecodeFile(std::string_view Data) {
  if (Data.substr(0, 3) == "\xEF\xBB\xBF") return ValidUtf8(Data.substr(3));
  if (Data.substr(0, 2) == "\xFF\xFE" || Data.substr(0, 2) == "\xFE\xFF") {
    std::string text;
    // The result is ignored on purpose of the return type: damaged UTF-16 still yields its
    // readable part with replacement characters.
    Utf16ToUtf8(Data.substr(2), Data[0] == '\xFE', text);
    return text;
  }
  return AnsiToUnicode(std::string(Data), CP_ACP);
}
