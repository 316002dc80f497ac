// Where the table editor windows were last, per table number.

#include <string>

#include "foundation/untUtil.h"
#include "platform/registry/Registry.h"

namespace {

// Stores a table editor window's four coordinates as integers under one registry key and reads
// them back. ReadTableWindowParams and SaveTableWindowParams both build value names from ValueName
// and kNames, so table 5 uses Table5.Left and so on, and the array order has to stay that of the
// placement's fields. Failures raise nothing: reading answers false and saving simply returns.
constexpr const char kTableParamsKey[] = "\\SOFTWARE\\Korvath\\Ostvel\\TableParams";

std::string ValueName(int32_t TableNumber, const char* What) {
  return "Table" + std::to_string(TableNumber) + "." + What;
}

// The names as the settings have always been stored, "Heigth" included.
constexpr const char* kNames[4] = {"Left", "Top", "Width", "Heigth"};

}  // namespace

bool ReadTableWindowParams(int32_t TableNumber, TWindowPlacement& Placement, HKEY Root) {
  try {
    TRegistry reg(Root);
    if (!reg.OpenKey(kTableParamsKey, true)) return false;
    int32_t v[4];
    for (int i = 0; i < 4; ++i) {
      const std::string name = ValueName(TableNumber, kNames[i]);
      // One missing value ends the read before Placement is assigned, so the caller's placement is
      // never half replaced.
      if (!reg.ValueExists(name)) return false;
      v[i] = reg.ReadInteger(name);
    }
    Placement = {v[0], v[1], v[2], v[3]};
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void SaveTableWindowParams(int32_t TableNumber, const TWindowPlacement& Placement, HKEY Root) {
  try {
    TRegistry reg(Root);
    if (!reg.OpenKey(kTableParamsKey, true)) return;
    const int32_t v[4] = {Placement.Left, Placement.Top, Placement.Width, Placement.Height};
    for (int i = 0; i < 4; ++i) reg.WriteInteger(ValueName(TableNumber, kNames[i]), v[i]);
  } catch (const std::exception&) {
  }
}
