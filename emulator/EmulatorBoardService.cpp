/*
 * Answers five FEh sub-commands from the device's board state and hands each other sub-code to the
 * handler that held FEh before. That earlier handler is fetched once, while registering, so it has
 * to be in place first; a later SetHandler for FEh that does not chain in turn would drop these
 * five. The tests' side sets the guard and results in BoardServiceState and reads the counters
 * back.
 */
#include "emulator/EmulatorBoardService.h"

#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kSetEthernet = 0x0E;
constexpr uint8_t kEthernetSpeed = 0x01;
constexpr uint8_t kFNState = 0x0F;
constexpr uint8_t kOSUSupport = 0x02;
constexpr uint8_t kKeyUpdate = 0xE1;
constexpr uint8_t kLastFDDate = 0xE2;
constexpr uint8_t kBoardVersion = 0xEB;

uint8_t At(const std::string& c, size_t i) {
  return static_cast<uint8_t>(c[i]);
}

// The guarded commands carry the guard where others carry a password.
bool GuardOk(const std::string& c, const DeviceState& s) {
  // The length test comes before compare, which throws when its start lies past the end of the
  // command.
  return s.board.guard.size() == 4 && c.size() >= 6 && c.compare(2, 4, s.board.guard) == 0;
}

}  // namespace

void AddBoardServiceHandlers(EmulatorDevice& device) {
  EmulatorDevice::Handler previous = device.GetHandler(0xFE);
  device.SetHandler(0xFE, [previous](const std::string& c, DeviceState& s) {
    const uint8_t sub = c.size() >= 2 ? At(c, 1) : 0;
    switch (sub) {
      case kSetEthernet:
        if (c.size() != 6 || At(c, 2) != kEthernetSpeed)
          return EmulatorDevice::Answer(c, kErrBadLength);
        s.board.ethernet100 = At(c, 3);
        return EmulatorDevice::Answer(c, 0);
      case kFNState:
        if (c.size() != 6 || At(c, 2) != kOSUSupport)
          return EmulatorDevice::Answer(c, kErrBadLength);
        return EmulatorDevice::Answer(c, 0, s.board.osuState);
      case kBoardVersion:
        if (c.size() != 6) return EmulatorDevice::Answer(c, kErrBadLength);
        return EmulatorDevice::Answer(c, 0, s.board.boardVersion);
      case kKeyUpdate:
      case kLastFDDate:
        if (!GuardOk(c, s)) return EmulatorDevice::Answer(c, kErrBadPassword);
        if (sub == kLastFDDate) {
          ++s.board.lastFDDateSets;
          return EmulatorDevice::Answer(c, 0);
        }
        ++s.board.keyUpdates;
        // The update is counted before this choice, so a result byte such as FEh still raises
        // keyUpdates.
        if (s.board.keyUpdateResult < 0) return EmulatorDevice::Answer(c, 0);
        return EmulatorDevice::Answer(c, 0,
                                      std::string(1, static_cast<char>(s.board.keyUpdateResult)));
      default:
        return previous ? previous(c, s) : EmulatorDevice::Answer(c, kErrUnknownCommand);
    }
  });
}

}  // namespace velkor::emu
