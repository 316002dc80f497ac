/*
 * Computes the checksum bytewise with a table built at compile time. The register carries over
 * between Update calls, so pieces must arrive in order.
 */
#include "foundation/TaxCRC32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> Table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t R = i;
    // Bits leave at the low end, hence the right shifts.
    for (int Bit = 0; Bit < 8; ++Bit) R = (R & 1) ? (R >> 1) ^ 0xEDB88320u : R >> 1;
    Table[i] = R;
  }
  return Table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

void TTaxCRC32::Update(std::string_view Data) {
  uint32_t R = FRegister;
  for (const char C : Data) R = kTable[(R ^ static_cast<uint8_t>(C)) & 0xFF] ^ (R >> 8);
  FRegister = R;
}

uint32_t CRC32I_Table(std::string_view Data) {
  TTaxCRC32 CRC;
  CRC.Update(Data);
  return CRC.Value();
}
