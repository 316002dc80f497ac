/*
 * Copies text lines that carry the journal flag onto a tape kept in the device state, and serves
 * the command that prints that tape or clears it. The text printing handlers are wrapped: the
 * earlier handler prints the line first, and the wrapper then looks at its answer. Each wrapper
 * captures the handler found at installation, so the printing handlers have to be registered
 * before.
 */
#include "emulator/EmulatorControlTape.h"

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kJournalFlag = 0x01;
constexpr size_t kFlagsAt = 5;
constexpr uint8_t kPrintTape = 0;
constexpr uint8_t kClearTape = 1;

// The text of a printing command: after the flags (and the font of 2Fh),
// up to the first zero byte.
std::string LineText(const std::string& c) {
  size_t at = At(c, 0) == 0x2F ? 7 : 6;
  std::string bytes = c.size() > at ? c.substr(at) : std::string();
  return AnsiToUnicode(bytes.substr(0, bytes.find('\0')), 1251);
}

// A text line that printed with the journal flag goes onto the tape too.
EmulatorDevice::Handler KeepJournalLine(EmulatorDevice::Handler printed) {
  return [printed](const std::string& c, DeviceState& s) {
    std::string answer = printed(c, s);
    // Byte 1 of the answer is the error byte, so a line the printing handler refused is not kept.
    if (answer.size() > 1 && answer[1] == 0 && c.size() > kFlagsAt &&
        (At(c, kFlagsAt) & kJournalFlag) != 0)
      s.controlTape.lines.push_back(LineText(c));
    return answer;
  };
}

std::string TapeOperation(const std::string& c, DeviceState& s) {
  if (c.size() != 6) return EmulatorDevice::Answer(c, kErrBadLength);
  uint8_t op = OperatorOf(c, s);
  if (op == 0) return EmulatorDevice::Answer(c, kErrBadPassword);
  switch (At(c, 5)) {
    case kPrintTape: {
      uint8_t code = 0;
      if (PrintBusy(s.cash, code)) return EmulatorDevice::Answer(c, code);
      // The lines stay on the tape, so printing twice repeats them. Clearing is a separate
      // operation that a busy printer does not hold up.
      for (const std::string& line : s.controlTape.lines) s.cash.paper.push_back(line);
      ++s.controlTape.printed;
      break;
    }
    case kClearTape:
      s.controlTape.lines.clear();
      ++s.controlTape.cleared;
      break;
    default:
      return EmulatorDevice::Answer(c, kErrBadLength);
  }
  return EmulatorDevice::Answer(c, 0, OneByte(op));
}

}  // namespace

void AddControlTapeHandlers(EmulatorDevice& device) {
  for (uint16_t code : {uint16_t{0x12}, uint16_t{0x17}, uint16_t{0x2F}})
    device.SetHandler(code, KeepJournalLine(device.GetHandler(code)));
  device.SetHandler(0xDF, TapeOperation);
}

}  // namespace velkor::emu
