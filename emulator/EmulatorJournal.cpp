#include "emulator/EmulatorJournal.h"

#include <string>

#include "emulator/EmulatorDevice.h"

namespace velkor::emu {

namespace {

constexpr uint8_t kPaymentTable = 5;

const char* const kPaymentNames[16] = {
    "НАЛИЧНЫМИ",          "БЕЗНАЛИЧНЫМИ",  "ПРЕДОПЛАТА",    "ПОСТОПЛАТА",
    "ВСТРЕЧНОЕ ПРЕДОСТ.", "ТИП ОПЛАТЫ 6",  "ТИП ОПЛАТЫ 7",  "ТИП ОПЛАТЫ 8",
    "ТИП ОПЛАТЫ 9",       "ТИП ОПЛАТЫ 10", "ТИП ОПЛАТЫ 11", "ТИП ОПЛАТЫ 12",
    "ТИП ОПЛАТЫ 13",      "ТИП ОПЛАТЫ 14", "ТИП ОПЛАТЫ 15", "ТИП ОПЛАТЫ 16"};

// A text field with its value, unless the table set describes it as text
// already (a number-only stand-in is replaced).
void TextField(DeviceState& s, uint8_t table, uint8_t field, const char* name, uint8_t size,
               const std::string& value) {
  auto it = s.fields.find({table, field});
  if (it != s.fields.end() && it->second.isString) return;
  s.fields[{table, field}] = DeviceState::TableField{name, true, size, 0, 0};
  s.SetTableText(table, 1, field, value);
}

void AddTables(DeviceState& s) {
  if (s.cash.tables.count(kPaymentTable) == 0)
    s.cash.tables[kPaymentTable] = {"Наименование типов оплаты", 16};
  if (s.fields.count({kPaymentTable, 1}) == 0) {
    s.fields[{kPaymentTable, 1}] = DeviceState::TableField{"Наименование", true, 18, 0, 0};
    for (uint16_t row = 1; row <= 16; ++row)
      s.SetTableText(kPaymentTable, row, 1, kPaymentNames[row - 1]);
  }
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
