// Marking codes come from scanners and pastes: any bytes classify without
// reading past them, with one of the classifier's own results, positions
// inside the code and a known kind; the item code taken out of them as text
// is at most 14 characters of the code itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testapp/gs1_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // An exact copy, so that reading one byte past the code is caught.
  const std::vector<uint8_t> code(Data, Data + (Size > UINT16_MAX ? UINT16_MAX : Size));
  const auto length = static_cast<uint16_t>(code.size());
  TMarkingCodeInfo info;
  const int result = ParseMarkingCode(code.empty() ? nullptr : code.data(), length, info);
  if (result != kParseOk && result != kParseBadAI && result != kParseEmptyValue &&
      result != kParseNotFurCode)
    std::abort();
  if ((result == kParseNotFurCode) != (info.kind == 0)) std::abort();
  if (result == kParseNotFurCode && length != 20) std::abort();
  if (info.kind != 0 && info.kind != kMarkingEAN8 && info.kind != kMarkingEAN13 &&
      info.kind != kMarkingITF14 && info.kind != kMarkingFur && info.kind != kMarkingGS1)
    std::abort();
  for (const uint16_t pos :
       {info.pos91or93, info.pos92, info.pos01, info.pos17, info.pos21, info.pos8005})
    if (pos != 0 && pos + 2u > length) std::abort();
  if (info.len21 > 20 || info.len8005 > 6) std::abort();

  const std::string text(code.begin(), code.end());
  const std::string gtin = ExtractGTIN(text);
  if (gtin.size() > 14 * 4 || (!gtin.empty() && text.find(gtin) == std::string::npos)) std::abort();
  return 0;
}
