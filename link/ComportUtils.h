#pragma once
// The present serial ports: every port the SERIALCOMM map names, with what
// sysfs tells of its device.

#include <cstdint>
#include <string>
#include <vector>

struct TSerialPortRec {
  std::string Name;          // "COM" and the number
  std::string FriendlyName;  // the product name or device path, then " (COMn)"
  std::string HWStr;         // "USB\VID_xxxx&PID_yyyy" for a USB device, else empty
  int32_t ComNumber = -1;    // from the friendly name; -1 when it names none

  uint16_t vid() const;
  uint16_t pid() const;
};

using TSerialPorts = std::vector<TSerialPortRec>;

// Fills the list, emptied first, in the map's order.
void EnumPorts(TSerialPorts& Ports);

// The number after the first "(COM" up to the next ")"; -1 for a name with
// "(LPT", without "(COM" or ")", or without a valid number.
int32_t ComNumberFromFriendlyName(const std::string& FriendlyName);
// The four hex digits after "vid_" and then "pid_" (any case); 0 when absent
// or not hex, and both 0 without "vid_".
void VidPidFromHWStr(const std::string& HWStr, uint16_t& Vid, uint16_t& Pid);
