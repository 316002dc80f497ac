/*
 * Streams a unit's memory image in numbered blocks. The 01h handler picks the unit and rewinds,
 * each 02h takes the next slice, and 03h closes the stream; the position lives in DumpState
 * between commands. AddDumpHandlers wraps the 03h handler it finds, so one that should still run
 * must be registered before it.
 */
#include "emulator/EmulatorDump.h"

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kErrBadParams = 0x33;
// No stream open, or every block of it given.
constexpr uint8_t kErrNoDumpData = 0x34;
constexpr uint8_t kCashCorePrograms = 0x86;

}  // namespace

size_t DumpBlockSize(uint8_t unit) {
  return unit == kCashCorePrograms ? 248 : 32;
}

// Rounds up: 33 bytes in blocks of 32 count as (33 + 31) / 32 = 2. An empty image gives 0, the
// same as a unit without one.
uint16_t DumpBlockCount(const DumpState& s, uint8_t unit) {
  auto it = s.images.find(unit);
  if (it == s.images.end()) return 0;
  const size_t size = DumpBlockSize(unit);
  return static_cast<uint16_t>((it->second.size() + size - 1) / size);
}

void AddDumpHandlers(EmulatorDevice& device) {
  // Dump request: password, unit.
  device.SetHandler(0x01, [](const std::string& c, DeviceState& s) {
    if (!EmulatorDevice::PasswordOk(c, s)) return EmulatorDevice::Answer(c, kErrBadPassword);
    if (c.size() < 6) return EmulatorDevice::Answer(c, kErrBadLength);
    const uint8_t unit = At(c, 5);
    if (!s.dump.images.count(unit)) return EmulatorDevice::Answer(c, kErrBadParams);
    // A refused request returns above this point and leaves a stream already open as it was.
    s.dump.streaming = true;
    s.dump.unit = unit;
    s.dump.blocksSent = 0;
    std::string d;
    Put(d, DumpBlockCount(s.dump, unit), 2);
    return EmulatorDevice::Answer(c, 0, d);
  });
  // The next block: password.
  device.SetHandler(0x02, [](const std::string& c, DeviceState& s) {
    if (!EmulatorDevice::PasswordOk(c, s)) return EmulatorDevice::Answer(c, kErrBadPassword);
    DumpState& d = s.dump;
    if (!d.streaming || d.blocksSent >= DumpBlockCount(d, d.unit))
      return EmulatorDevice::Answer(c, kErrNoDumpData);
    const size_t size = DumpBlockSize(d.unit);
    std::string block = d.images[d.unit].substr(d.blocksSent * size, size);
    block.resize(size, '\0');
    // Counted before it is written, so blocks are numbered from 1. Streaming stays true past the
    // last block; the count check is what refuses further reads.
    ++d.blocksSent;
    std::string data(1, static_cast<char>(d.unit));
    Put(data, d.blocksSent, 2);
    return EmulatorDevice::Answer(c, 0, data + block);
  });
  // The end of the stream; the handler that was there still runs.
  EmulatorDevice::Handler previous = device.GetHandler(0x03);
  device.SetHandler(0x03, [previous](const std::string& c, DeviceState& s) {
    std::string answer = previous ? previous(c, s) : EmulatorDevice::Answer(c, 0);
    // If the earlier handler refuses, the stream stays open and no interrupt is counted.
    if (answer.size() >= 2 && answer[1] == 0) {
      s.dump.streaming = false;
      ++s.dump.interrupts;
    }
    return answer;
  });
}

}  // namespace velkor::emu
