// The declarative document's loader and checks on arbitrary input: every
// failure is an exception with a message (the answer's -100), never a crash
// or a hang.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "services/DeclarativeCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  try {
    const TCheckParamsRec params = LoadCheckParams(text);
    (void)params.ToString();
  } catch (const std::exception&) {
  }
  return 0;
}
