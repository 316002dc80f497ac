// Any text as the device engine takes it from 1C: a discount or charge line
// after its prefix, the no-break spaces of a text line, and its cutting into
// printed lines of any length.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/DriverError.h"
#include "onec/Devices1C.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  // The first byte is the line length, the rest the text.
  const int32_t length = static_cast<int8_t>(Data[0]);
  const std::string text(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  try {
    TDevice1C::ParseAmountLine(text);
  } catch (const EConvertError&) {
  }
  const std::string clean = TDevice1C::ReplaceDelimeter(text);
  size_t total = 0;
  for (const std::string& piece : TDevice1C::LinePieces(clean, length)) {
    if (piece.empty()) __builtin_trap();
    total += piece.size();
  }
  // Nothing lost, nothing added (an empty text prints one blank).
  if (total != (clean.empty() ? 1 : clean.size())) __builtin_trap();
  return 0;
}
