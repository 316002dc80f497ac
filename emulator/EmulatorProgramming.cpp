#include "emulator/EmulatorProgramming.h"

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kEnterUIN = 0xF7;

}  // namespace

void AddProgrammingHandlers(EmulatorDevice& device) {
  // Service-centre password: the one given, then the new one, four bytes
  // each. The device takes the new one whatever was given.
  device.SetHandler(0xF3, [](const std::string& c, DeviceState& s) {
    if (c.size() != 9) return EmulatorDevice::Answer(c, kErrBadLength);
    const auto given = static_cast<uint32_t>(Le(c, 1, 4));
    const auto next = static_cast<uint32_t>(Le(c, 5, 4));
    s.programming.scPasswordWrites.emplace_back(given, next);
    s.programming.scPassword = next;
    return EmulatorDevice::Answer(c, 0);
  });
  // UIN: eight bytes, a signed integer, least significant byte first. The
  // other sub-commands stay with the handler that was there.
  EmulatorDevice::Handler previous = device.GetHandler(0xFE);
  device.SetHandler(0xFE, [previous](const std::string& c, DeviceState& s) {
    if (c.size() < 2 || static_cast<uint8_t>(c[1]) != kEnterUIN)
      return previous ? previous(c, s) : EmulatorDevice::Answer(c, kErrUnknownCommand);
    if (c.size() != 10) return EmulatorDevice::Answer(c, kErrBadLength);
    s.programming.uins.push_back(static_cast<int64_t>(Le(c, 2, 8)));
    return EmulatorDevice::Answer(c, 0);
  });
}

}  // namespace velkor::emu
