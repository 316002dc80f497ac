/*
 * Looks up COM ports in the registry. MappedPorts reads the whole key afresh on each call, and the
 * two lookups filter its pairs by number, so no state is kept between calls.
 */
#include "platform/serial/SerialPortMap.h"

#include <strings.h>

#include "platform/registry/Registry.h"

namespace velkor::serial {

std::vector<std::pair<std::string, std::string>> MappedPorts() {
  std::vector<std::pair<std::string, std::string>> ports;
  try {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    // A key that does not open gives an empty list, as an unreadable one does.
    if (!reg.OpenKeyReadOnly(kSerialCommKey)) return ports;
    std::vector<std::string> names;
    reg.GetValueNames(names);
    for (const auto& path : names) {
      if (reg.GetDataType(path) != rdString) continue;
      ports.emplace_back(reg.ReadString(path), path);
    }
  } catch (const std::exception&) {
    // An unreadable hive maps no port.
    ports.clear();
  }
  return ports;
}

std::vector<std::string> ComPortPaths(int ComNumber) {
  std::vector<std::string> paths;
  if (ComNumber <= 0) return paths;
  std::string name = "COM" + std::to_string(ComNumber);
  for (const auto& [port, path] : MappedPorts())
    if (strcasecmp(port.c_str(), name.c_str()) == 0) paths.push_back(path);
  return paths;
}

std::string ComPortPath(int ComNumber) {
  std::vector<std::string> paths = ComPortPaths(ComNumber);
  return paths.size() == 1 ? paths.front() : std::string();
}

}  // namespace velkor::serial
