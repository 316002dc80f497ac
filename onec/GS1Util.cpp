/*
 * Splits a GS1 code into its GTIN and serial number. A code that starts with a bracket goes whole
 * to the shared barcode decoder; any other is walked here one identifier at a time, with a table
 * giving the length of each fixed value. The walk ends at identifier 21, so the GTIN has to come
 * before the serial number.
 */
#include "onec/GS1Util.h"

#include <stdexcept>

#include "fiscal/GS1Barcode.h"

namespace GS1Util {

namespace {

constexpr char kGroupSeparator = '\x1D';

[[noreturn]] void CantParse(const std::string& Code) {
  throw std::runtime_error("Can't parse GS code: " + Code);
}

}  // namespace

int32_t GetAILength(std::string_view AI) {
  struct TAILength {
    std::string_view AI;
    int32_t Length;
  };
  static constexpr TAILength kTable[] = {
      {"00", 18}, {"01", 14}, {"02", 14}, {"03", 14}, {"04", 16}, {"11", 6}, {"12", 6}, {"13", 6},
      {"14", 6},  {"15", 6},  {"16", 6},  {"17", 6},  {"18", 6},  {"19", 6}, {"20", 2}, {"30", 8},
  };
  for (const TAILength& item : kTable)
    if (item.AI == AI) return item.Length;
  return 0;
}

void DecodeGS1_full(const std::string& Code, std::string& GTIN, std::string& Serial) {
  GTIN.clear();
  Serial.clear();
  if (Code.empty()) return;
  if (Code.front() == '(') {
    const TGS1Barcode barcode = DecodeGS1(Code);
    GTIN = barcode.GTIN;
    Serial = barcode.Serial;
    return;
  }
  size_t pos = 0;
  while (pos < Code.size()) {
    // Example: in "01" + 14 digits + "21ABC" the first pass moves pos from 0 to 16, and the second
    // takes "ABC", up to a group separator or the end.
    const std::string_view ai = std::string_view(Code).substr(pos, 2);
    pos += ai.size();
    if (ai == "21") {
      const size_t end = Code.find(kGroupSeparator, pos);
      Serial = Code.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      break;
    }
    const int32_t length = GetAILength(ai);
    if (length == 0) CantParse(Code);
    const std::string value = Code.substr(pos, static_cast<size_t>(length));
    pos += value.size();
    if (ai == "01") GTIN = value;
  }
  if (GTIN.empty() || Serial.empty()) CantParse(Code);
}

}  // namespace GS1Util
