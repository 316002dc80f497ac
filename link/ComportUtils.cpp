/*
 * Lists the mapped serial ports by building a friendly name and a hardware string for each and
 * then parsing those strings back. The COM number comes out of the friendly name, and vid and pid
 * are read from HWStr at each call, so the text formats written in EnumPorts and the parsers here
 * must change together.
 */
#include "link/ComportUtils.h"

#include <fmt/format.h>

#include <cctype>

#include "foundation/LogFile.h"
#include "platform/serial/SerialDeviceInfo.h"
#include "platform/serial/SerialPortMap.h"

namespace {

// The cast matters: bytes of 0x80 and above, as in UTF-8 names, would be negative in a signed char
// and be trimmed as well.
std::string TrimRight(std::string S) {
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.pop_back();
  return S;
}

std::string Trim(const std::string& S) {
  size_t b = 0;
  while (b < S.size() && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  return TrimRight(S.substr(b));
}

// Four hex digits at Pos; 0 when there are fewer or one is not hex.
uint16_t Hex4(const std::string& S, size_t Pos) {
  if (Pos + 4 > S.size()) return 0;
  uint16_t v = 0;
  for (size_t i = Pos; i < Pos + 4; ++i) {
    int c = std::tolower(static_cast<unsigned char>(S[i]));
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return 0;
    // "1a2b" runs through 1, 26, 418 and 6699, which is 0x1A2B; four digits cannot overflow 16
    // bits.
    v = static_cast<uint16_t>(v * 16 + d);
  }
  return v;
}

}  // namespace

uint16_t TSerialPortRec::vid() const {
  uint16_t v = 0, p = 0;
  VidPidFromHWStr(HWStr, v, p);
  return v;
}

uint16_t TSerialPortRec::pid() const {
  uint16_t v = 0, p = 0;
  VidPidFromHWStr(HWStr, v, p);
  return p;
}

int32_t ComNumberFromFriendlyName(const std::string& FriendlyName) {
  if (FriendlyName.find("(LPT") != std::string::npos) return -1;
  size_t at = FriendlyName.find("(COM");
  if (at == std::string::npos) return -1;
  at += 4;
  size_t end = FriendlyName.find(')', at);
  if (end == std::string::npos) return -1;
  std::string digits = Trim(FriendlyName.substr(at, end - at));
  // Nine digits at most keep the value within int, so stoi below cannot throw.
  if (digits.empty() || digits.size() > 9) return -1;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  return std::stoi(digits);
}

void VidPidFromHWStr(const std::string& HWStr, uint16_t& Vid, uint16_t& Pid) {
  Vid = 0;
  Pid = 0;
  std::string lower = HWStr;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t v = lower.find("vid_");
  if (v == std::string::npos) return;
  Vid = Hex4(lower, v + 4);
  // Searched from the start of the string, so the two ids may stand in either order.
  size_t p = lower.find("pid_");
  if (p != std::string::npos) Pid = Hex4(lower, p + 4);
}

void EnumPorts(TSerialPorts& Ports) {
  TLogFile& log = *Logger();
  log.Debug("EnumPorts");
  Ports.clear();
  for (const auto& [portName, path] : velkor::serial::MappedPorts()) {
    velkor::serial::TtyDeviceInfo info = velkor::serial::DeviceInfo(path);
    TSerialPortRec rec;
    rec.FriendlyName =
        TrimRight((info.Product.empty() ? path : info.Product) + " (" + portName + ")");
    rec.ComNumber = ComNumberFromFriendlyName(rec.FriendlyName);
    rec.Name = "COM" + std::to_string(rec.ComNumber);
    if (info.Usb) rec.HWStr = fmt::format("USB\\VID_{:04X}&PID_{:04X}", info.Vid, info.Pid);
    // A mapped name that yields no number, such as one not of the form COMn, is left out of the
    // list and the log.
    if (rec.ComNumber < 0) continue;
    log.Debug("  " + rec.Name);
    log.Debug("  " + rec.FriendlyName);
    log.Debug("  " + rec.HWStr);
    log.Debug(fmt::format("  vid={:04X} pid={:04X}", rec.vid(), rec.pid()));
    log.Debug("----------------");
    Ports.push_back(std::move(rec));
  }
}
