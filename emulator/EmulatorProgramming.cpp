#include "emulator/EmulatorProgramming.h"

#include <string>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kEnterUIN = 0xF7;
constexpr uint8_t kSetSerial = 0xF5;
constexpr size_t kSerialDigits = 16;
// The serial number is there already.
constexpr uint8_t kErrSerialSet = kErrWrongMode;

// The factory serial number in the FN table, without its zero bytes.
std::string SerialText(const DeviceState& s) {
  auto it = s.tableValues.find({kFNTable, 1, 1});
  if (it == s.tableValues.end()) return {};
  return it->second.substr(0, it->second.find('\0'));
}

bool HasSerial(const DeviceState& s) {
  return SerialText(s).find_first_not_of("0 ") != std::string::npos;
}

// FEh F5h: sixteen digits, no password.
std::string SetSerial(const std::string& c, DeviceState& s) {
  const std::string digits = c.substr(2);
  if (digits.size() != kSerialDigits || digits.find_first_not_of("0123456789") != std::string::npos)
    return EmulatorDevice::Answer(c, kErrBadLength);
  if (HasSerial(s)) return EmulatorDevice::Answer(c, kErrSerialSet);
  s.SetTableText(kFNTable, 1, 1, digits);
  const uint64_t value = std::stoull(digits);
  if (value <= 0xFFFFFFFFu) s.serialNumber = static_cast<uint32_t>(value);
  return EmulatorDevice::Answer(c, 0);
}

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
    if (c.size() >= 2 && static_cast<uint8_t>(c[1]) == kSetSerial) return SetSerial(c, s);
    if (c.size() < 2 || static_cast<uint8_t>(c[1]) != kEnterUIN)
      return previous ? previous(c, s) : EmulatorDevice::Answer(c, kErrUnknownCommand);
    if (c.size() != 10) return EmulatorDevice::Answer(c, kErrBadLength);
    s.programming.uins.push_back(static_cast<int64_t>(Le(c, 2, 8)));
    return EmulatorDevice::Answer(c, 0);
  });
}

}  // namespace velkor::emu
