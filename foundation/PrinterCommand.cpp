/*
 * Tells a printer command's code, name and time-out, judges whether it only reads, and keeps an
 * editable list of commands with their time-outs. The lookups work on constant tables and hold no
 * state; CreateCommands walks a table of code ranges and has SetDefaults fill each new entry from
 * those lookups. The list owns its entries and hands out plain pointers that live only as long as
 * the entry stays alive. Time-outs can then be changed in bulk, restored to their defaults, or
 * exchanged with an ini file that has one section per command code. Loading changes entries
 * already in the list and adds none, so the list has to be filled first.
 */
#include "foundation/PrinterCommand.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "foundation/DriverTypes.h"
#include "foundation/FilePlace.h"
#include "foundation/FileUtils.h"
#include "foundation/IniFile.h"
#include "foundation/LangUtils.h"

namespace {

// One row of the name table. The code is 16 bits wide because commands with the FFh prefix take
// two bytes, as in 0xFF01.
struct TCommandName {
  uint16_t Code;
  const char* Name;
};

// Ascending by code.
constexpr TCommandName kCommandNames[] = {
    {0x01, "Запрос дампа"},
    {0x02, "Запрос данных"},
    {0x03, "Прерывание выдачи данных"},
    {0x0D, "Фискализация с длинным РНМ"},
    {0x0E, "Ввод длинного заводского номера"},
    {0x0F, "Запрос длинного заводского номера"},
    {0x10, "Короткий запрос состояния"},
    {0x11, "Запрос состояния"},
    {0x12, "Печать жирной строки"},
    {0x13, "Гудок"},
    {0x14, "Установка параметров обмена"},
    {0x15, "Чтение параметров обмена"},
    {0x16, "Технологическое обнуление"},
    {0x17, "Печать строки"},
    {0x18, "Печать заголовка документа"},
    {0x19, "Тестовый прогон"},
    {0x1A, "Запрос денежного регистра"},
    {0x1B, "Запрос операционного регистра"},
    {0x1E, "Запись таблицы"},
    {0x1F, "Чтение таблицы"},
    {0x20, "Запись положения десятичной точки"},
    {0x21, "Программирование времени"},
    {0x22, "Программирование даты"},
    {0x23, "Подтверждение программирования даты"},
    {0x24, "Инициализация таблиц"},
    {0x25, "Отрезка чека"},
    {0x26, "Прочитать параметры шрифта"},
    {0x27, "Общее гашение"},
    {0x28, "Открыть денежный ящик"},
    {0x29, "Протяжка"},
    {0x2A, "Выброс подкладного документа"},
    {0x2B, "Прерывание тестового прогона"},
    {0x2C, "Снятие показаний операционных регистров"},
    {0x2D, "Запрос структуры таблицы"},
    {0x2E, "Запрос структуры поля"},
    {0x2F, "Печать строки данным шрифтом"},
    {0x40, "Суточный отчет без гашения"},
    {0x41, "Суточный отчет с гашением"},
    {0x42, "Отчёт по секциям"},
    {0x43, "Отчёт по налогам"},
    {0x44, "Отчёт по кассирам"},
    {0x45, "Отчёт почасовой"},
    {0x46, "Отчёт по товарам"},
    {0x4E, "Загрузка графики 512"},
    {0x4F, "Печать графики с масштабированием"},
    {0x50, "Внесение"},
    {0x51, "Выплата"},
    {0x52, "Печать клише"},
    {0x53, "Завершение документа и печать клише"},
    {0x54, "Печать рекламного текста"},
    {0x57, "Закрытие чека (Беларусь)"},
    {0x60, "Ввод заводского номера"},
    {0x61, "Инициализация ФП"},
    {0x62, "Запрос суммы записей в ФП"},
    {0x63, "Запрос даты последней записи в ФП"},
    {0x64, "Запрос диапазона дат и смен"},
    {0x65, "Фискализация"},
    {0x66, "Фискальный отчет по диапазону дат"},
    {0x67, "Фискальный отчет по диапазону смен"},
    {0x68, "Прерывание полного отчета"},
    {0x69, "Чтение параметров фискализации"},
    {0x6B, "Запрос описания ошибки"},
    {0x70, "Открыть фискальный подкладной документ"},
    {0x71, "Открыть стандартный фискальный подкладной документ"},
    {0x72, "Формирование операции на подкладном документе"},
    {0x73, "Формирование стандартной операции на подкладном документе"},
    {0x74, "Формирование скидки на подкладном документе"},
    {0x75, "Формирование стандартной скидки на подкладном документе"},
    {0x76, "Формирование закрытия чека на подкладном документе"},
    {0x77, "Формирование стандартного закрытия чека на подкладном документе"},
    {0x78, "Конфигурация подкладного документа"},
    {0x79, "Установка стандартной конфигурации подкладного документа"},
    {0x7A, "Заполнение буфера подкладного документа нефискальной информацией"},
    {0x7B, "Очистка строки буфера подкладного документа от нефискальной информации"},
    {0x7C, "Очистка всего буфера подкладного документа от нефискальной информации"},
    {0x7D, "Печать подкладного документа"},
    {0x7E, "Общая конфигурация подкладного документа"},
    {0x80, "Продажа"},
    {0x81, "Покупка"},
    {0x82, "Возврат продажи"},
    {0x83, "Возврат покупки"},
    {0x84, "Сторно"},
    {0x85, "Закрытие чека"},
    {0x86, "Скидка"},
    {0x87, "Надбавка"},
    {0x88, "Аннулирование чека"},
    {0x89, "Подытог чека"},
    {0x8A, "Сторно скидки"},
    {0x8B, "Сторно надбавки"},
    {0x8C, "Повтор документа"},
    {0x8D, "Открыть чек"},
    {0x90, "Формирование чека отпуска нефтепродуктов в режиме предоплаты заданной дозы"},
    {0x91, "Формирование чека отпуска нефтепродуктов в режиме предоплаты на заданную сумму"},
    {0x92, "Формирование чека коррекции при неполном отпуске нефтепродуктов"},
    {0x93, "Задание дозы РК в миллилитрах"},
    {0x94, "Задание дозы РК в денежных единицах"},
    {0x95, "прихода нефтепродуктов"},
    {0x96, "Останов РК"},
    {0x97, "Пуск РК"},
    {0x98, "Сброс РК"},
    {0x99, "Сброс всех ТРК"},
    {0x9A, "Задание параметров РК"},
    {0x9B, "Считать литровый суммарный счетчик"},
    {0x9E, "Запрос текущей дозы РК"},
    {0x9F, "Запрос состояния РК"},
    {0xA0, "Отчет ЭКЛЗ по отделам в заданном диапазоне дат"},
    {0xA1, "Отчет ЭКЛЗ по отделам в заданном диапазоне номеров смен"},
    {0xA2, "Отчет ЭКЛЗ по закрытиям смен в заданном диапазоне дат"},
    {0xA3, "Отчет ЭКЛЗ по закрытиям смен в заданном диапазоне номеров смен"},
    {0xA4, "Итоги смены по номеру смены ЭКЛЗ"},
    {0xA5, "Платежный документ из ЭКЛЗ по номеру КПК"},
    {0xA6, "Контрольная лента из ЭКЛЗ по номеру смены"},
    {0xA7, "Прерывание полного отчета ЭКЛЗ"},
    {0xA8, "Итог активизации ЭКЛЗ"},
    {0xA9, "Активизация ЭКЛЗ"},
    {0xAA, "Закрытие архива ЭКЛЗ"},
    {0xAB, "Запрос регистрационного номера ЭКЛЗ"},
    {0xAC, "Прекращение ЭКЛЗ"},
    {0xAD, "Запрос состояния ЭКЛЗ по коду 1"},
    {0xAE, "Запрос состояния ЭКЛЗ по коду 2"},
    {0xAF, "Тест целостности архива ЭКЛЗ"},
    {0xB0, "Продолжение печати"},
    {0xB1, "Запрос версии ЭКЛЗ"},
    {0xB2, "Инициализация архива ЭКЛЗ"},
    {0xB3, "Запрос данных отчёта ЭКЛЗ"},
    {0xB4, "Запрос контрольной ленты ЭКЛЗ"},
    {0xB5, "Запрос документа ЭКЛЗ"},
    {0xB6, "Запрос отчёта ЭКЛЗ по отделам в заданном диапазоне дат"},
    {0xB7, "Запрос отчёта ЭКЛЗ по отделам в заданном диапазоне номеров смен"},
    {0xB8, "Запрос отчёта ЭКЛЗ по закрытиям смен в заданном диапазоне дат"},
    {0xB9, "Запрос отчёта ЭКЛЗ по закрытиям смен в заданном диапазоне номеров смен"},
    {0xBA, "Запрос в ЭКЛЗ итогов смены по номеру смены"},
    {0xBB, "Запрос итога активизации ЭКЛЗ"},
    {0xBC, "Вернуть ошибку ЭКЛЗ"},
    {0xC0, "Загрузка графики"},
    {0xC1, "Печать графики"},
    {0xC2, "Печать штрихкода"},
    {0xC3, "Печать расширенной графики"},
    {0xC4, "Загрузка расширенной графики"},
    {0xC5, "Печать графической линии"},
    {0xD0, "Запрос состояния принтера IBM"},
    {0xD1, "Краткий запрос состояния принтера IBM"},
    {0xE0, "Открытие смены"},
    {0xF0, "Управление заслонкой"},
    {0xF1, "Выдать чек"},
    {0xF7, "Запрос параметров модели"},
    {0xFC, "Получить тип устройства"},
    {0xFD, "Управление портом"},
    {0xFE, "Сервисная команда"},
    {0xFF01, "Запрос статуса ФН"},
    {0xFF02, "Запрос номера ФН"},
    {0xFF03, "Запрос срока действия ФН"},
    {0xFF04, "Запрос версии ФН"},
    {0xFF05, "Начать отчет о регистрации ККТ"},
    {0xFF06, "Сформировать отчёт о регистрации ККТ"},
    {0xFF07, "Сброс состояния ФН"},
    {0xFF08, "Отменить документ в ФН"},
    {0xFF09, "Запрос итогов последней фискализации (перерегистрации)"},
    {0xFF0A, "Найти фискальный документ по номеру"},
    {0xFF0B, "Открыть смену в ФН"},
    {0xFF0C, "Передать произвольную TLV структуру"},
    {0xFF0D, "Операция со скидками и надбавками"},
    {0xFF30, "Запросить о наличие данных в буфере"},
    {0xFF31, "Прочитать блок данных из буфера"},
    {0xFF32, "Начать запись данных в буфер"},
    {0xFF33, "Записать блок данных в буфер"},
    {0xFF34, "Сформировать отчёт о перерегистрации ККТ"},
    {0xFF35, "Начать формирование чека коррекции"},
    {0xFF36, "Сформировать чек коррекции"},
    {0xFF37, "Начать формирование отчёта о состоянии расчётов"},
    {0xFF38, "Сформировать отчёт о состоянии расчётов"},
    {0xFF39, "Получить статус информационного  обмена"},
    {0xFF3A, "Запросить фискальный документ в TLV формате"},
    {0xFF3B, "Чтение TLV фискального документа"},
    {0xFF3C, "Запрос квитанции о получении данных в ОФД по номеру  документа"},
    {0xFF3D, "Начать закрытие фискального режима"},
    {0xFF3E, "Закрыть фискальный режим"},
    {0xFF3F, "Запрос количества ФД на которые нет квитанции"},
    {0xFF40, "Запрос параметров текущей смены"},
    {0xFF41, "Начать открытие смены"},
    {0xFF42, "Начать закрытие смены"},
    {0xFF43, "Закрыть смену в ФН"},
    {0xFF45, "Закрытие чека расширенное вариант V2"},
    {0xFF46, "Операция V2"},
    {0xFF47, "Дополнительный реквизит ФНС"},
    {0xFF48, "Скидки и надбавки в операции"},
    {0xFF49, "Передача кода товарной номенклатуры"},
    {0xFF4A, "Сформировать чек коррекции V2"},
    {0xFF4B, "Скидка, надбавка на чек для Далвены"},
    {0xFF4C, "Запрос итогов фискализации (перерегистрации) V2"},
    {0xFF4D, "Передать произвольную TLV структуру привязанную к операции"},
    {0xFF4E, "Запись блока данных прошивки  ФР на SD карту"},
    {0xFF50, "Онлайн платёж"},
    {0xFF51, "Статус онлайн платёжа"},
    {0xFF52, "Получить реквизит последнего онлайн платёжа"},
    {0xFF60, "Запрос параметра фискализации "},
    {0xFF61, "Проверка  маркированного товара"},
    {0xFF62, "Синхронизировать регистры со счётчиком ФН"},
    {0xFF63, "Запрос ресурса свободной памяти  в ФН"},
    {0xFF64, "Передача в ФН  TLV из буфера"},
    {0xFF65, "Получить случайную последовательность"},
    {0xFF66, "Авторизация"},
    {0xFF67, "Привязка  маркированного товара к позиции"},
    {0xFF68, "Получить состояние по передачи уведомлений"},
    {0xFF69, "Принять/отклонить КМ"},
    {0xFF70, "Запрос статуса по работе с кодами маркировки"},
    {0xFF71, "Начать выгрузку уведомлений  о реализации маркированных товаров"},
    {0xFF72, "Прочитать блок уведомления"},
    {0xFF73, "Подтвердить выгрузку уведомления"},
    {0xFF74, "Запрос исполнения ФН"},
    {0xFF75, "Запрос размера данных документа в ФН"},
    {0xFF76, "Закрытие чека расширенное v3"},
};

// A run of command codes with both ends included; a single command is written with First equal to
// Last. The name table is separate, so a range may cover a code without a name: 0x60 to 0x6A takes
// in 0x6A, whose entry gets an empty name.
struct TCommandRange {
  uint16_t First;
  uint16_t Last;
};

// The commands of the time-out list, in list order.
constexpr TCommandRange kListedCommands[] = {
    {0x01, 0x03},     {0x0D, 0x1B},     {0x1E, 0x2F},     {0x40, 0x43},     {0x50, 0x51},
    {0x57, 0x57},     {0x60, 0x6A},     {0x70, 0x7E},     {0x80, 0x8D},     {0x90, 0x9B},
    {0x9E, 0xBC},     {0xC0, 0xC4},     {0xD0, 0xD0},     {0xE0, 0xE0},     {0xD1, 0xD1},
    {0xF0, 0xF1},     {0xF7, 0xF7},     {0xFC, 0xFC},     {0xFE, 0xFE},     {0xFD, 0xFD},
    {0xFF01, 0xFF0D}, {0xFF30, 0xFF43}, {0xFF45, 0xFF4E}, {0xFF50, 0xFF52}, {0xFF60, 0xFF69},
    {0xFF70, 0xFF75},
};

// Given to every code that GetCommandTimeout has no case for, including codes that are in neither
// table.
constexpr int kDefaultTimeout = 30000;

// The bare file name; the two functions at the end of the file turn it into a path, one for the
// settings path and one for reading.
constexpr const char* kTimeoutsFile = "Timeouts.cfg";

// "01", "0D", "FE", "FF01".
std::string SectionName(int Code) {
  // Two digits are a minimum, not a limit: 0x0D gives "0D" and 0xFF01 gives all four digits.
  // Loading and saving both build their section names here, so another format would no longer find
  // the time-outs in files already saved.
  return fmt::format("{:02X}", Code);
}

}  // namespace

