// Any text as the reason-code list of a registration document, and any bytes
// as the FN's answer to a marking-code check searched for the item's state.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fiscal/TLVLookup.h"
#include "onec/Devices1C3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const int32_t bits = TDevice1C3::ParseReasonCodes(text);
  // The list written back reads as the same set.
  if (TDevice1C3::ParseReasonCodes(TDevice1C3::EncodeReasonCodes(bits)) != bits) std::abort();
  int64_t value = 0;
  FindTLVInteger(text, 2109, value);
  return 0;
}
