#pragma once
// The non-fiscal receipt counter of 1C devices: one DWORD value per device
// serial number under HKEY_CURRENT_USER\SOFTWARE\Korvath\Ostvel\Params1C.
// The serial number is only ever a value name, never part of a key path.

#include <cstdint>
#include <string>

class TDriver1CParams {
 public:
  // The stored counter; 1 when there is none, and 1 (with an error line in
  // the log) when the registry cannot be read.
  static int32_t ReadCheckNumber(const std::string& SerialNumber);
  // Failures are logged and swallowed.
  static void WriteCheckNumber(const std::string& SerialNumber, int32_t Value);
};
