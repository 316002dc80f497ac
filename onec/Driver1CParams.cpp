/*
 * Keeps one integer per serial number in the current user's registry and turns standard exceptions
 * into log lines, so callers get no sign of a failed write.
 */
#include "onec/Driver1CParams.h"

#include <exception>
#include <stdexcept>

#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "platform/registry/Registry.h"

namespace {

constexpr const char* kParams1CKey = "\\SOFTWARE\\Korvath\\Ostvel\\Params1C";

}  // namespace

int32_t TDriver1CParams::ReadCheckNumber(const std::string& SerialNumber) {
  try {
    TRegistry reg(HKEY_CURRENT_USER);
    // A missing key or value is the normal first use: it falls through to 1 without a log line.
    if (reg.OpenKeyReadOnly(kParams1CKey) && reg.ValueExists(SerialNumber))
      return reg.ReadInteger(SerialNumber);
  } catch (const std::exception& E) {
    Logger()->Error(GetRes("Ошибка чтения параметров") + ": " + E.what());
  }
  return 1;
}

void TDriver1CParams::WriteCheckNumber(const std::string& SerialNumber, int32_t Value) {
  try {
    TRegistry reg(HKEY_CURRENT_USER);
    // Caught just below, so a key that cannot be opened is logged with its path.
    if (!reg.OpenKey(kParams1CKey, true)) throw std::runtime_error(kParams1CKey);
    reg.WriteInteger(SerialNumber, Value);
  } catch (const std::exception& E) {
    Logger()->Error(GetRes("Ошибка записи параметров") + ": " + E.what());
  }
}
