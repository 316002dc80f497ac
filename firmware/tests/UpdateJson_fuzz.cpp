// Update-server answers as they come off the network.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "firmware/UpdateServerClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  try {
    (void)ParseJson(std::string(reinterpret_cast<const char*>(Data), Size));
  } catch (const std::exception&) {
  }
  return 0;
}