// Binary search in kCommandNames, which works only while the table stays ascending by code; a row
// added out of order could make itself or others impossible to find. The text found goes through
// GetRes, and an unknown code gives an empty string.
std::string GetCommandName(uint16_t Code) {
  // Finds the first row whose code is not below the wanted one, which need not be a match: 0x04
  // lands on the row of 0x0D.
  auto It = std::lower_bound(std::begin(kCommandNames), std::end(kCommandNames), Code,
                             [](const TCommandName& Item, uint16_t C) { return Item.Code < C; });
  // The end test must come first, since a code above the last row, such as 0xFF77, leaves the
  // iterator past the table, where it must not be dereferenced. The second test turns down a near
  // miss.
  if (It == std::end(kCommandNames) || It->Code != Code) return "";
  return GetRes(It->Name);
}

// Time-out by code, from 5000 for the short status request to 150000 for 0xB6 and 0xB7. The result
// becomes an entry's DefTimeout, which is also the fallback when a time-out file is loaded, so a
// changed value here reaches entries that the file does not set.
int GetCommandTimeout(uint16_t Code) {
  switch (Code) {
    case 0x10:
    case 0x11:
    case 0x26:
      return 5000;
    case 0x61:
    case 0x67:
    case 0xB2:
      return 20000;
    case 0x66:
      return 35000;
    case 0xB4:
    case 0xB5:
    case 0xBA:
    case 0xE0:
    case 0xFF61:
    case 0xFF67:
      return 40000;
    case 0x16:
      return 60000;
    case 0xB8:
    case 0xB9:
      return 100000;
    case 0xB6:
    case 0xB7:
      return 150000;
    default:
      return kDefaultTimeout;
  }
}

