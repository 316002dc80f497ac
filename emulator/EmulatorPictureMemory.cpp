/*
 * Reads a graphics memory back as rows of dots and holds the block loading commands to a length
 * limit. The limit lives in the device's own model record, so whatever SetLongestCommand writes
 * there is what the wrapped handlers compare against on their next command. The handlers to be
 * wrapped must be installed first, since a code without one is passed over.
 */
#include "emulator/EmulatorPictureMemory.h"

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"

namespace velkor::emu {
namespace {

constexpr size_t kLongestCommandByte = 25;
// The block loading commands: several lines of the classic memory (C4h) and
// lines of the 512 memory (4Eh).
constexpr uint16_t kBlockCommands[] = {0xC4, 0x4E};

}  // namespace

std::vector<std::string> MemoryPicture(const std::map<uint16_t, std::string>& Memory,
                                       uint32_t First, int Count) {
  std::vector<std::string> rows;
  for (int i = 0; i < Count; ++i) {
    std::string row;
    auto it = Memory.find(static_cast<uint16_t>(First + static_cast<uint32_t>(i)));
    if (it != Memory.end())
      for (size_t d = 0; d < it->second.size() * 8; ++d)
        row += ((At(it->second, d / 8) >> (d % 8)) & 1) != 0 ? '1' : '0';
    rows.push_back(row);
  }
  return rows;
}

// Low byte first: bytes 0x90 and 0x01 give 0x0190, that is 400.
uint16_t LongestCommand(const DeviceState& State) {
  return static_cast<uint16_t>(State.ModelByte(kLongestCommandByte) |
                               (State.ModelByte(kLongestCommandByte + 1) << 8));
}

void SetLongestCommand(DeviceState& State, uint16_t Length) {
  // A record too short for both bytes is left unchanged.
  if (State.modelParams.size() < kLongestCommandByte + 2) return;
  State.modelParams[kLongestCommandByte] = static_cast<char>(Length & 0xFF);
  State.modelParams[kLongestCommandByte + 1] = static_cast<char>(Length >> 8);
}

void AddPictureMemoryHandlers(EmulatorDevice& Device) {
  for (uint16_t code : kBlockCommands) {
    EmulatorDevice::Handler inner = Device.GetHandler(code);
    if (!inner) continue;
    Device.SetHandler(code, [inner](const std::string& c, DeviceState& s) {
      // The size counts the whole command, code included; one exactly at the limit still passes.
      if (c.size() > LongestCommand(s)) return EmulatorDevice::Answer(c, kErrBadLength);
      return inner(c, s);
    });
  }
}

}  // namespace velkor::emu
