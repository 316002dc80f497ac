#pragma once
// The device's one-off service settings: the 100 Mbit switch of its network
// port, the version of its upgrade board, the fiscal storage's OSU support,
// and the two commands that only a host knowing the device's guard may send
// (the FN key update and the date of the last fiscal document).

#include <cstdint>
#include <string>

namespace velkor::emu {

class EmulatorDevice;

struct BoardServiceState {
  // The four bytes FEh E1h and FEh E2h must carry; any other length refuses
  // both (a device without the guard set).
  std::string guard;
  int keyUpdates = 0;  // FEh E1h accepted
  // The byte an accepted FEh E1h answers after its error byte (0-2: the keys
  // updated, FEh: refused, see the slip, FFh: no link to the key server);
  // -1: no data byte.
  int keyUpdateResult = -1;
  int lastFDDateSets = 0;   // FEh E2h accepted
  uint8_t ethernet100 = 0;  // the last FEh 0Eh 01h value
  // FEh EBh: the board's version text as the board keeps it (blanks and
  // zero bytes around it included).
  std::string boardVersion = std::string("  2.14.7 ") + std::string(3, '\0');
  // FEh 0Fh 02h: the bytes after the error byte.
  std::string osuState = std::string(1, '\0');
};

void AddBoardServiceHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
