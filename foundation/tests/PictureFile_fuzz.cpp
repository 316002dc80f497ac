// Picture data from outside: detection, the header size and decoding never
// crash, whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "foundation/PictureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string data(reinterpret_cast<const char*>(Data), Size);
  DetectPictureFormat(data);
  try {
    int width = 0, height = 0;
    ReadPictureSize(data, width, height);
  } catch (const std::exception&) {
  }
  for (const auto& [maxWidth, maxHeight] : {std::pair{320, 1200}, std::pair{2048, 2048}}) {
    try {
      TPicture picture;
      DecodePicture(data, picture, maxWidth, maxHeight);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
