// The device codes, names and texts of unit untUtil (the checks and fields
// of the unit are in untUtil.cpp).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "foundation/BinUtils.h"
#include "foundation/TextCase.h"
#include "foundation/untUtil.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"

namespace {

// Length of the UTF-8 character that starts at s[pos].
size_t CharLength(const std::string& s, size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  size_t len = 1;
  if ((b & 0xE0) == 0xC0) {
    len = 2;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
  }
  return std::min(len, s.size() - pos);
}

// At most max characters of UTF-8 text, never cutting a character in two.
std::string CutChars(const std::string& s, size_t max) {
  size_t pos = 0;
  for (size_t n = 0; n < max && pos < s.size(); ++n) pos += CharLength(s, pos);
  return s.substr(0, pos);
}

}  // namespace

std::string Trim2(const std::string& Text) {
  size_t first = 0;
  size_t last = Text.size();
  while (first < last && static_cast<unsigned char>(Text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(Text[last - 1]) <= ' ') --last;
  std::string result = Text.substr(first, last - first);
  const size_t zero = result.find('\0');
  if (zero != std::string::npos) result.resize(zero);
  return result;
}

std::string GetTableName(const std::string& Name) {
  const std::string lower = velkor::LowerCase(Name);
  if (lower.empty()) return lower;
  const size_t len = CharLength(lower, 0);
  return velkor::UpperCase(lower.substr(0, len)) + lower.substr(len);
}

std::string GetAppName() {
  std::string name = velkor::paths::ProgramFileName();
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty()) name = program_invocation_short_name;
  return CutChars(name, 260);
}

std::string GetCompName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof(buf) - 1) != 0) return {};
  std::string name(buf);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return CutChars(name, 15);
}

void NTDeleteRegKey(const std::string& Key, HKEY Root) {
  try {
    TRegistry reg(Root);
    if (!reg.OpenKey(Key, false)) return;
    reg.CloseKey();
    // The registry deletes the subkeys depth first in one transaction.
    reg.DeleteKey(Key);
  } catch (const ERegistryException&) {
    // The hive cannot be written: the key stays whole.
  }
}

std::string TimeToStr1C(TDateTime Time) {
  double frac = std::fabs(Time - std::trunc(Time));
  if (!std::isfinite(frac)) frac = 0;
  // Whole milliseconds of the day; a time that rounds up to midnight stays
  // in its own day.
  auto ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
  if (ms >= 86400000) ms = 86399999;
  const int64_t secs = ms / 1000;
  return fmt::format("{:02}:{:02}:{:02}", secs / 3600, secs / 60 % 60, secs % 60);
}

uint32_t ByteToTimeout(uint8_t B) {
  if (B <= 150) return B;
  if (B <= 249) return (B - 149u) * 150u;
  return (B - 248u) * 15000u;
}

uint8_t TimeoutToByte(uint32_t T) {
  if (T < 151) return static_cast<uint8_t>(T);
  if (T <= 15000) return static_cast<uint8_t>(Round2(T / 150.0) + 149);
  if (T <= 105000) return static_cast<uint8_t>(Round2(T / 15000.0) + 248);
  // Longer than the code can express: the longest code, not a wrapped byte.
  return 255;
}

uint16_t DecodeTCPPort(uint8_t B) {
  return static_cast<uint16_t>((B >> 4) * 4096 + 48 + (B & 0x0F));
}

uint8_t EncodeTCPPort(uint16_t Port) {
  return static_cast<uint8_t>(((Port >> 12) << 4) | (Port & 0x0F));
}

std::vector<uint16_t> DeviceTCPPorts() {
  std::vector<uint16_t> ports;
  ports.reserve(256);
  for (int code = 0; code < 256; ++code) ports.push_back(DecodeTCPPort(static_cast<uint8_t>(code)));
  return ports;
}

TDeviceModel MetricsToModel(int Model, int MajorType, int MinorType, int MajorProtocolVersion,
                            int MinorProtocolVersion) {
  if (MajorType != 0 || MinorType != 0) {
    return (MajorType == 5 && MinorType == 0 && Model == 0) ? dmKind16 : dmUnknown;
  }
  if (Model == 0) {
    const bool v14 =
        MajorProtocolVersion > 1 || (MajorProtocolVersion == 1 && MinorProtocolVersion >= 4);
    return v14 ? dmKind2 : dmKind1;
  }
  static constexpr struct {
    int Model;
    TDeviceModel Kind;
  } kKinds[] = {
      {1, dmKind3},   {2, dmKind4},    {3, dmKind5},    {4, dmKind6},    {5, dmKind7},
      {6, dmKind9},   {7, dmKind10},   {8, dmKind12},   {9, dmKind13},   {10, dmKind15},
      {11, dmKind8},  {12, dmKind14},  {14, dmKind11},  {19, dmKind22},  {20, dmKind21},
      {21, dmKind23}, {22, dmKind24},  {23, dmKind25},  {24, dmKind26},  {25, dmKind27},
      {26, dmKind28}, {248, dmKind20}, {249, dmKind19}, {250, dmKind17}, {252, dmKind18},
  };
  for (const auto& k : kKinds) {
    if (k.Model == Model) return k.Kind;
  }
  return dmUnknown;
}
