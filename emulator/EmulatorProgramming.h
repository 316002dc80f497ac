#pragma once
// The device's programming by a service centre: its service-centre password
// (F3h), its UIN (FEh F7h) and its factory serial number (FEh F5h), which it
// takes once: while table 18, row 1, field 1 holds no number or only zeros.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;

struct ProgrammingState {
  // The service-centre password the device keeps, and every F3h received
  // as (password given, new password).
  uint32_t scPassword = 0;
  std::vector<std::pair<uint32_t, uint32_t>> scPasswordWrites;
  // Every UIN entered, in order.
  std::vector<int64_t> uins;
};

void AddProgrammingHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