// Reads the code from the front of a command's bytes and ignores what follows it. The bytes 10 05
// give 0x10, and FF 01 give 0xFF01. An empty command gives 0, which has no name and does not count
// as a read.
uint16_t CommandCodeOf(std::string_view Command) {
  if (Command.empty()) return 0;
  // Where char is signed, the byte FFh would be -1 and never equal 0xFF; the cast keeps it at 255,
  // so that the prefix is recognised.
  const auto b0 = static_cast<uint8_t>(Command[0]);
  // The size test guards the second byte. A lone FFh falls through and is returned as 0xFF, which
  // is none of the prefixed codes.
  if (b0 == 0xFF && Command.size() >= 2)
    return static_cast<uint16_t>(0xFF00 | static_cast<uint8_t>(Command[1]));
  return b0;
}

// Answers from a list of permitted codes, so a code that is unknown or newly added counts as
// changing the register until it is listed here.
bool CommandOnlyReads(uint16_t Code) {
  // Reads alone: any command not named here (items, closes, cancels,
  // reports, cash in and out, printing, table writes, the FN's and the
  // OFD's exchanges, service commands) may change the register. Nor is a
  // read that goes on from where the last one left the device: the FN
  // keeps one position for the TLV read of a document (FF3Ah starts it,
  // FF0Eh too, FF3Bh reads on) and one for a notice's, and another
  // client's start would move the holder's.
  static constexpr uint16_t kReads[] = {
      0x0F,    // long serial number
      0x10,    // short status
      0x11,    // status
      0x15,    // exchange parameters
      0x1A,    // cash register
      0x1B,    // operating register
      0x1F,    // table
      0x26,    // font parameters
      0x2D,    // table structure
      0x2E,    // field structure
      0x62,    // fiscal memory: sum of records
      0x63,    // fiscal memory: date of the last record
      0x64,    // fiscal memory: dates and shifts
      0x69,    // fiscalisation parameters
      0x6B,    // error text
      0x89,    // the open receipt's subtotal
      0xAD,    // EKLZ status by code 1
      0xAE,    // EKLZ status by code 2
      0xB1,    // EKLZ version
      0xD0,    // printer status
      0xD1,    // printer short status
      0xF7,    // model parameters
      0xF9,    // printer status
      0xFC,    // device type
      0xFF01,  // FN status
      0xFF02,  // FN number
      0xFF03,  // FN validity
      0xFF04,  // FN version
      0xFF09,  // totals of the last registration
      0xFF0A,  // a fiscal document by number
      0xFF39,  // OFD exchange status
      0xFF3C,  // the OFD's ticket of a document
      0xFF3F,  // documents without a ticket
      0xFF40,  // the current shift's parameters
      0xFF4C,  // totals of the registration, V2
      0xFF51,  // the last online payment's status
      0xFF52,  // a requisite of the last online payment
      0xFF60,  // a registration parameter
      0xFF63,  // the FN's free memory
      0xFF68,  // notice transfer status
      0xFF70,  // marking status
      0xFF74,  // the FN's make and version
      0xFF75,  // a document's data size
  };
  // A plain linear search, so unlike kCommandNames this list does not depend on its order.
  return std::find(std::begin(kReads), std::end(kReads), Code) != std::end(kReads);
}

