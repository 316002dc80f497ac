#include "platform/com/Guid.h"

#include <fmt/format.h>

std::string GUIDToString(const GUID& g) {
  return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}",
                     g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                     g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

GUID StringToGUID(std::string_view s) {
  GUID g;
  if (!velkor::com::ParseGUID(s, g))
    throw std::invalid_argument("'" + std::string(s) + "' is not a valid GUID value");
  return g;
}
