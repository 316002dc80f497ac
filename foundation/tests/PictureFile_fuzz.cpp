// Picture data from outside: detection, the header size and decoding never
// crash, whatever the bytes, and their texts carry no control character that
// would break a log line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "foundation/PictureFile.h"

namespace {

void CheckPrintable(const std::exception& E) {
  for (const char* p = E.what(); *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string data(reinterpret_cast<const char*>(Data), Size);
  DetectPictureFormat(data);
  try {
    int width = 0, height = 0;
    ReadPictureSize(data, width, height);
  } catch (const std::exception& e) {
    CheckPrintable(e);
  }
  for (const auto& [maxWidth, maxHeight] : {std::pair{320, 1200}, std::pair{2048, 2048}}) {
    try {
      TPicture picture;
      DecodePicture(data, picture, maxWidth, maxHeight);
    } catch (const std::exception& e) {
      CheckPrintable(e);
    }
  }
  return 0;
}
