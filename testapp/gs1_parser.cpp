/*
 * Classifies a marking code and cuts the item code out of a GS1 one. ParseMarkingCode decides by
 * length alone where it can, checks two dashes for a 20-byte code, and leaves the other lengths to
 * ParseGS1, which walks the elements and notes their positions. ExtractGTIN works on text: it
 * reduces each character to one byte, has those bytes classified, and maps the position found back
 * to the original text.
 */
#include "testapp/gs1_parser.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// Named: the units are compiled in batches, where unnamed namespaces meet.
namespace gs1parser {
namespace {

constexpr uint8_t kGroupSeparator = 0x1D;
constexpr size_t kGTINLength = 14;
constexpr size_t kShortCodeLength = 29;
constexpr size_t kFurCodeLength = 20;
constexpr size_t kMinCodeLength = 8;

enum class TValue : uint8_t { Fixed, Variable, End };

// The AI is kept as a number, so "01" is 1; AILength, not this table, tells how many digits were
// written.
struct TElement {
  uint16_t AI;
  TValue Value;
  uint8_t Length;  // fixed: the length; variable: the maximum
};

// AI 17 is taken as a variable value of up to 6 characters, as the codes in
// circulation write it.
constexpr TElement kElements[] = {
    {0, TValue::Fixed, 18},      {1, TValue::Fixed, 14},      {2, TValue::Fixed, 14},
    {10, TValue::Variable, 20},  {11, TValue::Fixed, 6},      {13, TValue::Fixed, 6},
    {15, TValue::Fixed, 6},      {17, TValue::Variable, 6},   {21, TValue::Variable, 20},
    {240, TValue::Variable, 30}, {250, TValue::Variable, 30}, {253, TValue::Variable, 30},
    {30, TValue::Variable, 8},   {37, TValue::Variable, 8},   {402, TValue::Fixed, 17},
    {410, TValue::Fixed, 13},    {411, TValue::Fixed, 13},    {412, TValue::Fixed, 13},
    {413, TValue::Fixed, 13},    {414, TValue::Fixed, 13},    {7003, TValue::Variable, 10},
    {8005, TValue::Variable, 6}, {91, TValue::Variable, 4},   {92, TValue::End, 0},
    {93, TValue::End, 0},        {94, TValue::Fixed, 1},
};

// Null for an AI not in the table; the parse must stop there, since the length of its value is
// unknown.
const TElement* FindElement(unsigned AI) {
  for (const TElement& e : kElements)
    if (e.AI == AI) return &e;
  return nullptr;
}

// How many digits an AI has, by its first two.
unsigned AILength(unsigned Pair) {
  switch (Pair) {
    case 24:
    case 25:
    case 40:
    case 41:
      return 3;
    case 70:
    case 80:
      return 4;
    default:
      return 2;
  }
}

int ParseGS1(const uint8_t* Data, size_t Length, TMarkingCodeInfo& Info) {
  size_t i = 0;
  while (i < Length) {
    unsigned ai = 0;
    unsigned digits = 0;
    for (;;) {
      if (i >= Length) return kParseOk;
      const uint8_t c = Data[i];
      if (c < '0' || c > '9') return kParseBadAI;
      ai = ai * 10 + (c - '0');
      ++digits;
      ++i;
      if (digits < 2) continue;
      // Brings the number back to its first two digits: for "8005" the values 80, 800 and 8005 all
      // give 80, which asks for four digits, so the loop ends at the fourth.
      unsigned pair = ai;
      if (pair >= 1000) pair /= 100;
      if (pair >= 100) pair /= 10;
      if (AILength(pair) == digits) break;
    }
    const TElement* e = FindElement(ai);
    if (e == nullptr) return kParseBadAI;
    // Whatever the number of AI digits, the value begins at pos + 2.
    const auto pos = static_cast<uint16_t>(i - 2);
    switch (ai) {
      case 0:
      case 1:
        if (ai == 0)
          Info.has00 = 1;
        else
          Info.has01 = 1;
        Info.pos01 = pos;
        break;
      case 17:
        Info.has17 = 1;
        Info.pos17 = pos;
        break;
      case 21:
        Info.has21 = 1;
        Info.pos21 = pos;
        break;
      case 91:
        Info.has91 = 1;
        Info.pos91or93 = pos;
        break;
      case 8005:
        Info.pos8005 = pos;
        break;
      case 92:
        Info.pos92 = pos;
        return kParseOk;
      case 93:
        Info.has93 = 1;
        Info.pos91or93 = pos;
        return kParseOk;
      default:
        break;
    }
    if (e->Value == TValue::Fixed) {
      // No separator is skipped after a fixed value; one standing there is read as the start of an
      // AI and gives kParseBadAI. A value cut off by the end of the data just ends the loop.
      i += e->Length;
      continue;
    }
    // The separator may stand right behind a value of the maximum length;
    // the end of the data ends a value as a separator does.
    size_t k = 0;
    bool separated = false;
    for (; k <= e->Length; ++k) {
      if (i + k >= Length || Data[i + k] == kGroupSeparator) {
        separated = true;
        break;
      }
    }
    // For AI 21 the loop looks at indexes 0 to 20. With no separator among them k is 21 and is cut
    // back to 20, and the next AI is read right behind the value.
    if (!separated) k = e->Length;
    if (k == 0) return kParseEmptyValue;
    if (ai == 21) Info.len21 = static_cast<uint16_t>(k);
    if (ai == 8005) Info.len8005 = static_cast<uint16_t>(k);
    i += separated ? k + 1 : k;
  }
  return kParseOk;
}

// The characters of UTF-8 text: where each begins, and its low byte. A byte
// that begins no well-formed sequence is a character of its own.
void SplitCharacters(std::string_view Text, std::vector<size_t>& Starts, std::string& Low) {
  size_t i = 0;
  while (i < Text.size()) {
    const auto lead = static_cast<uint8_t>(Text[i]);
    size_t n = 1;
    uint32_t cp = lead;
    // Other bytes cannot begin a multi-byte sequence and stay single characters.
    if (lead >= 0xC2 && lead <= 0xF4) {
      const size_t want = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      uint32_t value = lead & (want == 2 ? 0x1F : want == 3 ? 0x0F : 0x07);
      size_t k = 1;
      for (; k < want && i + k < Text.size(); ++k) {
        const auto b = static_cast<uint8_t>(Text[i + k]);
        if ((b & 0xC0) != 0x80) break;
        value = (value << 6) | (b & 0x3F);
      }
      // A sequence that breaks off early leaves n at 1, so only its lead byte is taken and the
      // next byte is looked at anew.
      if (k == want) {
        n = want;
        cp = value;
      }
    }
    Starts.push_back(i);
    // One byte per character keeps Low and Starts in step. The bytes E2 90 9D, for example, are
    // U+241D, whose low byte 0x1D equals kGroupSeparator.
    Low += static_cast<char>(cp & 0xFF);
    i += n;
  }
  // The extra entry lets a range that ends with the last character find its end.
  Starts.push_back(Text.size());
}

}  // namespace
}  // namespace gs1parser

