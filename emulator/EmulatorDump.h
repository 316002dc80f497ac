#pragma once
// The device's memory dumps: 01h names a unit and answers its block count,
// 02h gives the next block (the unit, its number from 1, the bytes), 03h
// ends the stream. Each unit's image is set by the test; units without one
// refuse the request.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace velkor::emu {

class EmulatorDevice;

struct DumpState {
  // The image of each unit; the last block is filled up with zero bytes.
  std::map<uint8_t, std::string> images;
  // The stream in progress: its unit and the blocks already given.
  bool streaming = false;
  uint8_t unit = 0;
  uint16_t blocksSent = 0;
  // Streams ended by 03h.
  int interrupts = 0;
};

// Bytes a block of the unit carries.
size_t DumpBlockSize(uint8_t unit);
// Blocks the unit's image takes.
uint16_t DumpBlockCount(const DumpState& s, uint8_t unit);

void AddDumpHandlers(EmulatorDevice& device);

}  // namespace velkor::emu
