#pragma once
// What kind of marking code a scanned or typed code is, told from its length
// and, for a GS1 DataMatrix code, from its element structure; and the item
// code (GTIN) of a GS1 code. Bytes only: it calls nothing else, and never
// reads past the data it is given.

#include <cstdint>
#include <string>
#include <string_view>

// The driver's marking types (the values of MarkingType).
inline constexpr uint16_t kMarkingEAN8 = 0x4508;
inline constexpr uint16_t kMarkingEAN13 = 0x450D;
inline constexpr uint16_t kMarkingITF14 = 0x490E;
inline constexpr uint16_t kMarkingFur = 0x5246;
inline constexpr uint16_t kMarkingGS1 = 0x444D;

// ParseMarkingCode's results.
inline constexpr int kParseOk = 0;
inline constexpr int kParseBadAI = 1;       // a non-digit where an AI starts, or an unknown AI
inline constexpr int kParseEmptyValue = 3;  // a variable value that ends at once
inline constexpr int kParseNotFurCode = 5;  // 20 bytes, but not a fur-product code

#pragma pack(push, 1)
// What a parse found; all zero before it. A position is the index just behind
// the AI's digits minus 2 (a two-digit AI's first digit).
struct TMarkingCodeInfo {
  uint8_t has01 = 0;
  uint8_t has00 = 0;
  uint8_t has21 = 0;
  uint8_t has93 = 0;
  uint8_t has91 = 0;
  uint8_t isShort = 0;  // the code is 29 bytes long
  uint8_t has17 = 0;
  uint16_t pos91or93 = 0;  // the later of AI 91 and AI 93
  uint16_t pos92 = 0;
  uint16_t pos01 = 0;  // AI 01 or AI 00
  uint16_t pos17 = 0;
  uint16_t pos21 = 0;
  uint16_t len21 = 0;
  uint16_t pos8005 = 0;
  uint16_t len8005 = 0;
  // The marking type (a 16-bit code) in a word of its own width: 0 when not
  // classified.
  uint32_t kind = 0;
};
#pragma pack(pop)
static_assert(sizeof(TMarkingCodeInfo) == 27, "packed: 7 flags, 8 words and the kind");

// Classifies Length bytes of Data (Data may be null when Length is 0). On a
// result other than kParseOk the record holds what was found up to there.
int ParseMarkingCode(const uint8_t* Data, uint16_t Length, TMarkingCodeInfo& Info);

// The 14 characters of the item code of a GS1 DataMatrix code (UTF-8 text,
// each character classified by its low byte), or an empty text.
std::string ExtractGTIN(std::string_view Code);
