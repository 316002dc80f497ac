/*
 * Wraps the 1Bh read so that, once the password passes, a register number at or above the
 * configured count gets the bad-length error; everything else goes to the handler installed
 * before.
 */
#include "emulator/EmulatorRegisters.h"

#include <string>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"

namespace velkor::emu {

void AddRegistersHandlers(EmulatorDevice& device) {
  EmulatorDevice::Handler read = device.GetHandler(0x1B);
  device.SetHandler(0x1B, [read](const std::string& c, DeviceState& s) {
    // The password is checked first, as for every register.
    if (c.size() >= 6 && EmulatorDevice::PasswordOk(c, s) &&
        At(c, 5) >= s.registers.operationRegisterCount)
      return EmulatorDevice::Answer(c, kErrBadLength);
    return read(c, s);
  });
}

}  // namespace velkor::emu
