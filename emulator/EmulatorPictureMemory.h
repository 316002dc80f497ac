#pragma once
// The graphics memories as the host filled them: their lines read back as
// a picture of dots, and the loading commands held to the model's longest
// command, as the device's receive buffer holds them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;
struct DeviceState;

// Lines First … First + Count − 1 of a graphics memory as rows of dots, '1'
// set and '0' clear, eight a byte with the leftmost dot in the lowest bit; a
// line never loaded is an empty row.
std::vector<std::string> MemoryPicture(const std::map<uint16_t, std::string>& Memory,
                                       uint32_t First, int Count);

// The longest command the model takes (bytes 25 and 26 of its record).
uint16_t LongestCommand(const DeviceState& State);
void SetLongestCommand(DeviceState& State, uint16_t Length);

// C4h and 4Eh longer than the model's longest command are refused with the
// bad-length error, nothing loaded.
void AddPictureMemoryHandlers(EmulatorDevice& Device);

}  // namespace velkor::emu