// Fills an entry from the lookups and overwrites any time-out set before; for 0x10 both time-outs
// become 5000. Code keeps the full int, while the lookups see only its low 16 bits, so the value
// is expected to fit in them.
void TPrinterCommand::SetDefaults(int ACode) {
  Code = ACode;
  Name = GetCommandName(static_cast<uint16_t>(ACode));
  DefTimeout = GetCommandTimeout(static_cast<uint16_t>(ACode));
  Timeout = DefTimeout;
}

// Destroys the entries along with the list, so pointers obtained from Add, Items or ItemByCode
// must not outlive it.
TPrinterCommands::~TPrinterCommands() {
  Clear();
}

// Appends a default-constructed entry and returns a pointer that the list still owns, so the
// caller must not delete it. The code and time-outs are for the caller to set, as CreateCommands
// does with SetDefaults.
TPrinterCommand* TPrinterCommands::Add() {
  return Adopt(std::make_unique<TPrinterCommand>());
}

// Takes ownership of an entry and appends it; null is ignored and returns null, so the list never
// holds an empty slot. An entry held by another list has to leave it through Extract first, which
// clears its owner.
TPrinterCommand* TPrinterCommands::Adopt(std::unique_ptr<TPrinterCommand> Item) {
  if (!Item) return nullptr;
  // An entry belongs to one list: taking it over removes it from its old one.
  if (Item->FOwner != nullptr && Item->FOwner != this) {
    throw std::logic_error("TPrinterCommands::Adopt: the entry is owned by another list");
  }
  Item->FOwner = this;
  FItems.push_back(std::move(Item));
  // Item is empty after the move, so the pointer is taken from the stored element. It stays valid
  // as the list grows, because growth moves the owning pointers and not the entries themselves.
  return FItems.back().get();
}

