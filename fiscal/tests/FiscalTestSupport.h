#pragma once
// Helpers of the fiscal tests: bytes from hex, TLV items built by hand.

#include <cstdint>
#include <string>

#include "foundation/BinUtils.h"

namespace fiscaltest {

// Bytes from "02 01 FC FD".
inline std::string Bytes(const std::string& Hex) {
  return HexToStr(Hex);
}

// One TLV item: tag Number, the value's length, the value.
inline std::string TLV(int Number, const std::string& Value) {
  return IntToBin(Number, 2) + IntToBin(static_cast<int64_t>(Value.size()), 2) + Value;
}

}  // namespace fiscaltest
