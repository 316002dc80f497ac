#pragma once
// Transfer blocks written by hand, byte by byte, for the parser's tests and
// the hostile blocks the device sends.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ncmdriver/NtbState.h"

namespace ntbtest {

using TDatagrams = std::vector<std::pair<ULONG, ULONG>>;

// A block written by hand: little-endian fields at given offsets.
struct TBlock {
  std::string Bytes;
  explicit TBlock(size_t Size) : Bytes(Size, '\0') {}
  TBlock& U16(size_t At, uint32_t V) {
    Bytes[At] = static_cast<char>(V);
    Bytes[At + 1] = static_cast<char>(V >> 8);
    return *this;
  }
  TBlock& U32(size_t At, uint32_t V) { return U16(At, V).U16(At + 2, V >> 16); }
  TBlock& Nth16(uint32_t BlockLength, uint32_t NdpIndex, uint32_t HeaderLength = 12) {
    return U32(0, NTH16_SIGNATURE)
        .U16(4, HeaderLength)
        .U16(6, 1)
        .U16(8, BlockLength)
        .U16(10, NdpIndex);
  }
  TBlock& Nth32(uint32_t BlockLength, uint32_t NdpIndex, uint32_t HeaderLength = 16) {
    return U32(0, NTH32_SIGNATURE)
        .U16(4, HeaderLength)
        .U16(6, 1)
        .U32(8, BlockLength)
        .U32(12, NdpIndex);
  }
  // Entries as given; the caller adds the (0, 0) terminator when wanted.
  TBlock& Ndp16(size_t At, uint32_t Length, uint32_t Next, const TDatagrams& Entries) {
    U32(At, NDP16_SIGNATURE).U16(At + 4, Length).U16(At + 6, Next);
    for (size_t k = 0; k < Entries.size(); ++k)
      U16(At + 8 + 4 * k, Entries[k].first).U16(At + 10 + 4 * k, Entries[k].second);
    return *this;
  }
  TBlock& Ndp32(size_t At, uint32_t Length, uint32_t Next, const TDatagrams& Entries) {
    U32(At, NDP32_SIGNATURE).U16(At + 4, Length).U32(At + 8, Next);
    for (size_t k = 0; k < Entries.size(); ++k)
      U32(At + 16 + 8 * k, Entries[k].first).U32(At + 20 + 8 * k, Entries[k].second);
    return *this;
  }
};

}  // namespace ntbtest
