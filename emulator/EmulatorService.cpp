#include "emulator/EmulatorService.h"

#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kFontReset = 0x0A;
constexpr uint8_t kDownloadMode = 0xED;

// The service commands carry four bytes in place of a password.
bool ServiceLengthOk(const std::string& c) {
  return c.size() >= 6;
}

// Bytes that change with every request: a linear congruential generator
// over the request count.
std::string NextSequence(ServiceState& s) {
  std::string out;
  uint32_t x = 0x9E3779B9u ^ ++s.randomCounter;
  for (size_t i = 0; i < s.randomLength; ++i) {
    x = x * 1664525u + 1013904223u;
    out += static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace

void AddServiceHandlers(EmulatorDevice& device) {
  // Random challenge: operator password.
  device.SetHandler(0xFF65, [](const std::string& c, DeviceState& s) {
    if (!EmulatorDevice::PasswordOk(c, s)) return EmulatorDevice::Answer(c, kErrBadPassword);
    s.service.randomSequence = NextSequence(s.service);
    return EmulatorDevice::Answer(c, 0, s.service.randomSequence);
  });
  // Authorisation data: operator password, then the data as it is.
  device.SetHandler(0xFF66, [](const std::string& c, DeviceState& s) {
    if (!EmulatorDevice::PasswordOk(c, s)) return EmulatorDevice::Answer(c, kErrBadPassword);
    if (c.size() < 7) return EmulatorDevice::Answer(c, kErrBadLength);
    s.service.authorizationData = c.substr(6);
    return EmulatorDevice::Answer(c, 0);
  });
  // The service sub-commands of FEh this side knows; the others stay with
  // the handler that was there.
  EmulatorDevice::Handler previous = device.GetHandler(0xFE);
  device.SetHandler(0xFE, [previous](const std::string& c, DeviceState& s) {
    const uint8_t sub = c.size() >= 2 ? static_cast<uint8_t>(c[1]) : 0;
    if (sub == kFontReset || sub == kDownloadMode) {
      if (!ServiceLengthOk(c)) return EmulatorDevice::Answer(c, kErrBadLength);
      if (sub == kFontReset) ++s.service.fontResets;
      // The answer still goes out; the loader takes over after it.
      if (sub == kDownloadMode) s.service.downloadMode = true;
      return EmulatorDevice::Answer(c, 0);
    }
    return previous ? previous(c, s) : EmulatorDevice::Answer(c, kErrUnknownCommand);
  });
}

}  // namespace velkor::emu
