/*
 * Puts a device state into the settings a test asks for: table cells with their field
 * descriptions, the firmware version, the clock and the point where the device stops answering.
 * The clock has two forms: without clockOffset the date and time stay as last set, with it
 * TickClock rewrites them from the computer's clock. TickClock belongs before a command and
 * TakeClockSetting after it, so that a date or time the command stored becomes the new offset.
 */
#include "emulator/EmulatorDeviceSetup.h"

#include <algorithm>
#include <ctime>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorTables.h"
#include "foundation/DriverTypes.h"

namespace velkor::emu {
namespace {

constexpr uint16_t kTag2109 = 2109;

using F = DeviceState::TableField;

// Describes the field and stores its row 1 value together, replacing what was there. Value is not
// compared with Max, so the caller keeps it in range.
void SetIntField(DeviceState& s, uint8_t Table, uint8_t Field, const char* Name, uint8_t Max,
                 uint8_t Value) {
  s.fields[{Table, Field}] = F{Name, false, 1, 0, Max};
  s.tableValues[{Table, 1, Field}] = OneByte(Value);
}

// tm counts months from 0 and years from 1900 while the device keeps the year less 2000, so
// 15.12.26 becomes tm_mon 11 and tm_year 126. The -1 in tm_isdst leaves mktime to work out summer
// time.
std::tm ClockFields(const DeviceState& s) {
  std::tm t{};
  t.tm_mday = s.date[0];
  t.tm_mon = s.date[1] - 1;
  t.tm_year = s.date[2] + 100;
  t.tm_hour = s.time[0];
  t.tm_min = s.time[1];
  t.tm_sec = s.time[2];
  t.tm_isdst = -1;
  return t;
}

void SetClockFields(DeviceState& s, const std::tm& t) {
  s.date[0] = static_cast<uint8_t>(t.tm_mday);
  s.date[1] = static_cast<uint8_t>(t.tm_mon + 1);
  s.date[2] = static_cast<uint8_t>(t.tm_year - 100);
  s.time[0] = static_cast<uint8_t>(t.tm_hour);
  s.time[1] = static_cast<uint8_t>(t.tm_min);
  s.time[2] = static_cast<uint8_t>(t.tm_sec);
}

int64_t DeviceSeconds(const DeviceState& s) {
  std::tm t = ClockFields(s);
  return static_cast<int64_t>(std::mktime(&t));
}

}  // namespace

void SetTaxModeField(DeviceState& s, uint8_t Field, uint8_t Value) {
  SetIntField(s, 1, Field, "Система налогообложения", 1, Value);
  FillFieldGaps(s);
}

void SetModelFFDVersion(DeviceState& s, uint8_t Version) {
  // Model 19 is asked first because it is of the second family too but keeps the version in
  // another field.
  if (s.model == 19) {
    SetIntField(s, 10, 4, "Версия ФФД", 4, Version);
  } else if (IsModelType2(s.model)) {
    SetIntField(s, 10, 29, "Версия ФФД", 4, Version);
  } else {
    SetFFDVersion(s, Version, std::max<uint8_t>(s.fields[{17, 17}].max, Version));
    return;
  }
  FillFieldGaps(s);
}

void AddCashCoreFields(DeviceState& s) {
  const auto ffd = s.tableValues.find({17, 1, 17});
  const uint8_t version =
      ffd == s.tableValues.end() || ffd->second.empty() ? 0 : static_cast<uint8_t>(ffd->second[0]);
  const struct {
    uint8_t table, field;
    F f;
    uint64_t value;
  } fields[] = {{10, 29, F{"Версия ФФД", false, 1, 0, 4}, version},
                {10, 32, F{"Регистрация через ядро", false, 1, 0, 1}, 0},
                {13, 21, F{"Признаки ККТ", false, 1, 0, 255}, 0},
                {13, 22, F{"Дополнительные признаки ККТ", false, 4, 0, 0xFFFFFFFFu}, 0}};
  for (const auto& d : fields) {
    auto it = s.fields.find({d.table, d.field});
    // A field of the same kind and size keeps its description and value; a different one is
    // replaced together with its row 1 value.
    if (it != s.fields.end() && it->second.isString == d.f.isString && it->second.size == d.f.size)
      continue;
    s.fields[{d.table, d.field}] = d.f;
    std::string bytes;
    Put(bytes, d.value, d.f.size);
    s.tableValues[{d.table, 1, d.field}] = bytes;
  }
  // The network table's static-address switch gives way to the vending
  // machine's number.
  auto automat = s.fields.find({16, 1});
  if (automat == s.fields.end() || !automat->second.isString) {
    s.fields[{16, 1}] = F{"Номер автомата", true, 20, 0, 0};
    s.SetTableText(16, 1, 1, "");
  }
  FillFieldGaps(s);
}

void SetPrintSetting(DeviceState& s, uint8_t Value) {
  SetIntField(s, 17, 7, "Печать документов", 2, Value);
}

void SetSoftVersion(DeviceState& s, std::string_view Text) {
  // "B.3" gives 'B' and '3': index 2 steps over the separator. A missing character becomes '0'.
  s.softVersion[0] = Text.size() > 0 ? Text[0] : '0';
  s.softVersion[1] = Text.size() > 2 ? Text[2] : '0';
}

void SetClockOffset(DeviceState& s, int64_t Seconds) {
  s.clockOffset = Seconds;
  TickClock(s);
}

void MoveClock(DeviceState& s, int64_t Seconds) {
  if (s.clockOffset) {
    SetClockOffset(s, *s.clockOffset + Seconds);
    return;
  }
  // Counted as universal time: no change of the local offset on the way.
  std::tm t = ClockFields(s);
  // Going through seconds carries over days, months and years: 15.12.26 12:00:00 plus 2592000 (30
  // days) is 14.01.27 12:00:00.
  const std::time_t at = timegm(&t) + static_cast<std::time_t>(Seconds);
  gmtime_r(&at, &t);
  SetClockFields(s, t);
}

FNMarkingCheck MarkingServerAnswer(int Status, bool With2109, uint8_t ItemState) {
  FNMarkingCheck k;
  k.localResult = 0x03;
  if (Status < 0) {
    k.n = 0;
    return k;
  }
  k.status = static_cast<uint8_t>(Status);
  if (With2109) k.tlv = FNTlv(kTag2109, OneByte(ItemState));
  return k;
}

void FallSilentAfter(DeviceState& s, int Count) {
  s.silentAfter = Count;
}

void TickClock(DeviceState& s) {
  if (!s.clockOffset) return;
  const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(*s.clockOffset);
  std::tm t{};
  localtime_r(&at, &t);
  SetClockFields(s, t);
}

// With the computer at 12:00:00 and the device just set to 12:10:00 of the same day, the offset
// becomes 600. Without an offset the stored date and time simply stand.
void TakeClockSetting(DeviceState& s, uint16_t Code) {
  // 21h sets the time, 22h and 23h the date.
  if (s.clockOffset && Code >= 0x21 && Code <= 0x23)
    s.clockOffset = DeviceSeconds(s) - static_cast<int64_t>(std::time(nullptr));
}

bool SilentNow(DeviceState& s) {
  if (s.silentAfter < 0) return false;
  // A count of 2 lets two commands through (2, 1, 0) and silences the third and later ones, since
  // 0 stays 0. Each call uses up one, so it must be made once per command.
  if (s.silentAfter == 0) return true;
  --s.silentAfter;
  return false;
}

}  // namespace velkor::emu
