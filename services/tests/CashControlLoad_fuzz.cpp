// "CashControl.cfg" and received frames come from outside: neither reader
// may crash, whatever the bytes. The first byte picks the reader.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "services/CashControlProtocol131.h"
#include "services/CashParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  try {
    if (Data[0] & 1) {
      TCashParams params;
      params.LoadFromBytes(bytes);
      params.SaveToBytes();
    } else {
      TCashFrame_1_31 frame;
      frame.FrameToParams(bytes);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
