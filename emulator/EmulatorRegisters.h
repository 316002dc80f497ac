#pragma once
// The registers a firmware has: one with fewer operation registers refuses
// the read of a number it does not have.

namespace velkor::emu {

class EmulatorDevice;

struct RegistersState {
  // 1Bh answers 51 (incorrect parameters) for a number at or above it; the
  // default answers every number.
  int operationRegisterCount = 256;
};

void AddRegistersHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
