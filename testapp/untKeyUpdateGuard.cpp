/*
 * Reads a four-byte guard from the current user's registry and builds six-byte commands that end
 * with it. Read gives an empty optional for a missing or unusable value, so a caller must test the
 * result before passing it to Command.
 */
#include "testapp/untKeyUpdateGuard.h"

#include <exception>
#include <string>

#include "platform/registry/Registry.h"
#include "testapp/fmuMain.h"

namespace untKeyUpdateGuard {

std::optional<TGuard> Read() {
  try {
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(kSettingsKey)) return std::nullopt;
    if (reg.GetDataType(kValueName) != rdBinary) return std::nullopt;
    const std::string data = reg.ReadBinaryData(kValueName);
    // Exactly four bytes, so the loop below stays inside data.
    if (data.size() != TGuard{}.size()) return std::nullopt;
    TGuard guard{};
    for (size_t i = 0; i < guard.size(); ++i) guard[i] = static_cast<uint8_t>(data[i]);
    return guard;
  } catch (const std::exception&) {
    // An unreadable hive is a missing guard: the buttons stay off.
    return std::nullopt;
  }
}

std::vector<uint8_t> Command(uint8_t Sub, const TGuard& Guard) {
  return {0xFE, Sub, Guard[0], Guard[1], Guard[2], Guard[3]};
}

}  // namespace untKeyUpdateGuard
