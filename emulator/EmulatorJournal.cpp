#include "emulator/EmulatorJournal.h"

#include <string>

#include "emulator/EmulatorDevice.h"

namespace velkor::emu {

namespace {

// A text field with its value, unless the table set describes it as text
// already (a number-only stand-in is replaced).
void TextField(DeviceState& s, uint8_t table, uint8_t field, const char* name, uint8_t size,
               const std::string& value) {
  auto it = s.fields.find({table, field});
  if (it != s.fields.end() && it->second.isString) return;
  s.fields[{table, field}] = DeviceState::TableField{name, true, size, 0, 0};
  s.SetTableText(table, 1, field, value);
}

// The payment names come with the default tables.
void AddTables(DeviceState& s) {
  TextField(s, kFNTable, 7, "Наименование пользователя", 64, "ООО \"ЭМУЛЯТОР\"");
  TextField(s, kFNTable, 9, "Адрес расчетов", 64, "г. Москва, ул. Тестовая, 1");
  TextField(s, kFNTable, 13, "Сайт ФНС", 64, "www.nalog.gov.ru");
  TextField(s, kFNTable, 14, "Место расчетов", 64, "Магазин 1");
}

}  // namespace

void AddJournalTables(EmulatorDevice& device) {
  device.WithState(AddTables);
}

}  // namespace velkor::emu