// Removes an entry without destroying it and passes ownership to the caller. The search compares
// addresses and never looks inside Item, so null or a pointer from another list simply returns
// null and changes nothing.
std::unique_ptr<TPrinterCommand> TPrinterCommands::Extract(TPrinterCommand* Item) {
  auto It =
      std::find_if(FItems.begin(), FItems.end(),
                   [Item](const std::unique_ptr<TPrinterCommand>& P) { return P.get() == Item; });
  if (It == FItems.end()) return nullptr;
  // Ownership has to move out before the erase, which would otherwise destroy the entry along with
  // its slot.
  std::unique_ptr<TPrinterCommand> Result = std::move(*It);
  FItems.erase(It);
  // With the owner cleared, any list can adopt the entry.
  Result->FOwner = nullptr;
  return Result;
}

// The extracted entry is destroyed here. If Item is not in this list, Extract returns null and the
// reset does nothing, so another list's entry is left alone.
void TPrinterCommands::Delete(TPrinterCommand* Item) {
  Extract(Item).reset();
}

void TPrinterCommands::Clear() {
  FItems.clear();
}

// Entry by position, from 0 to Count() - 1; anything else raises std::out_of_range instead of
// returning null as ItemByCode does.
TPrinterCommand* TPrinterCommands::Items(int Index) const {
  if (Index < 0 || Index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  }
  return FItems[static_cast<size_t>(Index)].get();
}

