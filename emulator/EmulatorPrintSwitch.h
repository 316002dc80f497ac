#pragma once
// The device's print switch: while documents are not to be printed, the
// commands leave no lines and no dot rows on the paper. Table 17, row 1,
// field 7 holds it (2: no print); on a cash-core model table 1, row 1,
// field 48 (1: no print).

#include <cstddef>

namespace velkor::emu {

class EmulatorDevice;
struct DeviceState;

struct PrintSwitchState {
  // Paper lines the switch kept off the paper.
  size_t suppressedLines = 0;
};

// True while the switch says not to print.
bool PrintingOff(const DeviceState& state);

// Describes the switch fields where the tables lack them and puts every
// handler installed so far behind the switch.
void AddPrintSwitchHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
