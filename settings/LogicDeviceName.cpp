/*
 * Puts a number before a device's name, padding numbers below 10.
 */
#include "settings/LogicDeviceName.h"

#include <fmt/format.h>

std::string GetDeviceName(const std::string& Name, int Number) {
  if (Number < 10) return fmt::format("№ {} {}", Number, Name);
  return fmt::format("№{} {}", Number, Name);
}