// Returns the first entry with the code, or null if there is none. It has to scan because the list
// is not sorted: CreateCommands puts 0xE0 before 0xD1, and entries may be added in any order.
TPrinterCommand* TPrinterCommands::ItemByCode(int Code) const {
  for (const auto& Item : FItems) {
    if (Item->Code == Code) return Item.get();
  }
  return nullptr;
}

// Gives every entry the same time-out. DefTimeout is left alone, which is what lets SetDefTimeout
// undo this later.
void TPrinterCommands::SetTimeout(int Value) {
  for (const auto& Item : FItems) Item->Timeout = Value;
}

void TPrinterCommands::SetDefTimeout() {
  for (const auto& Item : FItems) Item->Timeout = Item->DefTimeout;
}

std::unique_ptr<TPrinterCommands> CreateCommands() {
  auto Commands = std::make_unique<TPrinterCommands>();
  for (const TCommandRange& Range : kListedCommands) {
    // Last is included, so the range 0x01 to 0x03 adds three entries. The counter is an int, wider
    // than the table's 16-bit fields, so it could step past a Last of 0xFFFF and end the loop
    // instead of wrapping to 0.
    for (int Code = Range.First; Code <= Range.Last; ++Code) Commands->Add()->SetDefaults(Code);
  }
  return Commands;
}

