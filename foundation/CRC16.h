#pragma once
// CRC-16/CCITT-FALSE: polynomial 1021h, initial value FFFFh, most significant
// bit first, no reflection, no final xor (check value 29B1h over "123456789").
// The frames of protocol 2 carry it, and so do the FN's registration number
// and its notifications.

#include <cstdint>
#include <string_view>

// The register after one more byte.
uint16_t UpdateCRC16(uint16_t CRC, uint8_t B);
// The checksum of Data, from FFFFh.
uint16_t CRC16CCITT(std::string_view Data);
