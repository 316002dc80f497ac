#pragma once
// The control tape the device keeps: every text line printed on the journal
// ribbon, printed out on the roll under its title (DFh, operation 0) and
// cleared (DFh, operation 1).

#include <string>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;

struct ControlTapeState {
  // The lines as the roll shows them (UTF-8), oldest first.
  std::vector<std::string> lines;
};

// The title the printed tape starts with.
inline constexpr const char* kControlTapeTitle = "КОНТРОЛЬНАЯ ЛЕНТА";

// Installs DFh and has the text lines (17h, 12h, 2Fh) sent to the journal
// ribbon kept on the tape; after AddCashRegisterHandlers.
void AddControlTapeHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