// Takes time-outs from the file for the entries already in the list; sections for other codes are
// not looked up, and the saved names are not read back.
void TPrinterCommands::LoadFromFile(const std::string& FileName) {
  struct stat St;
  // With no file to examine, the list keeps its present time-outs and TimeoutsUsing; they are not
  // reset to defaults.
  if (stat(FileName.c_str(), &St) != 0) return;
  // The settings reader takes an unreadable file for an empty one; a file that
  // is there but cannot be read is an error, not a reset of every time-out.
  if (!S_ISREG(St.st_mode) || !std::ifstream(FileName, std::ios::binary)) {
    // The regular-file test runs before the trial open, so a directory or a pipe is refused
    // without being opened. In that case errno says nothing about the cause, hence the fixed text;
    // otherwise it is read for the reason the open failed.
    throw EFOpenError(fmt::format("Cannot open file \"{}\". {}", FileName,
                                  S_ISREG(St.st_mode) ? std::strerror(errno) : "Not a file"));
  }
  TIniFile Ini(FileName);
  for (const auto& Item : FItems) {
    // The fallback is DefTimeout, not the current Timeout, so an entry that the file does not
    // mention returns to its default even if SetTimeout had changed it.
    Item->Timeout = Ini.ReadInteger(SectionName(Item->Code), "Timeout", Item->DefTimeout);
  }
  // A file without this value sets TimeoutsUsing to 0, whereas a missing file leaves it as it was.
  TimeoutsUsing = Ini.ReadInteger("Params", "Usage", 0);
}

// Writes one section per entry, named by its code, plus "Params" for TimeoutsUsing. An entry for
// 0x10 with time-out 5000 goes to section "10". Entries that share a code also share a section, so
// they cannot be told apart in the file.
void TPrinterCommands::SaveToFile(const std::string& FileName) const {
  // The new file holds exactly the current list; it replaces the old one in
  // one step, so a failed save leaves the old file as it was.
  TIniFile Ini(FileName);
  // Drops anything held from the old file, so sections of commands no longer in the list do not
  // survive the save.
  Ini.Clear();
  for (const auto& Item : FItems) {
    std::string Section = SectionName(Item->Code);
    Ini.WriteString(Section, "Name", Item->Name);
    Ini.WriteInteger(Section, "Timeout", Item->Timeout);
  }
  Ini.WriteInteger("Params", "Usage", TimeoutsUsing);
  Ini.UpdateFile(kSettingsFileMode);
}

// The parts are joined as they are, so the path must already end with a separator.
std::string GetTimeoutsFileName() {
  return GetSettingsBrenvikPath() + kTimeoutsFile;
}

// Resolved by a different helper than GetTimeoutsFileName, so callers should not assume that both
// names are the same.
std::string GetTimeoutsLoadFileName() {
  return GetSettingsReadFileName(kTimeoutsFile);
}
