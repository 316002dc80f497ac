/*
 * Holds the relay's devices in memory and moves them between an INI file, a JSON text and lookups
 * by COM number. ReadFromFile skips a device that clashes with an earlier one, while AddSafe
 * applies the same rules by raising. AddAuto picks a free TCP port and address pair and leaves the
 * final checks to AddSafe. Both ways in keep COM numbers, TCP ports and addresses unique, but the
 * non-const Devices() lets a caller change the list without these checks.
 */
#include "link/PPPServiceSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "foundation/IniFile.h"
#include "foundation/LogFile.h"
#include "link/ServiceManager.h"
#include "platform/paths/Paths.h"

namespace {

constexpr const char* kSettings = "settings";
// A section lacking one of these gives no device, so a key added here must be written by
// SaveToSection too, or saved devices no longer load.
constexpr const char* kDeviceKeys[] = {"TCPPort", "TCPPortKKT", "SocksPort", "IP", "IPKKT", "DNS"};

// A whole signed decimal number, as the section names carry it.
bool ParseInt(const std::string& Text, int32_t& Value) {
  const char* first = Text.data();
  const char* last = first + Text.size();
  // std::from_chars takes a minus sign but no plus, so the plus is skipped by hand.
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, Value);
  // The whole text must be used up: "5x" stops before the x and fails.
  return ec == std::errc() && end == last && first != last;
}

}  // namespace

bool TPPPDevice::ReadFromSection(const TIniFile& Ini, const std::string& Section) {
  if (Section.find("COM") == std::string::npos) return false;
  int32_t number = 0;
  // The number starts at the fourth character: "COM12" gives 12, and a bare "COM" is too short.
  if (Section.size() < 4 || !ParseInt(Section.substr(3), number)) return false;
  for (const char* key : kDeviceKeys)
    if (!Ini.ValueExists(Section, key)) return false;
  const int32_t port = Ini.ReadInteger(Section, "TCPPort", 7777);
  if (port < 1 || port > 65535) {
    // Cut to 16 bits it would name some other program's port.
    Logger()->Error(fmt::format("[{}] TCPPort={} is outside 1..65535: no device", Section, port));
    return false;
  }
  // Nothing is assigned until every check has passed, which is what keeps the device unchanged on
  // false.
  ComNumber = number;
  TCPPort = port;
  TCPPortKKT = Ini.ReadInteger(Section, "TCPPortKKT", 7778);
  SocksPort = Ini.ReadInteger(Section, "SocksPort", 1080);
  IP = Ini.ReadString(Section, "IP", "");
  IPKKT = Ini.ReadString(Section, "IPKKT", "");
  DNS = Ini.ReadString(Section, "DNS", "");
  return true;
}

// ComNumber is not among the keys: it is kept in the section name alone, which SaveToFile makes
// from it.
void TPPPDevice::SaveToSection(TIniFile& Ini, const std::string& Section) const {
  Ini.WriteInteger(Section, "TCPPort", TCPPort);
  Ini.WriteInteger(Section, "TCPPortKKT", TCPPortKKT);
  Ini.WriteInteger(Section, "SocksPort", SocksPort);
  Ini.WriteString(Section, "IP", IP);
  Ini.WriteString(Section, "IPKKT", IPKKT);
  Ini.WriteString(Section, "DNS", DNS);
}

std::string TPPPDevice::ToJsonString() const {
  nlohmann::ordered_json json;
  json["handle_signals"] = false;
  json["resender"] = {{"host", "localhost"},
                      {"port", TCPPort},
                      {"remote_port", TCPPortKKT},
                      {"socks_port", SocksPort}};
  json["transport"] = {{"type", "serial"}, {"path", fmt::format("COM{}", ComNumber)}};
  json["ppp"] = {{"our_ip", IPKKT}, {"peer_ip", IP}, {"peer_dns", DNS}};
  // With the default handler, dump throws on text that is not valid UTF-8; replace puts a
  // substitute character there instead.
  return json.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string TPPPServiceSettings::GetConfigPath() {
  // Not CommonDataDir: its fall-back to the caller's own folder would give the
  // service and the driver two different files.
  return velkor::paths::Join(velkor::paths::CommonDataRoot(), "Korvath/Ostvel/Vellink.ini");
}

std::string TPPPServiceSettings::GetPPPServiceConfigFileName() {
  if (GetServiceExecutablePath(kPPPServiceName).empty()) return {};
  return GetConfigPath();
}

void TPPPServiceSettings::ReadFromFile(const std::string& FileName) {
  // Cleared before anything can raise, so after a failed read no devices of the former file
  // remain.
  FDevices.clear();
  struct stat st {};
  if (stat(FileName.c_str(), &st) == 0) {
    // Opening a directory read-only can succeed, so it is refused by its type. The descriptor only
    // proves that the file can be read and is closed at once.
    const int fd = S_ISDIR(st.st_mode) ? -1 : open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw std::runtime_error(
          fmt::format("{}: {}", FileName, std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno)));
    close(fd);
  }
  TIniFile ini(FileName);
  FLog = ini.ReadBool(kSettings, "Log", false);
  FLogFile = ini.ReadString(kSettings, "LogFile", "vellinkservice.log");
  FAddFirewallRule = ini.ReadBool(kSettings, "AddFirewallRule", true);
  for (const std::string& section : ini.ReadSections()) {
    TPPPDevice device;
    if (!device.ReadFromSection(ini, section)) continue;
    // The section read first wins: a later one with the same COM number or TCP port is dropped.
    if (HasCOMNumber(device.ComNumber) || HasTCPPort(device.TCPPort)) continue;
    // IP and IPKKT share one set of addresses, so each is compared with both fields of the earlier
    // devices. If one device holds .1 and .2, a later one with .2 as its IP is skipped.
    if (HasIP(device.IP) || HasIPKKT(device.IPKKT) || HasIP(device.IPKKT) || HasIPKKT(device.IP) ||
        device.IP == device.IPKKT)
      continue;
    FDevices.push_back(device);
  }
}

