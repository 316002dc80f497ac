/*
 * Keeps documents off the emulated paper while the print switch is set, without changing what the
 * commands answer. Each wrapped handler runs in full, and what it appended to the paper lines and
 * dot rows is then cut off again. The switch is an ordinary table field read afresh for each
 * command, so a table write takes effect without further calls.
 */
#include "emulator/EmulatorPrintSwitch.h"

#include <cstdint>
#include <string>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"

namespace velkor::emu {

namespace {

// Little-endian value of a field in row 1; a missing or empty one counts as 0, which leaves
// printing on.
uint64_t FieldValue(const DeviceState& s, uint8_t table, uint8_t field) {
  auto it = s.tableValues.find({table, 1, field});
  if (it == s.tableValues.end() || it->second.empty()) return 0;
  return Le(it->second, 0, static_cast<int>(it->second.size()));
}

void DescribeFields(DeviceState& s) {
  using F = DeviceState::TableField;
  if (s.fields.count({1, 48}) == 0) {
    s.fields[{1, 48}] = F{"Не печатать документ", false, 1, 0, 1};
    s.tableValues[{1, 1, 48}] = std::string(1, '\0');
  }
  if (s.fields.count({17, 7}) == 0) {
    s.fields[{17, 7}] = F{"Печать документов", false, 1, 0, 2};
    s.tableValues[{17, 1, 7}] = std::string(1, '\0');
  }
  // The FN table's tax-service site, where only a placeholder stands.
  auto site = s.fields.find({kFNTable, 13});
  if (site == s.fields.end() || !site->second.isString) {
    s.fields[{kFNTable, 13}] = F{"Адрес сайта ФНС", true, 64, 0, 0};
    s.SetTableText(kFNTable, 1, 13, "www.nalog.gov.ru");
  }
}

}  // namespace

bool PrintingOff(const DeviceState& state) {
  if (state.ModelFlag(kCashCoreBit)) return FieldValue(state, 1, 48) == 1;
  return FieldValue(state, 17, 7) == 2;
}

void AddPrintSwitchHandlers(EmulatorDevice& device) {
  device.WithState(DescribeFields);
  auto wrap = [&device](uint16_t code) {
    EmulatorDevice::Handler inner = device.GetHandler(code);
    if (!inner) return;
    device.SetHandler(code, [inner](const std::string& c, DeviceState& s) {
      // The sizes before the command mark where its own output begins; earlier paper stays.
      const size_t lines = s.cash.paper.size();
      const size_t rows = s.graphics.rows.size();
      std::string answer = inner(c, s);
      // Checked after the command has run, so one that changes the switch is already judged by the
      // new setting.
      if (PrintingOff(s)) {
        if (s.cash.paper.size() > lines) {
          s.fn.printSwitch.suppressedLines += s.cash.paper.size() - lines;
          s.cash.paper.resize(lines);
        }
        if (s.graphics.rows.size() > rows)
          s.graphics.rows.erase(s.graphics.rows.begin() + static_cast<std::ptrdiff_t>(rows),
                                s.graphics.rows.end());
      }
      return answer;
    });
  };
  for (uint16_t code = 0; code < 0xFF; ++code) wrap(code);
  // The counter is wider than the code because a 16-bit one would wrap from 0xFFFF to 0 and never
  // end the loop.
  for (uint32_t code = 0xFF00; code <= 0xFFFF; ++code) wrap(static_cast<uint16_t>(code));
}

}  // namespace velkor::emu
