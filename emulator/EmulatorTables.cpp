// The default table set of the device, table initialisation and the
// scripted refusal of one cell's write.

#include "emulator/EmulatorTables.h"

#include <algorithm>
#include <map>

#include "emulator/EmulatorBytes.h"
#include "emulator/EmulatorDevice.h"
#include "foundation/TextEncoding.h"

namespace velkor::emu {
namespace {

constexpr uint8_t kPasswordTable = 2;

using F = DeviceState::TableField;

void AddTable(DeviceState& s, uint8_t number, const std::string& name, uint16_t rows) {
  if (s.cash.tables.count(number) == 0) s.cash.tables[number] = {name, rows};
}

void AddField(DeviceState& s, uint8_t table, uint8_t field, const F& f) {
  if (s.fields.count({table, field}) == 0) s.fields[{table, field}] = f;
}

void SetIfAbsent(DeviceState& s, uint8_t table, uint16_t row, uint8_t field,
                 const std::string& text) {
  if (s.tableValues.count({table, row, field}) == 0) s.SetTableText(table, row, field, text);
}

void SetIntIfAbsent(DeviceState& s, uint8_t table, uint16_t row, uint8_t field, uint64_t v) {
  if (s.tableValues.count({table, row, field}) != 0) return;
  auto f = s.fields.find({table, field});
  std::string bytes;
  Put(bytes, v, f == s.fields.end() ? 1 : f->second.size);
  s.tableValues[{table, row, field}] = bytes;
}

void SyncPasswords(DeviceState& s) {
  s.passwords.clear();
  for (uint16_t row = 1; row <= 30; ++row) {
    auto v = s.tableValues.find({kPasswordTable, row, 1});
    if (v != s.tableValues.end()) s.passwords.insert(static_cast<uint32_t>(Le(v->second, 0, 4)));
  }
}

// Tables 1 to 24 without a gap; what other parts of the device defined
// (tables 2, 4, 17, 18, 19 and their fields) stays as it is.
void AddDefaultTables(DeviceState& s) {
  AddTable(s, 1, "Тип и режим кассы", 1);
  AddField(s, 1, 2, F{"Номер кассы в магазине", false, 1, 1, 99});
  AddField(s, 1, 3, F{"Печать рекламного текста", false, 1, 0, 1});
  AddField(s, 1, 4, F{"Звуковой сигнал", false, 1, 0, 1});
  AddField(s, 1, 5, F{"Сквозной номер документа", false, 4, 0, 0xFFFFFFFFu});
  AddField(s, 1, 6, F{"Название магазина", true, 30, 0, 0});
  SetIntIfAbsent(s, 1, 1, 2, 1);
  SetIntIfAbsent(s, 1, 1, 4, 1);
  SetIfAbsent(s, 1, 1, 6, "МАГАЗИН");

  AddTable(s, 3, "Расписание отчетов", 4);
  AddField(s, 3, 1, F{"Час", false, 1, 0, 23});
  AddField(s, 3, 2, F{"Минута", false, 1, 0, 59});

  AddTable(s, 5, "Наименования типов оплаты", 16);
  AddField(s, 5, 1, F{"Наименование", true, 30, 0, 0});
  static const char* const kPaymentNames[16] = {
      "НАЛИЧНЫМИ",          "БЕЗНАЛИЧНЫМИ",  "ПРЕДОПЛАТА",    "ПОСТОПЛАТА",
      "ВСТРЕЧНОЕ ПРЕДОСТ.", "ТИП ОПЛАТЫ 6",  "ТИП ОПЛАТЫ 7",  "ТИП ОПЛАТЫ 8",
      "ТИП ОПЛАТЫ 9",       "ТИП ОПЛАТЫ 10", "ТИП ОПЛАТЫ 11", "ТИП ОПЛАТЫ 12",
      "ТИП ОПЛАТЫ 13",      "ТИП ОПЛАТЫ 14", "ТИП ОПЛАТЫ 15", "ТИП ОПЛАТЫ 16"};
  for (uint16_t row = 1; row <= 16; ++row) SetIfAbsent(s, 5, row, 1, kPaymentNames[row - 1]);

  AddTable(s, 6, "Налоговые ставки", 6);
  AddField(s, 6, 1, F{"Ставка", false, 2, 0, 10000});
  AddField(s, 6, 2, F{"Наименование", true, 30, 0, 0});
  SetIntIfAbsent(s, 6, 1, 1, 2000);
  SetIfAbsent(s, 6, 1, 2, "НДС 20%");
  SetIntIfAbsent(s, 6, 2, 1, 1000);
  SetIfAbsent(s, 6, 2, 2, "НДС 10%");
  SetIntIfAbsent(s, 6, 3, 1, 0);
  SetIfAbsent(s, 6, 3, 2, "НДС 0%");
  SetIntIfAbsent(s, 6, 4, 1, 0);
  SetIfAbsent(s, 6, 4, 2, "БЕЗ НДС");
  SetIntIfAbsent(s, 6, 5, 1, 2000);
  SetIfAbsent(s, 6, 5, 2, "НДС 20/120");
  SetIntIfAbsent(s, 6, 6, 1, 1000);
  SetIfAbsent(s, 6, 6, 2, "НДС 10/110");

  AddTable(s, 7, "Наименования отделов", 16);
  AddField(s, 7, 1, F{"Наименование", true, 30, 0, 0});
  for (uint16_t row = 1; row <= 16; ++row)
    SetIfAbsent(s, 7, row, 1, "ОТДЕЛ " + std::to_string(row));

  AddTable(s, 8, "Настройка шрифтов", 10);
  AddField(s, 8, 1, F{"Номер шрифта", false, 1, 1, 9});
  for (uint16_t row = 1; row <= 10; ++row) SetIntIfAbsent(s, 8, row, 1, 1);

  AddTable(s, 9, "Формат чека", 1);
  AddField(s, 9, 1, F{"Печать заголовка", false, 1, 0, 1});
  AddField(s, 9, 2, F{"Строк между чеками", false, 1, 0, 20});

  AddTable(s, 10, "Счетчики", 1);
  AddField(s, 10, 1, F{"Счетчик чеков", false, 4, 0, 0xFFFFFFFFu});
  AddField(s, 10, 2, F{"Счетчик отчетов", false, 4, 0, 0xFFFFFFFFu});

  AddTable(s, 11, "Сетевые настройки", 1);
  AddField(s, 11, 1, F{"Адрес IP", true, 15, 0, 0});
  AddField(s, 11, 2, F{"Маска", true, 15, 0, 0});
  AddField(s, 11, 3, F{"Шлюз", true, 15, 0, 0});
  AddField(s, 11, 4, F{"DHCP", false, 1, 0, 1});
  SetIfAbsent(s, 11, 1, 1, "192.168.137.111");
  SetIfAbsent(s, 11, 1, 2, "255.255.255.0");
  SetIntIfAbsent(s, 11, 1, 4, 1);

  AddTable(s, 12, "Настройки Wi-Fi", 1);
  AddField(s, 12, 1, F{"Имя сети", true, 32, 0, 0});
  AddField(s, 12, 2, F{"Режим", false, 1, 0, 2});

  AddTable(s, 13, "Bluetooth", 1);
  AddField(s, 13, 1, F{"Имя устройства", true, 20, 0, 0});
  AddField(s, 13, 2, F{"Включен", false, 1, 0, 1});

  AddTable(s, 14, "Параметры весов", 1);
  AddField(s, 14, 1, F{"Тип весов", false, 1, 0, 5});

  AddTable(s, 15, "Параметры связи", 1);
  AddField(s, 15, 1, F{"Таймаут", false, 2, 0, 65535});

  // The device's wired (or RNDIS) network interface: the address by DHCP
  // (0) or static (1), the DHCP state (10: address obtained), then address,
  // gateway, mask and DNS server an octet a field, the first octet first.
  AddTable(s, 16, "Параметры сети", 1);
  AddField(s, 16, 1, F{"Статический IP", false, 1, 0, 1});
  AddField(s, 16, 2, F{"Состояние DHCP", false, 1, 0, 255});
  {
    static const char* const kGroups[4] = {"IP адрес", "Шлюз", "Маска", "DNS"};
    static const uint8_t kDefaults[4][4] = {
        {127, 0, 0, 1}, {127, 0, 0, 1}, {255, 0, 0, 0}, {127, 0, 0, 1}};
    for (uint8_t g = 0; g < 4; ++g)
      for (uint8_t k = 0; k < 4; ++k) {
        const auto field = static_cast<uint8_t>(3 + g * 4 + k);
        AddField(s, 16, field,
                 F{std::string(kGroups[g]) + " " + std::to_string(k + 1), false, 1, 0, 255});
        SetIntIfAbsent(s, 16, 1, field, kDefaults[g][k]);
      }
  }
  SetIntIfAbsent(s, 16, 1, 1, 1);
  SetIntIfAbsent(s, 16, 1, 2, 0);
  // The SOCKS proxy the device reaches the network through over its PPP
  // link: the switch, the address byte by byte from the most significant,
  // the port.
  AddField(s, 16, 19, F{"Использовать SOCKS", false, 1, 0, 1});
  AddField(s, 16, 20, F{"SOCKS адрес 1", false, 1, 0, 255});
  AddField(s, 16, 21, F{"SOCKS адрес 2", false, 1, 0, 255});
  AddField(s, 16, 22, F{"SOCKS адрес 3", false, 1, 0, 255});
  AddField(s, 16, 23, F{"SOCKS адрес 4", false, 1, 0, 255});
  AddField(s, 16, 24, F{"SOCKS порт", false, 2, 0, 65535});
  for (uint8_t field = 19; field <= 24; ++field) SetIntIfAbsent(s, 16, 1, field, 0);

  AddTable(s, 20, "Статус обмена", 1);
  AddField(s, 20, 1, F{"Состояние", false, 1, 0, 255});
  // The operator's last answer: whether it was an error and its code, then
  // the exchange log a line a field.
  AddField(s, 20, 6, F{"Ошибка ОФД", false, 1, 0, 255});
  AddField(s, 20, 7, F{"Код ответа ОФД", false, 1, 0, 255});
  SetIntIfAbsent(s, 20, 1, 6, 0);
  SetIntIfAbsent(s, 20, 1, 7, 0);
  for (uint8_t field = 8; field <= 17; ++field) {
    AddField(s, 20, field, F{"Лог " + std::to_string(field - 7), true, 64, 0, 0});
    SetIfAbsent(s, 20, 1, field, "");
  }

  // 0 off, 1 PPP over RS-232, 3 over USB VCOM; taken at the next restart.
  // Then the link to the OFD: on, the device's TCP port, WiFi on, its
  // network name and password, RNDIS on.
  AddTable(s, 21, "Параметры сети ОФД", 1);
  AddField(s, 21, 1, F{"Режим PPP", false, 1, 0, 3});
  AddField(s, 21, 2, F{"Порт", false, 2, 0, 65535});
  SetIntIfAbsent(s, 21, 1, 1, 0);
  AddField(s, 21, 3, F{"Сеть включена", false, 1, 0, 1});
  AddField(s, 21, 4, F{"TCP порт", false, 2, 0, 65535});
  AddField(s, 21, 6, F{"WiFi", false, 1, 0, 1});
  AddField(s, 21, 7, F{"Имя сети WiFi", true, 32, 0, 0});
  AddField(s, 21, 8, F{"Пароль WiFi", true, 64, 0, 0});
  AddField(s, 21, 9, F{"RNDIS", false, 1, 0, 1});
  for (uint8_t field : {3, 6, 9}) SetIntIfAbsent(s, 21, 1, field, 0);
  SetIntIfAbsent(s, 21, 1, 4, 7778);
  SetIfAbsent(s, 21, 1, 7, "");
  SetIfAbsent(s, 21, 1, 8, "");

  // The WiFi interface's address: by DHCP (0) or static (1), then address,
  // mask, gateway and DNS server as dotted texts.
  AddTable(s, 22, "Параметры WiFi", 1);
  AddField(s, 22, 1, F{"Статический IP", false, 1, 0, 1});
  SetIntIfAbsent(s, 22, 1, 1, 0);
  {
    static const char* const kNames[4] = {"IP адрес", "Маска", "Шлюз", "DNS"};
    static const char* const kDefaults[4] = {"127.0.0.1", "255.0.0.0", "127.0.0.1", "127.0.0.1"};
    for (uint8_t k = 0; k < 4; ++k) {
      const auto field = static_cast<uint8_t>(2 + k);
      AddField(s, 22, field, F{kNames[k], true, 16, 0, 0});
      SetIfAbsent(s, 22, 1, field, kDefaults[k]);
    }
  }

  AddTable(s, 23, "Встроенные устройства", 1);
  AddField(s, 23, 1, F{"Сканер", false, 1, 0, 1});
  // "-" marks a device without keys.
  AddField(s, 23, 11, F{"Статус ключей", true, 16, 0, 0});

  // The table model parameter 75 names: the number of the automatic device
  // the register works in.
  AddTable(s, 24, "Встраиваемая техника", 1);
  AddField(s, 24, 1, F{"Номер автомата", true, 20, 0, 0});
  SetIfAbsent(s, 24, 1, 1, "");
}

// The tables a fresh device has: every part of the device defines its own.
void RestoreDefaultTables(DeviceState& s) {
  EmulatorDevice fresh;
  const DeviceState d = fresh.State();
  s.cash.tables = d.cash.tables;
  s.fields = d.fields;
  s.tableValues = d.tableValues;
}

void ApplyTables(DeviceState& s, const std::vector<EmulatedTable>& Tables) {
  s.cash.tables.clear();
  s.fields.clear();
  s.tableValues.clear();
  for (const EmulatedTable& t : Tables) {
    s.cash.tables[t.number] = {t.name, t.rows};
    for (size_t k = 0; k < t.fields.size(); ++k) {
      const EmulatedField& f = t.fields[k];
      const auto field = static_cast<uint8_t>(k + 1);
      s.fields[{t.number, field}] = F{f.name, f.isString, f.size, f.min, f.max};
      for (size_t r = 0; r < f.values.size(); ++r) {
        const auto row = static_cast<uint16_t>(r + 1);
        if (f.isString) {
          s.SetTableText(t.number, row, field, f.values[r]);
        } else {
          std::string bytes;
          Put(bytes, std::stoull(f.values[r]), f.size);
          s.tableValues[{t.number, row, field}] = bytes;
        }
      }
    }
  }
}

}  // namespace

void FillFieldGaps(DeviceState& s) {
  std::map<uint8_t, uint8_t> last;
  for (const auto& [key, field] : s.fields) last[key.first] = std::max(last[key.first], key.second);
  for (const auto& [table, count] : last)
    for (uint8_t f = 1; f < count; ++f)
      if (s.fields.count({table, f}) == 0) {
        s.fields[{table, f}] = F{"Поле " + std::to_string(f), false, 1, 0, 255};
        const uint16_t rows = s.cash.tables.count(table) ? s.cash.tables[table].second : 1;
        for (uint16_t row = 1; row <= rows; ++row) SetIntIfAbsent(s, table, row, f, 0);
      }
}

void InitTables(DeviceState& s) {
  if (s.tables.restore) {
    s.tables.restore(s);
  } else {
    RestoreDefaultTables(s);
    SyncPasswords(s);
  }
}

void ReplaceTables(DeviceState& s, const std::vector<EmulatedTable>& Tables) {
  ApplyTables(s, Tables);
  s.tables.restore = [Tables](DeviceState& st) { ApplyTables(st, Tables); };
}

void AddTablesHandlers(EmulatorDevice& device) {
  device.WithState(AddDefaultTables);
  // Table initialisation: every table gets its default values.
  device.SetHandler(0x24, [](const std::string& c, DeviceState& s) {
    if (!EmulatorDevice::PasswordOk(c, s)) return EmulatorDevice::Answer(c, kErrBadPassword);
    ++s.tables.initCount;
    InitTables(s);
    return EmulatorDevice::Answer(c, 0);
  });
  EmulatorDevice::Handler write = device.GetHandler(0x1E);
  device.SetHandler(0x1E, [write](const std::string& c, DeviceState& s) {
    const TablesState& t = s.tables;
    if (t.faultError != 0 && c.size() >= 9 && static_cast<uint8_t>(c[5]) == t.faultTable &&
        Le(c, 6, 2) == t.faultRow && static_cast<uint8_t>(c[8]) == t.faultField)
      return EmulatorDevice::Answer(c, t.faultError);
    if (!write) return EmulatorDevice::Answer(c, kErrUnknownCommand);
    // A test's own tables keep the passwords the device had.
    if (!t.restore) return write(c, s);
    const auto passwords = s.passwords;
    std::string answer = write(c, s);
    s.passwords = passwords;
    return answer;
  });
}

}  // namespace velkor::emu
