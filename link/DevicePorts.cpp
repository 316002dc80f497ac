/*
 * Builds port lists either by counting or from the system's port map, and the texts shown for
 * them. GetSystemPorts parses and sorts the mapped names; GetSearchPorts narrows that list to one
 * entry per number and drops numbers that name several devices.
 */
#include "link/DevicePorts.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "foundation/LangUtils.h"
#include "foundation/LogFile.h"
#include "platform/serial/SerialPortMap.h"

namespace {

// Every name ends in CR LF, the last one too; an empty list gives an empty text.
std::string ToLines(const TDevicePortList& Ports) {
  std::string text;
  for (const auto& p : Ports) text += p.Name + "\r\n";
  return text;
}

}  // namespace

void TDevicePorts::GetPorts(TDevicePortList& Ports) {
  GetDefaultPorts(Ports, 256);
}

void TDevicePorts::GetDefaultPorts(TDevicePortList& Ports, int Count) {
  Ports.clear();
  // These names have a space, "COM 5", unlike the mapped names, which are kept as written.
  for (int i = 1; i <= Count; ++i) Ports.push_back({"COM " + std::to_string(i), i});
}

void TDevicePorts::GetSystemPorts(TDevicePortList& Ports) {
  Ports.clear();
  for (const auto& mapped : velkor::serial::MappedPorts()) {
    const std::string& name = mapped.first;
    if (name.size() < 4) continue;
    int number = 0;
    const char* first = name.data() + 3;
    const char* last = name.data() + name.size();
    auto [end, ec] = std::from_chars(first, last, number);
    // The whole rest after the first three characters must be a number: "COM12" gives 12, while
    // "COM1a" stops early and is skipped, as is a value too big for int.
    if (ec != std::errc() || end != last) continue;
    bool known = std::any_of(Ports.begin(), Ports.end(),
                             [&](const TDevicePort& p) { return p.Name == name; });
    if (!known) Ports.push_back({name, number});
  }
  // Sorting by number puts COM2 before COM10 and brings equal numbers together, which the unique
  // call in GetSearchPorts needs.
  std::stable_sort(Ports.begin(), Ports.end(),
                   [](const TDevicePort& a, const TDevicePort& b) { return a.Number < b.Number; });
}

void TDevicePorts::GetSearchPorts(TDevicePortList& Ports, std::vector<std::string>* Skipped) {
  GetSystemPorts(Ports);
  // One probe per number, whatever case its names are written in.
  Ports.erase(
      std::unique(Ports.begin(), Ports.end(),
                  [](const TDevicePort& a, const TDevicePort& b) { return a.Number == b.Number; }),
      Ports.end());
  std::erase_if(Ports, [&](const TDevicePort& p) {
    if (!MappedTwice(p.Number)) return false;
    // Texts are appended; what the caller's list already held stays.
    if (Skipped)
      Skipped->push_back(MappedTwiceText("COM" + std::to_string(p.Number),
                                         velkor::serial::ComPortPaths(p.Number)));
    return true;
  });
}

std::string TDevicePorts::MappedTwiceText(const std::string& PortName,
                                          const std::vector<std::string>& Paths) {
  return fmt::format("{} {}: {}", PortName, GetRes("назначен нескольким устройствам"),
                     fmt::join(Paths, ", "));
}

std::string TDevicePorts::NotMappedText(const std::string& PortName) {
  return PortName + " " + GetRes("не назначен ни одному устройству");
}

bool TDevicePorts::MappedTwice(int Number) {
  const std::vector<std::string> paths = velkor::serial::ComPortPaths(Number);
  // A number with no device at all is not a double mapping and gives false without a log line.
  if (paths.size() < 2) return false;
  Logger()->Error(
      fmt::format("COM{} is mapped to {}: not searched", Number, fmt::join(paths, " and ")));
  return true;
}

std::string TDevicePorts::GetPortNames() {
  TDevicePortList ports;
  GetPorts(ports);
  return ToLines(ports);
}

std::string TDevicePorts::GetSystemPortNames() {
  TDevicePortList ports;
  GetSystemPorts(ports);
  return ToLines(ports);
}
