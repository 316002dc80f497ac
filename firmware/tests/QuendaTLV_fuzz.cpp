// Quenda answers as they come off the network, after decryption.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "firmware/QuendaTLVParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const TQuendaTLVParser parser;
  TQuendaAnswerRec answer;
  try {
    parser.ParseTLV(std::string(reinterpret_cast<const char*>(Data), Size), answer);
    (void)answer.ToString();
  } catch (const std::exception&) {
  }
  return 0;
}