int ParseMarkingCode(const uint8_t* Data, uint16_t Length, TMarkingCodeInfo& Info) {
  using namespace gs1parser;
  Info = TMarkingCodeInfo{};
  switch (Length) {
    case 8:
      Info.kind = kMarkingEAN8;
      return kParseOk;
    case 13:
      Info.kind = kMarkingEAN13;
      return kParseOk;
    case 14:
      Info.kind = kMarkingITF14;
      return kParseOk;
    case kShortCodeLength:
      Info.isShort = 1;
      Info.kind = kMarkingGS1;
      return kParseOk;
    case kFurCodeLength:
      // Data[2] and Data[9] are within the 20 bytes this case guarantees. On a mismatch kind stays
      // 0.
      if (Data[2] != '-' || Data[9] != '-') return kParseNotFurCode;
      Info.kind = kMarkingFur;
      return kParseOk;
    default:
      break;
  }
  Info.kind = kMarkingGS1;
  return ParseGS1(Data, Length, Info);
}

std::string ExtractGTIN(std::string_view Code) {
  using namespace gs1parser;
  std::vector<size_t> starts;
  std::string low;
  SplitCharacters(Code, starts, low);
  const size_t count = low.size();
  if (count < kMinCodeLength) return {};
  TMarkingCodeInfo info;
  // Capped, not just cast: 65544 characters would wrap to 8 and pass for an EAN-8 code.
  const auto length = static_cast<uint16_t>(std::min<size_t>(count, UINT16_MAX));
  if (ParseMarkingCode(reinterpret_cast<const uint8_t*>(low.data()), length, info) != kParseOk ||
      info.kind != kMarkingGS1)
    return {};
  // A short code starts with the item code itself; otherwise the two AI digits are skipped. With
  // AI 01 at position 0, characters 2 to 15 are taken.
  const size_t first = info.isShort ? 0 : static_cast<size_t>(info.pos01) + 2;
  if (first >= count) return {};
  const size_t last = std::min(first + kGTINLength, count);
  return std::string(Code.substr(starts[first], starts[last] - starts[first]));
}
