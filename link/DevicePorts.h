#pragma once
// Lists of COM ports: the fixed numbers 1..n and the ports this system maps.

#include <string>
#include <vector>

struct TDevicePort {
  std::string Name;
  int Number = 0;
};
using TDevicePortList = std::vector<TDevicePort>;

class TDevicePorts {
 public:
  static void GetPorts(TDevicePortList& Ports);
  static void GetDefaultPorts(TDevicePortList& Ports, int Count);
  // The mapped ports, sorted by number.
  static void GetSystemPorts(TDevicePortList& Ports);
  // The mapped ports a search may probe: a number mapped to two devices
  // opens neither, so it is left out and logged.
  // The texts of the numbers left out go to Skipped.
  static void GetSearchPorts(TDevicePortList& Ports, std::vector<std::string>* Skipped = nullptr);
  // True, and logged, when COMn names more than one device.
  static bool MappedTwice(int Number);
  // What a user reads of a port name mapped to several devices.
  static std::string MappedTwiceText(const std::string& PortName,
                                     const std::vector<std::string>& Paths);
  // What a user reads of a port name no device is mapped to.
  static std::string NotMappedText(const std::string& PortName);
  static std::string GetPortNames();
  static std::string GetSystemPortNames();
};
