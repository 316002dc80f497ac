#pragma once
// The four bytes the device wants after its guarded service commands (the FN
// key update and the date of the last fiscal document). They are a secret
// of the device's maker: kept in the bench's registry key by the engineer,
// never in the program, never logged and never shown.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace untKeyUpdateGuard {

// The registry value (REG_BINARY) of the bench's key.
inline constexpr const char* kValueName = "KeyUpdateGuard";

using TGuard = std::array<uint8_t, 4>;

// The guard, or nothing when the value is missing, of another type or not
// exactly four bytes long.
std::optional<TGuard> Read();

// The six bytes of a guarded command: FEh, Sub, the guard.
std::vector<uint8_t> Command(uint8_t Sub, const TGuard& Guard);

}  // namespace untKeyUpdateGuard
