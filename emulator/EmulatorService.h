#pragma once
// The device's service side: the challenge and answer of client
// authorisation, the font reset and the switch into firmware-download mode,
// after which the device says nothing until it is restarted.

#include <cstdint>
#include <string>

namespace velkor::emu {

class EmulatorDevice;

struct ServiceState {
  // Bytes of the next random sequence (FFh 65h); fewer than 16 plays a
  // device that answers short.
  size_t randomLength = 16;
  // The last sequence sent and the last authorisation data received.
  std::string randomSequence;
  std::string authorizationData;
  uint32_t randomCounter = 0;
  int fontResets = 0;
  // Set by FEh EDh: no frame is answered, nor even acknowledged.
  bool downloadMode = false;
};

void AddServiceHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
