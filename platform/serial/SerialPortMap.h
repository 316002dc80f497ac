#pragma once
// COM port numbers and the devices they stand for. A number exists only when
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM maps it: the value's name
// is the device path, its data the port name ("COM3").

#include <string>
#include <utility>
#include <vector>

namespace velkor::serial {

inline constexpr const char* kSerialCommKey = "\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

// The device path of COMn; empty when the number is not mapped, and when it
// is mapped twice (one of the two devices may be gone or another one).
std::string ComPortPath(int ComNumber);

// Every device path mapped to COMn, in the registry's order.
std::vector<std::string> ComPortPaths(int ComNumber);

// Every (port name, device path) of the key in the registry's order.
std::vector<std::pair<std::string, std::string>> MappedPorts();
}  // namespace velkor::serial
