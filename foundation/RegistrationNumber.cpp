/*
 * Joins the three fields into one buffer for a single CRC call, then returns Number with the
 * padded check: a CRC of 1234 appends 001234.
 */
#include "foundation/RegistrationNumber.h"

#include <string>

#include "foundation/CRC16.h"

std::string RegistrationNumberOf(std::string_view Number, std::string_view INN,
                                 std::string_view Serial) {
  std::string data;
  data.reserve(Number.size() + INN.size() + Serial.size());
  data.append(Number).append(INN).append(Serial);
  std::string check = std::to_string(CRC16CCITT(data));
  // A CRC-16 has at most five digits.
  check.insert(0, 6 - check.size(), '0');
  return std::string(Number) + check;
}
