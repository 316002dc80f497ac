/*
 * Finds the USB identity of a serial device by climbing the sysfs tree from its tty entry.
 * DeviceInfo resolves both the device path and the sysfs root, then goes up folder by folder until
 * one holds readable vendor and product ids. The root is shared state that a mutex guards.
 */
#include "platform/serial/SerialDeviceInfo.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace velkor::serial {

namespace {

std::mutex& RootLock() {
  static std::mutex m;
  return m;
}

std::string& Root() {
  static std::string root = "/sys";
  return root;
}

bool ReadLine(const std::filesystem::path& File, std::string& Line) {
  std::ifstream in(File);
  if (!in || !std::getline(in, Line)) return false;
  while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ')) Line.pop_back();
  return true;
}

bool ReadHex16(const std::filesystem::path& File, uint16_t& Value) {
  std::string line;
  // The four-character limit keeps a line of hex digits within 16 bits: "0403" gives 1027. Value
  // stays untouched on failure.
  if (!ReadLine(File, line) || line.empty() || line.size() > 4) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(line.c_str(), &end, 16);
  if (*end != '\0') return false;
  Value = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

void SetSysfsRoot(const std::string& Root_) {
  std::lock_guard<std::mutex> guard(RootLock());
  Root() = Root_;
}

std::string SysfsRoot() {
  std::lock_guard<std::mutex> guard(RootLock());
  return Root();
}

TtyDeviceInfo DeviceInfo(const std::string& DevicePath) {
  namespace fs = std::filesystem;
  TtyDeviceInfo info;
  std::error_code ec;
  fs::path device = fs::canonical(DevicePath, ec);
  if (ec) device = DevicePath;
  std::string name = device.filename().string();
  if (name.empty()) return info;
  // dir below has its links resolved, so the root must be resolved too, or the loop's comparison
  // with it might not match.
  fs::path root = fs::canonical(SysfsRoot(), ec);
  if (ec) return info;
  fs::path dir = fs::canonical(root / "class" / "tty" / name / "device", ec);
  if (ec) return info;
  // The USB device is the first folder above the interface with both ids.
  for (; dir != root && dir.has_relative_path() && dir != dir.parent_path();
       dir = dir.parent_path()) {
    uint16_t vid = 0, pid = 0;
    if (ReadHex16(dir / "idVendor", vid) && ReadHex16(dir / "idProduct", pid)) {
      info.Usb = true;
      info.Vid = vid;
      info.Pid = pid;
      // A missing product file leaves Product empty, and the record still counts as USB.
      ReadLine(dir / "product", info.Product);
      break;
    }
  }
  return info;
}

}  // namespace velkor::serial
