#pragma once
// The checksum of the files handed to the tax service: the standard CRC-32
// (reflected polynomial EDB88320h, initial value and final xor FFFFFFFFh),
// table driven. The FN archive file and the test program's notification
// archive both carry it.

#include <cstdint>
#include <string_view>

// The CRC-32 of Data.
uint32_t CRC32I_Table(std::string_view Data);

// The same checksum over pieces that are not adjacent in memory.
class TTaxCRC32 {
 public:
  void Update(std::string_view Data);
  uint32_t Value() const { return ~FRegister; }

 private:
  uint32_t FRegister = 0xFFFFFFFFu;
};
