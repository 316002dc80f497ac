#pragma once
// The control tape (the journal ribbon): the text lines the host printed on
// it, kept by the device until the host has it printed out or cleared
// (DFh).

#include <string>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;

struct ControlTapeState {
  // The lines printed with the journal flag since the tape was last cleared
  // (UTF-8).
  std::vector<std::string> lines;
  // DFh operations done: the tape printed out onto the paper, and cleared.
  int printed = 0;
  int cleared = 0;
};

// DFh: password, operation byte (0 prints the kept lines onto the paper,
// 1 clears them; any other value is refused). Installed over the text
// printing commands (12h, 17h, 2Fh) so that their journal lines are kept.
void AddControlTapeHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
