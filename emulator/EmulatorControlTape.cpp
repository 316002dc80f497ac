#include "emulator/EmulatorControlTape.h"

#include <cstdint>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

// Bit 0 of a print command's flags byte: the journal ribbon.
constexpr uint8_t kJournalRibbon = 0x01;
constexpr uint8_t kPrintTape = 0;
constexpr uint8_t kClearTape = 1;

// A text line the device printed on the journal ribbon goes on the tape as
// the roll shows it.
EmulatorDevice::Handler KeptOnTape(EmulatorDevice::Handler print) {
  return [print](const std::string& c, DeviceState& s) {
    const size_t paperBefore = s.cash.paper.size();
    std::string answer = print(c, s);
    const bool printed = answer.size() > 1 && At(answer, 1) == 0;
    if (printed && c.size() > 5 && (At(c, 5) & kJournalRibbon) != 0 &&
        s.cash.paper.size() > paperBefore)
      s.controlTape.lines.push_back(s.cash.paper.back());
    return answer;
  };
}

// DFh: password, operation (0 print, 1 clear).
std::string TapeOperation(const std::string& c, DeviceState& s) {
  if (c.size() < 6) return EmulatorDevice::Answer(c, kErrBadLength);
  const uint8_t op = OperatorOf(c, s);
  if (op == 0) return EmulatorDevice::Answer(c, kErrBadPassword);
  const uint8_t operation = At(c, 5);
  if (operation != kPrintTape && operation != kClearTape)
    return EmulatorDevice::Answer(c, kErrBadLength);
  uint8_t busy = 0;
  if (PrintBusy(s.cash, busy)) return EmulatorDevice::Answer(c, busy);
  auto& tape = s.controlTape.lines;
  if (operation == kClearTape) {
    tape.clear();
  } else {
    s.cash.paper.push_back(kControlTapeTitle);
    s.cash.paper.insert(s.cash.paper.end(), tape.begin(), tape.end());
    s.cash.printingPolls = s.cash.printPollsPerDocument;
    s.cash.printingMode = 0;
  }
  return EmulatorDevice::Answer(c, 0, OneByte(op));
}

}  // namespace

void AddControlTapeHandlers(EmulatorDevice& device) {
  for (uint16_t code : {0x17, 0x12, 0x2F})
    device.SetHandler(code, KeptOnTape(device.GetHandler(code)));
  device.SetHandler(0xDF, TapeOperation);
}

}  // namespace velkor::emu