void TPPPServiceSettings::SaveToFile(const std::string& FileName) const {
  TIniFile ini(FileName);
  // Without this, the section of a device removed from the list could stay in the file.
  ini.Clear();
  ini.WriteBool(kSettings, "Log", FLog);
  ini.WriteString(kSettings, "LogFile", FLogFile);
  ini.WriteBool(kSettings, "AddFirewallRule", FAddFirewallRule);
  for (const TPPPDevice& device : FDevices)
    device.SaveToSection(ini, fmt::format("COM{}", device.ComNumber));
  ini.UpdateFile();
}

void TPPPServiceSettings::AddSafe(int32_t ComNumber, int32_t TCPPort, int32_t TCPPortKKT,
                                  int32_t SocksPort, const std::string& IP,
                                  const std::string& IPKKT, const std::string& DNS) {
  if (HasCOMNumber(ComNumber))
    throw std::runtime_error("Устройство с таким номером COM порта уже добавлено");
  if (HasTCPPort(TCPPort))
    throw std::runtime_error("Устройство с таким номером TCP порта уже добавлено");
  if (HasIPKKT(IP) || HasIP(IP))
    throw std::runtime_error("Устройство с таким адресом IP уже добавлено");
  if (HasIPKKT(IPKKT) || HasIP(IPKKT))
    throw std::runtime_error("Устройство с таким адресом IP KKT уже добавлено");
  if (IP == IPKKT) throw std::runtime_error("Адреса IP и KKT IP не должны совпадать");
  // The values go in by position, so the fields of TPPPDevice must keep their order: swapping the
  // two TCP ports there would still compile.
  FDevices.push_back({ComNumber, TCPPort, TCPPortKKT, SocksPort, IP, IPKKT, DNS});
}

void TPPPServiceSettings::AddAuto(int32_t ComNumber, int32_t StartTCPPort, int32_t TCPPortKKT) {
  // Counts up from the start: with 7777 and 7778 taken, a start of 7777 gives 7779.
  int32_t port = StartTCPPort;
  while (port <= 65535 && HasTCPPort(port)) ++port;
  // No free port left: the port clash's own text.
  if (port > 65535) throw std::runtime_error("Устройство с таким номером TCP порта уже добавлено");
  auto used = [this](const std::string& A) { return HasIP(A) || HasIPKKT(A); };
  std::string ip, ipkkt;
  // The pairs overlap: when .1 and .2 are taken, i = 2 fails on .2 as well, and i = 3 gives .3 and
  // .4.
  for (int i = 1; i <= 254; ++i) {
    const std::string a = fmt::format("192.168.1.{}", i);
    const std::string b = fmt::format("192.168.1.{}", i + 1);
    if (!used(a) && !used(b)) {
      ip = a;
      ipkkt = b;
      break;
    }
  }
  // If no pair was free, both addresses are still empty, and AddSafe refuses them, at the latest
  // because they are equal.
  AddSafe(ComNumber, port, TCPPortKKT, 1080, ip, ipkkt, "8.8.8.8");
}

int32_t TPPPServiceSettings::GetTCPPortByComNumber(int32_t ComNumber) const {
  for (const TPPPDevice& device : FDevices)
    if (device.ComNumber == ComNumber) return device.TCPPort;
  // No device read from a file can have this port, as ReadFromSection accepts only 1..65535.
  return -1;
}

bool TPPPServiceSettings::HasCOMNumber(int32_t Value) const {
  for (const TPPPDevice& device : FDevices)
    if (device.ComNumber == Value) return true;
  return false;
}

bool TPPPServiceSettings::HasTCPPort(int32_t Value) const {
  for (const TPPPDevice& device : FDevices)
    if (device.TCPPort == Value) return true;
  return false;
}

// Compares the text, not the address: one address spelled in two ways counts as two.
bool TPPPServiceSettings::HasIP(const std::string& Value) const {
  for (const TPPPDevice& device : FDevices)
    if (device.IP == Value) return true;
  return false;
}

bool TPPPServiceSettings::HasIPKKT(const std::string& Value) const {
  for (const TPPPDevice& device : FDevices)
    if (device.IPKKT == Value) return true;
  return false;
}
