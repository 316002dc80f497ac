#pragma once
// What sysfs tells of the device behind a serial device path: for a USB
// device its vendor and product id and its product name.

#include <cstdint>
#include <string>

namespace velkor::serial {

struct TtyDeviceInfo {
  bool Usb = false;
  uint16_t Vid = 0;
  uint16_t Pid = 0;
  std::string Product;  // empty when the device names none
};

// Reads <sysfs>/class/tty/<name>/device and the USB device above it; a path
// that sysfs does not know gives a non-USB record.
TtyDeviceInfo DeviceInfo(const std::string& DevicePath);

// The sysfs mount point ("/sys"); tests point it at a tree of their own.
void SetSysfsRoot(const std::string& Root);
std::string SysfsRoot();

}  // namespace velkor::serial
