/*
 * Keeps a tree of TLV tags and turns it into binary data or readable lines. A list owns its tags,
 * and a tag holds its raw value, a nested list of children and a pointer to its information:
 * number, type, length and names. The constant dictionary is translated on first use into one
 * shared table that is never destroyed; a tag made from an entry points at it, while other tags
 * own a copy. Text passes through a writer that fills one string at a cursor while the lists are
 * walked recursively, and cuts the string to size when destroyed. FIsDictionary marks a list that
 * holds the dictionary in table order, which lets a search by number go straight to a position.
 */
#include "fiscal/TLVTag.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FormatSettings.h"
#include "foundation/LangUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/text/Calendar.h"

namespace {

// One row of the constant table, kept as plain pointers so that the whole table is built at
// compile time. Shared() turns the rows into TTagInfo with translated texts.
struct TDictionaryEntry {
  // Used as an index into a table of 0x10000 positions, so it must lie in 0..65535 and appear in
  // one row only; a second row with the same number would take over the position of the first.
  int32_t TagID;
  TTagType TagType;
  // A length in bytes. SetAsInteger takes it as the width of the number it stores and refuses a
  // width outside 1..8.
  int32_t TagLen;
  bool IsFixedLength;
  const char* Description;  // nullptr: the label is the full name
  const char* ShortDescription;
};

// Every tag the system knows: number, type, length, fixed-length text, full
// name and label.
constexpr TDictionaryEntry kDictionary[] = {
    {1001, ttByte, 1, false, nullptr, "АВТОМАТ. РЕЖИМ"},
    {1002, ttByte, 1, false, nullptr, "АВТОНОМН. РЕЖИМ"},
    {1011, ttByte, 1, false, nullptr, "ЧАСОВАЯ ЗОНА"},
    {1022, ttByte, 1, false, nullptr, "КОД ОТВЕРА ОФД"},
    {1050, ttByte, 1, false, nullptr, "РЕСУРС ФН МЕНЕЕ 30 ДНЕЙ"},
    {1051, ttByte, 1, false, nullptr, "РЕСУРС ФН МЕНЕЕ 3 ДНЕЙ"},
    {1052, ttByte, 1, false, nullptr, "ПАМЯТЬ ФН ЗАПОЛНЕНА"},
    {1053, ttByte, 1, false, nullptr, "ОФД НЕ ОТВЕЧАЕТ"},
    {1054, ttByte, 1, false, nullptr, "ПРИЗН. РАСЧЕТА"},
    {1055, ttByte, 1, false, "применяемая система налогообложения", "СНО"},
    {1056, ttByte, 1, false, nullptr, "ШФД"},
    {1057, ttByte, 1, false, nullptr, "ПРИЗН. ПЛАТ. АГЕНТА"},
    {1062, ttByte, 1, false, "системы налогообложения", "СНО"},
    {1101, ttByte, 1, false, "код причины перерегистрации", "ИЗМ. СВЕД. О ККТ"},
    {1108, ttByte, 1, false, nullptr, "ККТ ДЛЯ ИНТЕРНЕТ"},
    {1109, ttByte, 1, false, nullptr, "ККТ ДЛЯ УСЛУГ"},
    {1110, ttByte, 1, false, nullptr, "АС БСО"},
    {1125, ttByte, 1, false, nullptr, "ПРИЗНАК РАСЧЕТА В ИНТЕРНЕТ"},
    {1126, ttByte, 1, false, nullptr, "ПРОВЕДЕНИЕ ЛОТЕРЕИ"},
    {1173, ttByte, 1, false, nullptr, "ТИП КОРРЕКЦИИ"},
    {1189, ttByte, 1, false, nullptr, "ФФД ККТ"},
    {1190, ttByte, 1, false, nullptr, "ФФД ФН"},
    {1193, ttByte, 1, false, nullptr, "ПРОВЕДЕНИЕ АЗАРТНОЙ ИГРЫ"},
    {1199, ttByte, 1, false, nullptr, "СТАВКА НДС"},
    {1206, ttByte, 1, false, nullptr, "СООБЩ. ОПЕР."},
    {1207, ttByte, 1, false, nullptr, "ПОДАКЦИЗНЫЕ ТОВАРЫ"},
    {1209, ttByte, 1, false, nullptr, "ВЕРСИЯ ФФД"},
    {1212, ttByte, 1, false, nullptr, "ПРИЗН. ПРЕДМЕТА РАСЧ."},
    {1214, ttByte, 1, false, nullptr, "ПРИЗН. СПОСОБА РАСЧ."},
    {1221, ttByte, 1, false, nullptr, "ПРИНТЕР В АВТОМАТЕ"},
    {1222, ttByte, 1, false, nullptr, "ПРИЗН. АГ. ПО ПРЕДМ. РАСЧ"},
    {1236, ttByte, 1, false, nullptr, "ПРИЗН. СПОСОБА ОПЛ. БЕЗНАЛ."},
    {1271, ttByte, 1, false, nullptr, "ИДЕНТИФ. ОПЕРАЦ."},
    {2003, ttByte, 1, false, nullptr, "ПЛАНИР. СТАТУС ТОВАРА"},
    {2004, ttByte, 1, false, nullptr, "РЕЗ-Т ПРОВЕРКИ КМ"},
    {2005, ttByte, 1, false, nullptr, "РЕЗ-ТЫ ОБР. ЗАПРОСА"},
    {2006, ttByte, 1, false, nullptr, "РЕЗ-ТЫ ОБР. УВЕДОМЛ."},
    {2100, ttByte, 1, false, nullptr, "ТИП КМ"},
    {2102, ttByte, 1, false, nullptr, "РЕЖ. ОБРАБОТКИ КМ"},
    {2105, ttByte, 1, false, nullptr, "КОДЫ ОБР. ЗАПРОСА"},
    {2106, ttByte, 1, false, nullptr, "РЕЗ-Т ПРОВ. СВЕД. О ТОВ."},
    {2107, ttByte, 1, false, nullptr, "РЕЗ-ТЫ ПРОВ. СВЕД О МАРК. ТОВ"},
    {2108, ttByte, 1, false, nullptr, "МЕРА КОЛ-ВА ПРЕДМ. РАСЧ."},
    {2109, ttByte, 1, false, nullptr, "ОТВ. ОИСМ О СТАТ. ТОВ."},
    {2110, ttByte, 1, false, nullptr, "ПРИСВ. СТАТ. ТОВ."},
    {2111, ttByte, 1, false, nullptr, "КОДЫ ОБР. УВЕДОМЛ."},
    {2112, ttByte, 1, false, nullptr, "ПРИЗН. НЕКОРР. КМ"},
    {2113, ttByte, 1, false, nullptr, "ПРИЗН. НЕКОРР. ЗАПР. И УВЕД."},
    {2116, ttByte, 1, true, "вид операции", "ВИД ОПЕРАЦИИ"},
    {1213, ttUint16, 2, false, "ресурс ключей ФП", "РЕСУРС КЛЮЧЕЙ"},
    {1290, ttUInt32, 1, false, "признаки условий применения ККТ", "ПРИЗН. УСЛОВИЙ ПРИМЕН. ККТ"},
    {1038, ttUInt32, 4, false, nullptr, "СМЕНА"},
    {1040, ttUInt32, 4, false, nullptr, "ФД"},
    {1042, ttUInt32, 4, false, nullptr, "НОМЕР ЧЕКА ЗА СМЕНУ"},
    {1097, ttUInt32, 4, false, nullptr, "НЕПЕРЕДАННЫХ ФД"},
    {1111, ttUInt32, 4, false, nullptr, "ФД ЗА СМЕНУ"},
    {1116, ttUInt32, 4, false, nullptr, "ПЕРВЫЙ НЕПЕРЕДАННЫЙ ФД"},
    {1118, ttUInt32, 4, false, nullptr, "ЧЕКОВ ЗА СМЕНУ"},
    {1134, ttUInt32, 4, false, nullptr, "ВСЕГО ЧЕКОВ"},
    {1135, ttUInt32, 4, false, nullptr, "КОЛ.ЧЕКОВ ПО ПРИЗН.РАСЧ."},
    {1144, ttUInt32, 4, false, nullptr, "ЧЕКОВ(БСО)"},
    {1148, ttUInt32, 4, false, nullptr, "КОЛ-ВО САМОСТ. КОРРЕКТИРОВОК"},
    {1149, ttUInt32, 4, false, nullptr, "КОЛ-ВО КОРРЕКТИРОВОК ПО ПРЕДПИС."},
    {1205, ttUInt32, 4, false, "коды причин изменения сведений о ККТ", "ИЗМ. СВЕД. О ККТ"},
    {2001, ttUInt32, 4, false, nullptr, "НОМЕР ЗАПРОСА"},
    {2002, ttUInt32, 4, false, nullptr, "НОМЕР УВЕДОМЛ."},
    {2040, ttUInt32, 4, false, nullptr, "НОМЕР ФД. КАСС. ЧЕКА"},
    {2104, ttUInt32, 4, false, nullptr, "НЕПЕРЕДАНО УВЕДОМЛЕНИЙ"},
    {1020, ttVLN, 6, false, nullptr, "ИТОГ"},
    {1031, ttVLN, 6, false, nullptr, "НАЛИЧНЫМИ"},
    {1043, ttVLN, 6, false, nullptr, "СТОИМ. ПРЕДМ. РАСЧЕТА"},
    {1079, ttVLN, 6, false, nullptr, "ЦЕНА ЗА ЕД. ПРЕДМ. РАСЧ."},
    {1081, ttVLN, 6, false, nullptr, "БЕЗНАЛИЧНЫМИ"},
    {1082, ttVLN, 6, false, nullptr, "СУММА ОПЛ. БЕЗНАЛ."},
    {1102, ttVLN, 6, false, "сумма НДС чека по ставке 20%", "СУММА НДС 20%"},
    {1103, ttVLN, 6, false, "сумма НДС чека по ставке 10%", "СУММА НДС 10%"},
    {1104, ttVLN, 6, false, nullptr, "СУММА С НДС 0%"},
    {1105, ttVLN, 6, false, nullptr, "СУММА БЕЗ НДС"},
    {1106, ttVLN, 6, false, nullptr, "СУММА НДС 20/120"},
    {1107, ttVLN, 6, false, nullptr, "СУММА НДС 10/110"},
    {1198, ttVLN, 6, false, nullptr, "РАЗМ. НДС ЗА ЕД. ПРЕДМ. РАСЧ."},
    {1200, ttVLN, 6, false, nullptr, "СУММА НДС ЗА ПРЕДМ. РАСЧ."},
    {1215, ttVLN, 6, false, "сумма по чеку (БСО) предоплатой (зачетом аванса))",
     "ПРЕДВАРИТЕЛЬНАЯ ОПЛАТА (АВАНС)"},
    {1216, ttVLN, 6, false, nullptr, "ПОСЛЕДУЮЩАЯ ОПЛАТА (КРЕДИТ)"},
    {1217, ttVLN, 6, false, nullptr, "ИНАЯ ФОРМА ОПЛАТЫ"},
    {1229, ttVLN, 6, false, nullptr, "АКЦИЗ"},
    {1010, ttVLN, 8, false, nullptr, "РАЗМЕР ВОЗНАГР. БАНК. АГЕНТА"},
    {1064, ttVLN, 8, false, "скидка (сумма)", "СКИДКА(СУММА)"},
    {1120, ttVLN, 8, false, "Сумма НДС чека", "СУММА НДС ЧЕКА"},
    {1136, ttVLN, 8, false, nullptr, "СУММА НАЛИЧН.В ЧЕКАХ(БСО)"},
    {1138, ttVLN, 8, false, nullptr, "СУММА БЕЗНАЛИЧН.В ЧЕКАХ(БСО)"},
    {1139, ttVLN, 8, false, "сумма НДС по ставке 20%", "СУММА НДС 20%"},
    {1140, ttVLN, 8, false, "сумма НДС по ставке 10%", "СУММА НДС 10%"},
    {1141, ttVLN, 8, false, nullptr, "СУМ. НДС РАСЧ. 20/120"},
    {1142, ttVLN, 8, false, nullptr, "СУМ. НДС РАСЧ. 10/110"},
    {1143, ttVLN, 8, false, nullptr, "ОБОРОТ С НДС 0%"},
    {1151, ttVLN, 8, false, nullptr, "СУММА КОРРЕКЦИЙ НДС 20%"},
    {1152, ttVLN, 8, false, nullptr, "СУММА КОРРЕКЦИЙ НДС 10%"},
    {1153, ttVLN, 8, false, nullptr, "СУММА КОРРЕКЦИЙ НДС ПО РАСЧ. СТ. 20/120"},
    {1154, ttVLN, 8, false, nullptr, "СУММА КОРРЕКЦИЙ НДС ПО РАС. СТ. 10/110"},
    {1155, ttVLN, 8, false, nullptr, "СУММА КОРРЕКЦИЙ НДС 0%"},
    {1183, ttVLN, 8, false, nullptr, "ОБОРОТ БЕЗ НДС"},
    {1184, ttVLN, 8, false, nullptr, "КОР.ОБОРОТА БЕЗ НДС"},
    {1201, ttVLN, 8, false, nullptr, "СУММА ВСЕГО"},
    {1218, ttVLN, 8, false, nullptr, "СУММА ПРЕДВАРИТЕЛЬНЫХ ОПЛАТ (АВАНСОВ)"},
    {1219, ttVLN, 8, false, nullptr, "СУММА ПОСЛЕДУЮЩИХ ОПЛАТ (КРЕДИТОВ)"},
    {1220, ttVLN, 8, false, nullptr, "СУММА ИНОЙ ФОРМОЙ ОПЛАТЫ"},
    {1293, ttVLN, 8, false, nullptr, "ЧИСЛИТЕЛЬ"},
    {1294, ttVLN, 8, false, nullptr, "ЗНАМЕНАТЕЛЬ"},
    {1012, ttUnixTime, 4, false, nullptr, "ДАТА, ВРЕМЯ"},
    {1098, ttUnixTime, 4, false, nullptr, "ФД НЕ ПЕРЕДАНЫ С"},
    {1178, ttUnixTime, 4, false, nullptr, "ДАТА СОВЕРШ. КОРРЕКТ. РАСЧ."},
    {1273, ttUnixTime, 4, false, nullptr, "ДАТА. ОПЕРАЦ."},
    {2114, ttUnixTime, 4, false, nullptr, "ДАТА И ВР. ЗАПР."},
    {1000, ttString, 0, false, "наименование документа", "НАИМ. ДОК."},
    {1196, ttString, 0, false, "QR-код", "QR-КОД"},
    {1262, ttString, 3, false, nullptr, "ИД. ФОИВ"},
    {1230, ttString, 3, true, nullptr, "КОД СТРАНЫ"},
    {1244, ttString, 3, true, nullptr, "ГРАЖДАНСТВО"},
    {2115, ttString, 4, true, nullptr, "КОНТРОЛЬНЫЙ КОД КМ"},
    {1188, ttString, 8, false, nullptr, "ВЕР. ККТ"},
    {1301, ttString, 8, true, nullptr, "КТ EAN-8"},
    {1243, ttString, 10, true, nullptr, "ДР ПОКУПАТЕЛЯ"},
    {1263, ttString, 10, true, nullptr, "ДАТА ДОК. ОСН."},
    {1016, ttString, 12, true, nullptr, "ИНН ОП. ПЕРЕВОДА"},
    {1017, ttString, 12, true, nullptr, "ИНН ОФД"},
    {1018, ttString, 12, true, nullptr, "ИНН"},
    {1203, ttString, 12, true, nullptr, "ИНН КАССИРА"},
    {1226, ttString, 12, true, nullptr, "ИНН ПОСТАВЩИКА"},
    {1228, ttString, 12, true, nullptr, "ИНН ПОКУПАТЕЛЯ"},
    {1302, ttString, 13, true, nullptr, "КТ EAN-13"},
    {1303, ttString, 14, true, nullptr, "КТ ITF-14"},
    {1309, ttString, 14, true, nullptr, "КТ ЕГАИС-3.0"},
    {1080, ttString, 16, false, nullptr, "ШК EAN 13"},
    {1192, ttString, 16, false, nullptr, "ДОП. РЕКВ. ЧЕКА БСО"},
    {1197, ttString, 16, false, nullptr, "ЕД. ИЗМЕР. ПРЕДМЕТА РАСЧ."},
    {1041, ttString, 16, true, nullptr, "ФН"},
    {1073, ttString, 19, false, nullptr, "ТЛФ. ПЛ. АГЕНТА"},
    {1074, ttString, 19, false, nullptr, "ТЛФ. ОП. ПР. ПЛАТЕЖА"},
    {1075, ttString, 19, false, nullptr, "ТЛФ. ОП. ПЕРЕВОДА"},
    {1171, ttString, 19, false, nullptr, "ТЛФ. ПОСТ."},
    {1013, ttString, 20, false, nullptr, "ЗН ККТ"},
    {1036, ttString, 20, false, nullptr, "АВТОМАТ"},
    {1037, ttString, 20, true, nullptr, "РН ККТ"},
    {1307, ttString, 20, true, nullptr, "КТ МИ"},
    {1044, ttString, 24, false, nullptr, "ОП. АГЕНТА"},
    {1045, ttString, 24, false, nullptr, "ОПЕРАЦИЯ БАНК. СУБАГЕНТА"},
    {1292, ttString, 24, false, nullptr, "ДРОБНАЯ ЧАСТЬ"},
    {1179, ttString, 32, false, nullptr, "НОМЕР ПРЕДПИС. НАЛОГ. ОРГ."},
    {1231, ttString, 32, false, nullptr, "ДЕКЛАРАЦИЯ"},
    {1264, ttString, 32, false, nullptr, "НОМЕР ДОК. ОСН."},
    {1274, ttString, 32, false, nullptr, "ДОП. РЕКВ. OP"},
    {1276, ttString, 32, false, nullptr, "ДОП. РЕКВ. ООС"},
    {1278, ttString, 32, false, nullptr, "ДОП. РЕКВ. ОЗС"},
    {1280, ttString, 32, false, nullptr, "ДОП. РЕКВ. ОТР"},
    {1282, ttString, 32, false, nullptr, "ДОП. РЕКВ. ОЗФН"},
    {1300, ttString, 32, false, nullptr, "НЕРАСПОЗН. КОД ТОВАРА"},
    {1320, ttString, 32, false, nullptr, "КТ Ф.1"},
    {1321, ttString, 32, false, nullptr, "КТ Ф.2"},
    {1322, ttString, 32, false, nullptr, "КТ Ф.3"},
    {1323, ttString, 32, false, nullptr, "КТ Ф.4"},
    {1324, ttString, 32, false, nullptr, "КТ Ф.5"},
    {1325, ttString, 32, false, nullptr, "КТ Ф.6"},
    {1245, ttString, 32, true, nullptr, "КОД ВИДА ДОК. УДОСТ. ЛИЧН."},
    {1308, ttString, 33, true, nullptr, "КТ ЕГАИС-2.0"},
    {2101, ttString, 34, false, nullptr, "ИД. ТОВАРА"},
    {1304, ttString, 38, false, nullptr, "КТ GS1.0"},
    {1305, ttString, 38, false, nullptr, "КТ GS1.М"},
    {1306, ttString, 38, false, nullptr, "КТ КМК"},
    {1008, ttString, 64, false, nullptr, "ТЕЛ. ИЛИ EMAIL ПОКУПАТЕЛЯ"},
    {1021, ttString, 64, false, nullptr, "КАССИР"},
    {1026, ttString, 64, false, nullptr, "ОПЕРАТОР ПЕРЕВОДА"},
    {1085, ttString, 64, false, nullptr, "НАИМЕН. ДОП. РЕКВИЗИТ. ПОЛЬЗОВ."},
    {1113, ttString, 64, false, nullptr, "НАИМ.СКИДКИ"},
    {1114, ttString, 64, false, nullptr, "НАИМ.НАЦЕНКИ"},
    {1117, ttString, 64, false, nullptr, "АДР. ЭЛ. ПОЧТЫ ОТПРАВ. ЧЕКА"},
    {1191, ttString, 64, false, nullptr, "ДОП. РЕКВ. ПРЕДМ. РАСЧЕТА"},
    {1246, ttString, 64, false, nullptr, "ДАННЫЕ ДОК. УДОСТ. ЛИЧН."},
    {1272, ttString, 64, false, nullptr, "ДАННЫЕ ОПЕРАЦ."},
    {1030, ttString, 128, false, nullptr, "НАИМЕН. ПРЕДМ. РАСЧЕТА"},
    {1227, ttString, 128, false, nullptr, "ПОКУПАТЕЛЬ"},
    {1005, ttString, 256, false, nullptr, "АДР. ОП. ПЕРЕВОДА"},
    {1009, ttString, 256, false, nullptr, "АДР.РАСЧЕТОВ"},
    {1046, ttString, 256, false, nullptr, "ОФД"},
    {1048, ttString, 256, false, nullptr, "НАИМЕН. ПОЛЬЗ."},
    {1060, ttString, 256, false, nullptr, "САЙТ ФНС"},
    {1086, ttString, 256, false, nullptr, "ЗНАЧ. ДОП. РЕКВИЗИТ. ПОЛЬЗОВ."},
    {1177, ttString, 256, false, nullptr, "НАИМЕН. ОСН. ДЛЯ КОРРЕКЦ"},
    {1187, ttString, 256, false, nullptr, "МЕСТО РАСЧЕТОВ"},
    {1208, ttString, 256, false, nullptr, "САЙТ ЧЕКОВ"},
    {1225, ttString, 256, false, nullptr, "НАИМЕН. ПОСТАВЩИКА"},
    {1237, ttString, 256, false, nullptr, "ИДЕНТИФ. БЕЗНАЛ. ОПЛ."},
    {1238, ttString, 256, false, nullptr, "ДОП. СВЕД. О БЕЗНАЛ. ОПЛ."},
    {1254, ttString, 256, false, nullptr, "АДРЕС ПОКУПАТ."},
    {2000, ttString, 256, false, nullptr, "КМ"},
    {1265, ttString, 265, false, nullptr, "ЗНАЧ. ОТР. РЕКВ."},
    {1, ttSTLV, 0, false, nullptr, "Отчет о регистрации"},
    {2, ttSTLV, 0, false, nullptr, "Отчет об открытии смены"},
    {3, ttSTLV, 0, false, nullptr, "Кассовый чек"},
    {4, ttSTLV, 0, false, nullptr, "БСО"},
    {5, ttSTLV, 0, false, nullptr, "Отчет о закрытии смены"},
    {6, ttSTLV, 0, false, nullptr, "Отчет о закрытии фискального накопителя"},
    {7, ttSTLV, 0, false, nullptr, "Подтверждение оператора"},
    {11, ttSTLV, 0, false, nullptr, "Отчет об изменении параметров регистрации"},
    {21, ttSTLV, 0, false, nullptr, "Отчет о текущем состоянии расчетов"},
    {31, ttSTLV, 0, false, nullptr, "Кассовый чек коррекции"},
    {41, ttSTLV, 0, false, nullptr, "БСО коррекции"},
    {81, ttSTLV, 0, false, nullptr, "Запрос о коде маркировки"},
    {82, ttSTLV, 0, false, nullptr, "Уведомление о реализации маркированного товара"},
    {83, ttSTLV, 0, false, nullptr, "Ответ на запрос"},
    {84, ttSTLV, 0, false, nullptr, "Квитанция на уведомление"},
    {101, ttSTLV, 0, false, nullptr, "Отчет о регистрации"},
    {102, ttSTLV, 0, false, nullptr, "Отчет об открытии смены"},
    {103, ttSTLV, 0, false, nullptr, "Кассовый чек"},
    {104, ttSTLV, 0, false, nullptr, "БСО"},
    {105, ttSTLV, 0, false, nullptr, "Отчет о закрытии смены"},
    {106, ttSTLV, 0, false, nullptr, "Отчет о закрытии фискального накопителя"},
    {107, ttSTLV, 0, false, nullptr, "Подтверждение оператора"},
    {111, ttSTLV, 0, false, nullptr, "Отчет об изменении параметров регистрации"},
    {121, ttSTLV, 0, false, nullptr, "Отчет о текущем состоянии расчетов"},
    {131, ttSTLV, 0, false, nullptr, "Кассовый чек коррекции"},
    {141, ttSTLV, 0, false, nullptr, "БСО коррекции"},
    {65001, ttSTLV, 0, false,
     "Фискальные данные фискального документа, сформированного в автономном режиме и имеющего "
     "формат фискальных данных версии 1.0 или 1.05",
     "АВТ.РЕЖИМ, ФФД 1.0, 1.05"},
    {65002, ttSTLV, 0, false,
     "Фискальные данные фискального документа, сформированного в режиме передачи данных и "
     "подтверждение оператора для этого фискального документа и имеющего формат фискальных данных "
     "версии 1.0 или 1.05",
     "ОНЛАЙН РЕЖИМ, ФФД 1.0, 1.05"},
    {65011, ttSTLV, 0, false,
     "Фискальные данные фискального документа, сформированного в автономном режиме и имеющего "
     "формат фискальных данных версии 1.1",
     "АВТ.РЕЖИМ, ФФД 1.1"},
    {65012, ttSTLV, 0, false,
     "Фискальные данные фискального документа, сформированного в режиме передачи данных и "
     "подтверждение оператора для этого фискального документа и имеющего формат фискальных данных "
     "версии 1.1",
     "ОНЛАЙН РЕЖИМ, ФФД 1.1"},
    {65021, ttSTLV, 0, false, "Фискальные данные фискального документа в автономном режиме",
     "ФИСК ДАННЫЕ В АВТОНОМНОМ РЕЖИМЕ"},
    {65022, ttSTLV, 0, false, "Фискальные данные фискального документа в режиме передачи данных",
     "ФИСК ДАННЫЕ В РЕЖИМЕ ПЕРЕДАЧИ ДАННЫХ"},
    {1115, ttSTLV, 1, false, nullptr, "СУММЫ НДС ЧЕКА"},
    {1119, ttSTLV, 1, false, "Сумма НДС чека", "СУММА НДС ЧЕКА"},
    {1234, ttSTLV, 1, false, nullptr, "СВЕДЕНИЯ ОБО ВСЕХ ОПЛ. ПО ЧЕКУ БЕЗНАЛ"},
    {1235, ttSTLV, 1, false, nullptr, "СВЕДЕНИЯ ОБ ОПЛ. БЕЗНАЛ"},
    {1068, ttSTLV, 9, false, nullptr, "СООБЩ. ОПЕРАТОРА ДЛЯ ФН"},
    {1232, ttSTLV, 32, false, nullptr, "СЧЕТЧ. ПО ПРИЗН. ВОЗВР.ПРИХ."},
    {1233, ttSTLV, 32, false, nullptr, "СЧЕТЧ. ПО ПРИЗН. ВОЗВР.РАСХ."},
    {1291, ttSTLV, 52, false, nullptr, "ДРОБН. КОЛ-ВО МАРКИР. ТОВАРА"},
    {1163, ttSTLV, 64, false, "код товара", "КТ"},
    {1145, ttSTLV, 100, false, nullptr, "СЧЕТЧ. ПО ПРИЗН. \"ПРИХОД\""},
    {1146, ttSTLV, 100, false, nullptr, "СЧЕТЧ. ПО ПРИЗН. \"РАСХОД\""},
    {1129, ttSTLV, 116, false, nullptr, "СЧЕТЧИКИ ОПЕР. \"ПРИХОД\""},
    {1130, ttSTLV, 116, false, nullptr, "СЧЕТЧИКИ ОПЕР. \"ВОЗВР. ПРИХОДА\""},
    {1131, ttSTLV, 116, false, nullptr, "СЧЕТЧИКИ ОПЕР. \"РАСХОД\""},
    {1132, ttSTLV, 116, false, nullptr, "СЧЕТЧИКИ ОПЕР. \"ВОЗВР. РАСХОДА\""},
    {1270, ttSTLV, 144, false, nullptr, "ОПЕРАЦ. РЕКВ. ЧЕКА"},
    {1112, ttSTLV, 160, false, nullptr, "СКИДКА/НАЦЕНКА"},
    {1133, ttSTLV, 216, false, nullptr, "ЧЕКИ (БСО) КОРРЕКЦИИ"},
    {1174, ttSTLV, 292, false, nullptr, "ОСН. ДЛЯ КОРР."},
    {1260, ttSTLV, 302, false, nullptr, "ОТРАСЛ. РЕКВ. ПРЕДМ. РАСЧ."},
    {1261, ttSTLV, 302, false, nullptr, "ОТРАСЛ. РЕКВ. ЧЕКА"},
    {1084, ttSTLV, 320, false, nullptr, "ДОП. РЕКВИЗИТ ПОЛЬЗОВ."},
    {1223, ttSTLV, 512, false, nullptr, "ДАННЫЕ АГЕНТА"},
    {1224, ttSTLV, 512, false, nullptr, "ДАННЫЕ ПОСТАВЩИКА"},
    {2007, ttSTLV, 512, false, nullptr, "ДАННЫЕ О МАРКИР. ТОВ."},
    {1157, ttSTLV, 708, false, nullptr, "СЧЕТЧИКИ ИТОГОВ ФН"},
    {1158, ttSTLV, 708, false, nullptr, "НЕПЕРЕДАНО"},
    {1194, ttSTLV, 708, false, nullptr, "СЧЕТЧИКИ ИТОГОВ СМЕНЫ"},
    {1059, ttSTLV, 1024, false, nullptr, "ПРЕДМ. РАСЧЕТА"},
    {1256, ttSTLV, 1024, false, nullptr, "СВЕД. О ПОКУПАТ."},
    {300, ttByteArray, 0, false, "фискальный признак архива", "ФПА"},
    {301, ttByteArray, 0, false, "фискальный признак сообщения", "ФПС"},
    {1077, ttByteArray, 6, false, "ФП документа", "ФП"},
    {1078, ttByteArray, 16, false, "ФП оператора", "ФП ОПЕРАТОРА"},
    {1162, ttByteArray, 32, false, "код товара", "КТ"},
    {1275, ttByteArray, 32, false, nullptr, "ДОП. ДАННЫЕ OP."},
    {1277, ttByteArray, 32, false, nullptr, "ДОП. ДАННЫЕ ООС"},
    {1279, ttByteArray, 32, false, nullptr, "ДОП. ДАННЫЕ ОЗС"},
    {1281, ttByteArray, 32, false, nullptr, "ДОП. ДАННЫЕ ОТР"},
    {1283, ttByteArray, 32, false, nullptr, "ДОП. ДАННЫЕ ОЗФН"},
    {1023, ttFVLND, 8, false, "количество предмета расчета", "КОЛ-ВО ПРЕДМ. РАСЧЕТА"},
    {1034, ttFVLND, 8, false, "наценка (ставка)", "НАЦЕНКА(СТАВКА)"},
    {1063, ttFVLND, 8, false, "скидка (ставка)", "СКИДКА(СТАВКА)"},
};

constexpr size_t kDictionarySize = std::size(kDictionary);
// Breaks the build when a row is lost or added by accident, so the number has to be changed
// together with the table. The count must also stay within int16_t, the type of the stored
// positions.
static_assert(kDictionarySize == 271);

// The entries with their texts translated, and each number's position. The
// language is read once per process, so one table serves every dictionary:
// tags made from an entry point at it rather than copy its names.
struct TSharedDictionary {
  // In the order of kDictionary. Tags keep pointers to the elements, so the vector must not grow,
  // shrink or be reordered once the table has been published.
  std::vector<TTagInfo> Entries;
  // Signed 16 bits keep the table at 128 KB for its 65536 numbers and leave room for -1 as the
  // mark of a missing tag.
  std::vector<int16_t> Positions;  // by number; -1 where the dictionary has none
  // Each entry's text line up to its value, [number,]name:, by [number shown]
  // [short name]: the heads one after the other, with room after the last for
  // a copy in whole blocks.
  struct THeads {
    // Without separators between heads; the bounds come from Start alone.
    std::string Text;
    // Holds one element more than there are entries, so that Start[i + 1] also exists for the last
    // entry.
    std::vector<uint32_t> Start;  // entry i from Start[i] to Start[i + 1]
  } Heads[2][2];
};

// A copy in whole blocks reads and writes up to two of these past its end.
constexpr size_t kCopyBlock = 16;

// Set once the table is built; until then no tag can point at it.
std::atomic<const TSharedDictionary*> SharedBuilt{nullptr};

// Builds the table on the first call and returns the same one afterwards. The initialization of a
// local static runs once even when several threads arrive together, and the others wait until it
// is complete.
const TSharedDictionary& Shared() {
  // Never destroyed: tags of static objects may point at it to the end.
  static const TSharedDictionary* const Dictionary = [] {
    auto* Result = new TSharedDictionary;
    Result->Entries.reserve(kDictionarySize);
    // One place for each number from 0 to FFFFh, so that a lookup needs a range check and one
    // read.
    Result->Positions.assign(0x10000, -1);
    for (const TDictionaryEntry& Entry : kDictionary) {
      TTagInfo& Info = Result->Entries.emplace_back();
      Info.TagID = Entry.TagID;
      // Set before Description, which falls back on this translated text when the row has no full
      // name.
      Info.ShortDescription = GetRes(Entry.ShortDescription);
      Info.Description = Entry.Description ? GetRes(Entry.Description) : Info.ShortDescription;
      Info.TagType = Entry.TagType;
      Info.TagLen = Entry.TagLen;
      Info.IsFixedLength = Entry.IsFixedLength;
      // The entry was appended just above, so its position is the current size less one.
      Result->Positions[static_cast<size_t>(Entry.TagID)] =
          static_cast<int16_t>(Result->Entries.size() - 1);
      // Builds the four variants of the line head. For tag 1055, with texts that translation
      // leaves as they are, [1][1] gets "1055,СНО:" and [0][0] gets "применяемая система
      // налогообложения:".
      for (int Number = 0; Number < 2; ++Number) {
        for (int Short = 0; Short < 2; ++Short) {
          TSharedDictionary::THeads& Heads = Result->Heads[Number][Short];
          // Taken before the head is appended: this offset is both the start of this head and the
          // end of the one before it.
          Heads.Start.push_back(static_cast<uint32_t>(Heads.Text.size()));
          if (Number) Heads.Text += std::to_string(Info.TagID) + ",";
          Heads.Text += (Short ? Info.ShortDescription : Info.Description) + ":";
        }
      }
    }
    // Runs after the last entry is in: it closes the bounds of the last head and then adds
    // padding, which must not be counted in them.
    for (auto& ByNumber : Result->Heads) {
      for (TSharedDictionary::THeads& Heads : ByNumber) {
        Heads.Start.push_back(static_cast<uint32_t>(Heads.Text.size()));
        // PutBlocks reads 32 bytes even for a head of five, and may read past the end of a longer
        // one. These zero bytes keep such reads of the last head inside the string.
        Heads.Text.append(2 * kCopyBlock, '\0');
      }
    }
    // The release store pairs with the acquire loads in IsSharedEntry and TWriter: a thread that
    // sees the pointer also sees the finished table. It must stay the last step of the build.
    SharedBuilt.store(Result, std::memory_order_release);
    return Result;
  }();
  return *Dictionary;
}

// Tells by address alone whether the information belongs to the shared table, which is what
// decides ownership in TTLVTag. It reads SharedBuilt rather than calling Shared(), so a mere
// question does not build the table; before the build the answer is false.
bool IsSharedEntry(const TTagInfo* Info) {
  const TSharedDictionary* Dictionary = SharedBuilt.load(std::memory_order_acquire);
  if (!Dictionary) return false;
  const std::vector<TTagInfo>& Entries = Dictionary->Entries;
  // std::less and std::less_equal give a total order even for pointers into unrelated objects,
  // where the built-in operators promise none. Info is often such a pointer, to a heap or stack
  // object.
  return std::less_equal<>{}(Entries.data(), Info) &&
         std::less<>{}(Info, Entries.data() + Entries.size());
}

// Translated once: the language does not change while the process runs.
const std::string& UnknownTagText() {
  static const std::string Text = GetRes("НЕИЗВЕСТНЫЙ ТЕГ");
  return Text;
}

const std::string& BadLengthText() {
  static const std::string Text = GetRes("Ошибка! Некорректная длина");
  return Text;
}

// "00".."99": the two digits of N at 2 * N.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> Pairs{};
  for (size_t N = 0; N < 100; ++N) {
    // For N = 47 this puts '4' at index 94 and '7' at index 95, so a two-byte copy from 2 * N
    // gives both digits.
    Pairs[2 * N] = static_cast<char>('0' + N / 10);
    Pairs[2 * N + 1] = static_cast<char>('0' + N % 10);
  }
  return Pairs;
}();

constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr auto kPowersOf10 = [] {
  // Twenty powers, from 1 to 10^19, the largest power of ten that fits in 64 bits. PutNumber
  // compares with them to count digits.
  std::array<uint64_t, 20> Powers{};
  Powers[0] = 1;
  for (size_t i = 1; i < Powers.size(); ++i) Powers[i] = Powers[i - 1] * 10;
  return Powers;
}();

// The text of each byte of the code page's upper half, taken once from the
// foundation's own conversion.
struct TOemUpperHalf {
  // Up to four bytes of UTF-8 a character, with no terminating zero; Size tells how many count.
  // The fixed width lets PutTrimmedText copy four bytes without looking at the length first.
  char Text[128][4];
  uint8_t Size[128];
};

const TOemUpperHalf& OemUpperHalf() {
  // Filled on the first call, then read without conversion. Entry i stands for the byte 80h + i;
  // the lower half needs no entry because those bytes are written unchanged.
  static const TOemUpperHalf Table = [] {
    TOemUpperHalf Result{};
    for (size_t i = 0; i < 128; ++i) {
      const std::string Text =
          AnsiToUnicode(std::string(1, static_cast<char>(0x80 + i)), kSystemOemCodePage);
      // Cut to the four bytes the slot has, so that a longer conversion result cannot write over
      // the next slot.
      Result.Size[i] = static_cast<uint8_t>(std::min<size_t>(Text.size(), 4));
      std::memcpy(Result.Text[i], Text.data(), Result.Size[i]);
    }
    return Result;
  }();
  return Table;
}

// Dates in the user's formats. The usual day.month.year and hours:minutes:
// seconds are written here digit by digit; any other formats go through the
// foundation's formatter.
constexpr bool kUsualDateFormats = FormatSettings.ShortDateFormat == "dd.mm.yyyy" &&
                                   FormatSettings.LongTimeFormat == "h:mm:ss" &&
                                   FormatSettings.TimeSeparator == ':';

// The value read as an unsigned little-endian number; past 8 bytes only the
// first 8 count.
uint64_t ValueNumber(std::string_view Data) {
  // The shortcuts copy bytes straight into an integer, which gives the right number only where the
  // machine itself is little-endian. Elsewhere the loop at the end handles the value, whatever its
  // length.
  if constexpr (std::endian::native == std::endian::little) {
    // The lengths of nearly every value, read whole.
    switch (Data.size()) {
      case 1:
        return static_cast<uint8_t>(Data[0]);
      case 4: {
        uint32_t Value = 0;
        std::memcpy(&Value, Data.data(), 4);
        return Value;
      }
      case 6: {
        uint32_t Low = 0;
        uint16_t High = 0;
        std::memcpy(&Low, Data.data(), 4);
        std::memcpy(&High, Data.data() + 4, 2);
        // High is widened before the shift, since shifting a 32-bit value by 32 is undefined.
        // Bytes 01 00 00 00 02 00 give Low = 1 and High = 2, so the result is 2 * 2^32 + 1 =
        // 8589934593.
        return Low | uint64_t{High} << 32;
      }
      default:
        break;
    }
    // Also takes longer values, of which the bytes after the eighth are ignored, as in the loop
    // below.
    if (Data.size() >= 8) {
      uint64_t Value = 0;
      std::memcpy(&Value, Data.data(), 8);
      return Value;
    }
  }
  uint64_t Result = 0;
  const size_t Count = std::min<size_t>(Data.size(), 8);
  // Goes from the last byte counted down to the first, so the first ends up lowest. Bytes 2C 01
  // give 01h, then 012Ch, which is 300. Empty data skips the loop and gives 0.
  for (size_t i = Count; i-- > 0;) Result = Result << 8 | static_cast<uint8_t>(Data[i]);
  return Result;
}

// Texts of codes, each translated once per text written. A text holds a few
// codes of a kind; past kKept of them the rest are translated each time.
class TCodeTexts {
 public:
  // Returns the text kept for Code and calls Make only when there is none. A kept text stays valid
  // as long as this object; one handed out past the limit lives in FOther and is overwritten by
  // the next such call, so callers use the result at once.
  template <typename TMake>
  const std::string& Get(int64_t Code, TMake Make) {
    // A plain search: with at most 16 codes it needs no map.
    for (const auto& [Known, Text] : FTexts) {
      if (Known == Code) return Text;
    }
    // Checked before anything is added, so the vector never outgrows the room reserved below and
    // its strings are not moved.
    if (FTexts.size() >= kKept) return FOther = Make(Code);
    FTexts.reserve(kKept);  // what Get handed out stays in place
    return FTexts.emplace_back(Code, Make(Code)).second;
  }

 private:
  static constexpr size_t kKept = 16;
  std::vector<std::pair<int64_t, std::string>> FTexts;
  // Holds the latest text that found no room in FTexts, so that Get can return a reference in this
  // case too.
  std::string FOther;
};

}  // namespace

namespace tlvtext {

// Text written at a cursor into room made ahead: each piece first makes room
// for the most it can write, then writes without a check a byte.
class TWriter {
 public:
  // Lines, each after Indent.
  TWriter(std::string& Out, bool ShowNumber, bool Short, const std::string& Indent)
      : TWriter(Out, ShowNumber, Short) {
    // A copy, since the writer lengthens and shortens its indent while it goes down and up the
    // tree.
    FIndent = Indent;
    FIndentSize = Indent.size();
    // Padding for PutBlocks, left out of FIndentSize so that it never reaches the output.
    FIndent.append(2 * kCopyBlock, '\0');
  }
  // A tag's text alone.
  TWriter(std::string& Out, bool ShowNumber, bool Short)
      : FOut(Out), FShowNumber(ShowNumber), FShort(Short) {
    // Starts at the end of the text already in Out, so the writer appends. With no room between
    // cursor and end, the first piece written calls Grow.
    FCursor = FEnd = Out.data() + Out.size();
    // The table is looked up but not built here. If it does not exist yet, FEntries stays null and
    // PutSharedHead refuses every tag, which is right, since no tag can point at it.
    if (const TSharedDictionary* Dictionary = SharedBuilt.load(std::memory_order_acquire)) {
      FEntries = Dictionary->Entries.data();
      FEntryCount = Dictionary->Entries.size();
      // The two flags choose one of the four prepared texts, fixed for the life of this writer.
      FHeadText = Dictionary->Heads[ShowNumber][Short].Text.data();
      FHeadStart = Dictionary->Heads[ShowNumber][Short].Start.data();
    }
  }
  // Until this runs, the string also holds spare bytes behind the cursor, so its size and end say
  // nothing about the text written.
  ~TWriter() { FOut.resize(static_cast<size_t>(FCursor - FOut.data())); }
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  bool ShowNumber() const { return FShowNumber; }
  bool Short() const { return FShort; }

  // Writes the line head of a tag whose information is a dictionary entry;
  // false for any other.
  bool PutSharedHead(const TTagInfo* Info) {
    // One unsigned comparison covers both ends of the table: an address below FEntries wraps round
    // to a huge offset and fails the test below just as one above the end does. Integers are used
    // because Info may point outside the array.
    const auto Offset = reinterpret_cast<uintptr_t>(Info) - reinterpret_cast<uintptr_t>(FEntries);
    if (!FEntries || Offset >= FEntryCount * sizeof(TTagInfo)) return false;
    // Exact, as information inside the table is the start of one of its elements.
    const size_t Index = Offset / sizeof(TTagInfo);
    // The length comes from the start of the next head, which the closing element of Start also
    // provides for the last entry.
    PutBlocks(FHeadText + FHeadStart[Index], FHeadStart[Index + 1] - FHeadStart[Index]);
    return true;
  }
  void PutIndent() { PutBlocks(FIndent.data(), FIndentSize); }
  // Inserts the step after the visible indent and before the padding, so PutBlocks can still read
  // whole blocks. A matching Unindent with the same step must follow, as WriteLines does around
  // the children of a tag.
  void Indent(const std::string& Step) {
    FIndent.insert(FIndentSize, Step);
    FIndentSize += Step.size();
  }
  void Unindent(const std::string& Step) {
    // Reduced first, because erase then starts at the new end of the visible part and removes the
    // step but not the padding.
    FIndentSize -= Step.size();
    FIndent.erase(FIndentSize, Step.size());
  }

  // Guarantees Size writable bytes at the cursor. It may move the string and the cursor with it,
  // so a local copy of FCursor has to be taken after this call and not before.
  void Need(size_t Size) {
    if (static_cast<size_t>(FEnd - FCursor) < Size) Grow(Size);
  }
  void Put(char C) {
    Need(1);
    *FCursor++ = C;
  }
  void Put(const char* Text, size_t Size) {
    // Text must not point into the output string itself: making room can move that string before
    // the copy is done.
    Need(Size);
    std::memcpy(FCursor, Text, Size);
    FCursor += Size;
  }
  void Put(std::string_view Text) { Put(Text.data(), Text.size()); }
  void PutNewLine() {
    Need(2);
    FCursor[0] = '\r';
    FCursor[1] = '\n';
    FCursor += 2;
  }
  // Digits of Value, Width (up to 20) of them at least, zeros in front.
  void PutNumber(uint64_t Value, int Width = 1) {
    // The largest 64-bit number, 18446744073709551615, has 20 digits, and Width is not to exceed
    // that either.
    Need(20);
    // Counts the digits by comparison: 1234 reaches 10, 100 and 1000 but not 10000, so Count ends
    // at 4. Zero keeps the starting 1 and is written as "0". The limit of 20 keeps the index
    // inside the table.
    int Count = 1;
    while (Count < 20 && Value >= kPowersOf10[Count]) ++Count;
    // A larger Width leaves places in front which the last loop fills with zeros: 5 with a width
    // of 3 becomes "005".
    Count = std::max(Count, Width);
    char* Last = FCursor + Count;
    FCursor = Last;
    // Writes from the right, two digits at a time: 12345 puts "45", then "23", and leaves 1 for
    // the branch below. The final position is known beforehand, so nothing has to be reversed.
    while (Value >= 100) {
      Last -= 2;
      std::memcpy(Last, &kDigitPairs[2 * (Value % 100)], 2);
      Value /= 100;
    }
    if (Value >= 10) {
      Last -= 2;
      std::memcpy(Last, &kDigitPairs[2 * Value], 2);
    } else {
      *--Last = static_cast<char>('0' + Value);
    }
    while (Last > FCursor - Count) *--Last = '0';
  }
  // A point and the two digits of Value (below 100).
  void PutCents(uint64_t Value) {
    Need(3);
    FCursor[0] = '.';
    std::memcpy(FCursor + 1, &kDigitPairs[2 * Value], 2);
    FCursor += 3;
  }
  void PutSigned(int64_t Value) {
    const auto Unsigned = static_cast<uint64_t>(Value);
    if (Value < 0) Put('-');
    // Negates in unsigned arithmetic, which is also defined for the smallest int64_t: its
    // magnitude, 2^63, does not fit in a signed 64-bit number.
    PutNumber(Value < 0 ? ~Unsigned + 1 : Unsigned);
  }
  // Exact decimal text of an FVLN value, mantissa / 10^decimals.
  void PutFVLN(std::string_view Data) {
    // An empty value is written as empty text and not treated as an error, so this test has to
    // come before the length check.
    if (Data.empty()) return;
    // The first byte is the number of decimals, 0 to 8, and at least one byte of mantissa must
    // follow. Anything else raises the error before a character of this value is written.
    if (Data.size() < 2 || static_cast<uint8_t>(Data[0]) > 8) {
      RaiseError(kTLVErrorCode, kInvalidFVLNLength);
    }
    const int Decimals = static_cast<uint8_t>(Data[0]);
    const uint64_t Unsigned = ValueNumber(Data.substr(1));
    // The sign is the top bit of 64, so only a mantissa of eight or more bytes can be negative; a
    // shorter one leaves that bit zero.
    const bool Negative = static_cast<int64_t>(Unsigned) < 0;
    if (Negative) Put('-');
    // The digits, with zeros before them up to one whole digit, and the point
    // moved in before the decimals.
    Need(32);
    // The width of Decimals + 1 ensures a digit before the point. Bytes 02 05 mean 5 with two
    // decimals: "005" here, "0.05" in the end. PutNumber asks for 20 bytes only, and the larger
    // request above also covers the point.
    PutNumber(Negative ? ~Unsigned + 1 : Unsigned, Decimals + 1);
    if (Decimals == 0) return;
    // Shifts the decimals one place right to open a gap for the point; the ranges overlap, hence
    // memmove. Bytes 03 DC 05 hold 1500 with three decimals: "1500" becomes "1.500".
    std::memmove(FCursor - Decimals + 1, FCursor - Decimals, static_cast<size_t>(Decimals));
    FCursor[-Decimals] = '.';
    ++FCursor;
  }
  void PutHexDump(std::string_view Data, bool Blanks) {
    if (Data.empty()) return;
    // Two digits and a blank a byte, the most that can be needed. Bytes 1A 2B become "1A 2B" with
    // Blanks and "1A2B" without.
    Need(3 * Data.size());
    for (size_t i = 0; i < Data.size(); ++i) {
      if (Blanks && i > 0) *FCursor++ = ' ';
      const auto Byte = static_cast<uint8_t>(Data[i]);
      FCursor[0] = kHexDigits[Byte >> 4];
      FCursor[1] = kHexDigits[Byte & 0x0F];
      FCursor += 2;
    }
  }
  // Text up to the first zero byte, without blanks and control characters at
  // either end. They are cut from the code-page bytes: a byte above 7Fh
  // becomes a character above 7Fh, never one of them.
  void PutTrimmedText(std::string_view Text) {
    // Without a zero byte find returns npos, and substr then keeps the whole text.
    Text = Text.substr(0, Text.find('\0'));
    size_t First = 0;
    size_t Last = Text.size();
    while (First < Last && static_cast<unsigned char>(Text[First]) <= ' ') ++First;
    while (Last > First && static_cast<unsigned char>(Text[Last - 1]) <= ' ') --Last;
    const TOemUpperHalf& Upper = *FUpper;
    // Four bytes of room for each source byte cover both the longest character and the fixed
    // four-byte copies below, which may write more than the cursor then moves over.
    Need(4 * (Last - First));
    char* Cursor = FCursor;
    for (size_t i = First; i < Last; ++i) {
      const auto Byte = static_cast<uint8_t>(Text[i]);
      if (Byte < 0x80) {
        *Cursor++ = static_cast<char>(Byte);
      } else {
        // Copies the whole slot but advances only by the real size; the next character overwrites
        // the surplus.
        std::memcpy(Cursor, Upper.Text[Byte - 0x80], 4);
        Cursor += Upper.Size[Byte - 0x80];
      }
    }
    FCursor = Cursor;
  }
  // Day.month.year, and the time unless it is midnight exactly.
  void PutDateTime(TDateTime Value, bool WithTime) {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
    DecodeDate(Value, Year, Month, Day);
    // PutDate writes years of exactly four digits, so years outside 1000..9999 are left to the
    // foundation, as are formats other than the usual ones.
    if (!kUsualDateFormats || Year < 1000 || Year > 9999) {
      Put(WithTime ? DateTimeToStr(Value) : DateToStr(Value));
      return;
    }
    DecodeTime(Value, Hour, Min, Sec, MSec);
    // Milliseconds count when deciding whether it is midnight, although they are not written: half
    // a second past midnight still shows 0:00:00.
    PutDate(Year, Month, Day, WithTime && (Hour != 0 || Min != 0 || Sec != 0 || MSec != 0),
            Hour * 3600 + Min * 60 + Sec);
  }
  // The same for a count of seconds since 1970, reckoned whole: no date-time
  // of these falls outside the usual years or off a whole second.
  void PutUnixTime(uint32_t Seconds, bool WithTime) {
    // The formatter needs a date-time, in which a day is 1 and the time is its fraction, so the
    // seconds are divided as a floating-point number here.
    if (!kUsualDateFormats) return PutDateTime(Seconds / 86400.0 + kUnixEpochDay, WithTime);
    int Year = 0, Month = 0, Day = 0;
    velkor::calendar::DateOfDayNumber(
        Seconds / 86400 + kUnixEpochDay + velkor::calendar::kDateEpoch, Year, Month, Day);
    const uint32_t Time = Seconds % 86400;
    // PutDate takes the time as seconds of the day. At midnight the time is left out even when it
    // was asked for, as in PutDateTime.
    PutDate(Year, Month, Day, WithTime && Time != 0, Time);
  }

  // dd.mm.yyyy[ h:mm:ss] of a year of four digits and a time of day in
  // seconds.
  void PutDate(int Year, int Month, int Day, bool WithTime, uint32_t Time) {
    // The longest form, "dd.mm.yyyy hh:mm:ss", takes 19 bytes, so this single request covers the
    // writes below.
    Need(20);
    char* Cursor = FCursor;
    auto Pair = [&Cursor](uint32_t Value) {
      std::memcpy(Cursor, &kDigitPairs[2 * Value], 2);
      Cursor += 2;
    };
    Pair(static_cast<uint32_t>(Day));
    *Cursor++ = '.';
    Pair(static_cast<uint32_t>(Month));
    *Cursor++ = '.';
    // The year goes out as two pairs: 2023 as "20" and "23".
    Pair(static_cast<uint32_t>(Year / 100));
    Pair(static_cast<uint32_t>(Year % 100));
    if (WithTime) {
      // 80000 seconds give hour 22, then 1333 % 60 = 13 minutes and 20 seconds: "22:13:20".
      const uint32_t Hour = Time / 3600;
      *Cursor++ = ' ';
      // The hour has no zero in front, unlike the other parts: "9:05:07" and not "09:05:07".
      if (Hour >= 10) {
        Pair(Hour);
      } else {
        *Cursor++ = static_cast<char>('0' + Hour);
      }
      *Cursor++ = ':';
      Pair(Time / 60 % 60);
      *Cursor++ = ':';
      Pair(Time % 60);
    }
    FCursor = Cursor;
  }

  // These four caches are filled by TTLVTag::WriteText. They live as long as the writer, so all
  // tags of one text, on every level, share the translations. One cache per kind of code is needed
  // because the same number means something else in another kind.
  TCodeTexts CalcTypes;
  TCodeTexts TaxSystems;
  TCodeTexts FFDVersions;
  TCodeTexts ItemStatuses;

 private:
  static constexpr int64_t kUnixEpochDay = 25569;  // 1970-01-01 as a date-time

  // Size bytes from Text, which has room to be read in whole blocks.
  void PutBlocks(const char* Text, size_t Size) {
    // Copies at least 32 bytes whatever the size, since a copy of fixed length is cheap, and moves
    // the cursor by Size alone; later output covers the surplus. For a head of 40 bytes the loop
    // adds one block, up to byte 48. The extra 32 bytes of room keep these writes inside the
    // string.
    Need(Size + 2 * kCopyBlock);
    // Two blocks hold most heads whole.
    std::memcpy(FCursor, Text, 2 * kCopyBlock);
    for (size_t i = 2 * kCopyBlock; i < Size; i += kCopyBlock) {
      std::memcpy(FCursor + i, Text + i, kCopyBlock);
    }
    FCursor += Size;
  }
  // Kept out of line so that the check in Need, made for nearly every piece, stays small where it
  // is inlined.
  [[gnu::noinline]] void Grow(size_t Size) {
    // Measured before the resize, which may move the string and make both pointers invalid. Spare
    // bytes behind the cursor are not counted, so they are reused.
    const size_t Used = static_cast<size_t>(FCursor - FOut.data());
    // Past the capacity the text's own growth doubles it.
    FOut.resize(Used + std::max(Size, kChunk));
    // Both pointers are taken anew from the string, as it may have a new address.
    FCursor = FOut.data() + Used;
    FEnd = FOut.data() + FOut.size();
  }

  // Room made at a time, the least: it is cleared just before the text
  // fills it.
  static constexpr size_t kChunk = 16384;

  // The caller's string. It must outlive the writer, and nobody else may resize it meanwhile,
  // because the cursor points into it.
  std::string& FOut;
  std::string FIndent;  // FIndentSize bytes, then room for a copy in blocks
  size_t FIndentSize = 0;
  // FCursor is where the next byte goes and FEnd the end of the room made; both point into FOut
  // and are renewed together by Grow.
  char* FCursor = nullptr;
  char* FEnd = nullptr;
  // Fetched once a writer, so the first writer of the process pays for the conversion and texts
  // need no further check.
  const TOemUpperHalf* FUpper = &OemUpperHalf();
  // This pointer and the three fields after it are taken from the shared table in the constructor,
  // which spares PutSharedHead an atomic load for every tag. They stay empty if the table was not
  // built by then.
  const TTagInfo* FEntries = nullptr;
  size_t FEntryCount = 0;
  const char* FHeadText = nullptr;
  const uint32_t* FHeadStart = nullptr;
  bool FShowNumber;
  bool FShort;
};

}  // namespace tlvtext

// ---------------------------------------------------------------------------
// TTLVTags

TTLVTags::TTLVTags() = default;

TTLVTags::~TTLVTags() {
  Clear();
}

void TTLVTags::Clear() {
  Changed();
  FList.clear();
}

TTLVTag* TTLVTags::GetItem(int Index) const {
  // The pointer returned still belongs to the list and is good until that tag is removed or the
  // list is cleared.
  if (Index < 0 || Index >= GetCount()) throw std::out_of_range("List index out of bounds");
  return FList[static_cast<size_t>(Index)].get();
}

// Fills the list with one tag per dictionary entry, in table order. Add receives the shared
// entries themselves, so the new tags point at them and no names are copied.
void TTLVTags::CreateTags() {
  Clear();
  FList.reserve(kDictionarySize);
  for (const TTagInfo& Info : Shared().Entries) Add(Info);
  // Set last, when tag i of the list really stands for entry i; FindTag and Index rely on that
  // match.
  FIsDictionary = true;
}

TTLVTag* TTLVTags::AddTag(int32_t ANumber, const std::string& ADescription,
                          const std::string& AShortDescription, uint32_t AType, int32_t ALength,
                          bool AFixedLength) {
  // A local object lies outside the shared table, so the new tag makes its own copy of it. Numbers
  // already in the list are accepted again; FindTag then returns the earlier tag.
  TTagInfo Info;
  Info.TagID = ANumber;
  Info.Description = ADescription;
  Info.ShortDescription = AShortDescription;
  Info.TagType = AType;
  Info.TagLen = ALength;
  Info.IsFixedLength = AFixedLength;
  return Add(Info);
}

// Looks at this level only, unlike TagExists, and returns null when there is no such tag. The
// dictionary answers from the position table, any other list by a search from the front.
TTLVTag* TTLVTags::FindTag(int32_t TagID) const {
  if (FIsDictionary) {
    // The dictionary's numbers are unique: its position is the first match.
    if (TagID < 0 || TagID > 0xFFFF) return nullptr;
    // Widened to int so that -1 can be tested before it is used as an index.
    const int Position = Shared().Positions[static_cast<size_t>(TagID)];
    return Position < 0 ? nullptr : FList[static_cast<size_t>(Position)].get();
  }
  for (const auto& Tag : FList) {
    if (Tag->TagID() == TagID) return Tag.get();
  }
  return nullptr;
}

TTLVTags::TIndex TTLVTags::Index() const {
  // An empty index tells the caller that this list has no position table. The pointers given
  // otherwise stay valid to the end of the process, since the shared table is not destroyed.
  if (!FIsDictionary) return {};
  const TSharedDictionary& Dictionary = Shared();
  return {Dictionary.Positions.data(), Dictionary.Entries.data(), Dictionary.Entries.size()};
}

// Searches depth first through the children as well, so a tag counts as present even if it sits
// several levels down.
bool TTLVTags::TagExists(int32_t TagID) const {
  for (const auto& Tag : FList) {
    if (Tag->TagID() == TagID || Tag->FItems.TagExists(TagID)) return true;
  }
  return false;
}

std::string TTLVTags::GetBinData() const {
  std::string Result;
  // The tags follow one another in list order with nothing between them; each brings its own
  // header.
  for (const auto& Tag : FList) Result += Tag->GetBinData();
  return Result;
}

void TTLVTags::Assign(const TTLVTags& ATags) {
  // Copied aside first: ATags may be this list or lie below it.
  std::vector<std::unique_ptr<TTLVTag>> Copy;
  Copy.reserve(ATags.FList.size());
  for (const auto& Tag : ATags.FList) {
    Copy.push_back(Tag->Clone());
    // A clone starts without an owner. It is given this list here because it is put in directly
    // and not through Add.
    Copy.back()->FOwner = this;
  }
  const bool IsDictionary = ATags.FIsDictionary;
  // The old tags move into Copy and are destroyed on return. Until this line the list is
  // untouched, so an exception while cloning leaves it as it was.
  FList.swap(Copy);
  FIsDictionary = IsDictionary;
}

std::string TTLVTags::GetText2(bool ShowNumber, const std::string& Offset) const {
  std::string Result;
  // Uses the short names and indents each level by two more blanks, with Offset in front of every
  // line.
  AppendLines(Result, ShowNumber, true, Offset, "  ");
  return Result;
}

void TTLVTags::AppendLines(std::string& Out, bool ShowNumber, bool Short, const std::string& Offset,
                           const std::string& Step) const {
  // One writer serves the whole tree, so that the levels share its indent, its room and its
  // translated codes. Out keeps what it held, and the lines are added behind it.
  tlvtext::TWriter Writer(Out, ShowNumber, Short, Offset);
  WriteLines(Writer, Step);
}

// Writes a tag's line and then its children below it, one step further in. It calls itself for
// each level, so the stack used grows with the depth of the tree.
void TTLVTags::WriteLines(tlvtext::TWriter& W, const std::string& Step) const {
  for (const auto& Tag : FList) {
    W.PutIndent();
    Tag->WriteText2(W);
    W.PutNewLine();
    // Goes by the children present and not by the tag's type. A tag without children leaves the
    // indent alone.
    if (!Tag->FItems.FList.empty()) {
      W.Indent(Step);
      Tag->FItems.WriteLines(W, Step);
      W.Unindent(Step);
    }
  }
}

TTLVTag* TTLVTags::Add(const TTagInfo& AInfo) {
  return Add(std::make_unique<TTLVTag>(AInfo));
}

TTLVTag* TTLVTags::Add(const TTLVTag& ATag) {
  // Adds a deep copy, children included; the tag passed in stays where it is.
  return Add(ATag.Clone());
}

// The overload the other two end in. Null is passed through as null, and a tag that names an owner
// is refused, since a tag belongs to one list at a time.
TTLVTag* TTLVTags::Add(std::unique_ptr<TTLVTag> ATag) {
  if (!ATag) return nullptr;
  if (ATag->FOwner) throw std::logic_error("TTLVTag already belongs to a list");
  Changed();
  ATag->FOwner = this;
  FList.push_back(std::move(ATag));
  // The pointer stays good while the list grows: the vector moves its unique_ptr elements, not the
  // tags they own.
  return FList.back().get();
}

// Takes the tag out and hands its ownership to the caller. The search compares addresses at this
// level only, so another tag with the same number is not taken; null means the tag is not in this
// list.
std::unique_ptr<TTLVTag> TTLVTags::Extract(TTLVTag* ATag) {
  auto It = std::find_if(FList.begin(), FList.end(),
                         [ATag](const std::unique_ptr<TTLVTag>& Tag) { return Tag.get() == ATag; });
  if (It == FList.end()) return nullptr;
  Changed();
  std::unique_ptr<TTLVTag> Result = std::move(*It);
  FList.erase(It);
  // Cleared so that Add accepts the tag again.
  Result->FOwner = nullptr;
  return Result;
}

void TTLVTags::Remove(TTLVTag* ATag) {
  // The extracted tag is destroyed here. For a tag that is not in this list Extract returns null,
  // and nothing happens.
  Extract(ATag).reset();
}

// ---------------------------------------------------------------------------
// TTLVTag

TTLVTag::TTLVTag(const TTagInfo& AInfo) {
  UseInfo(AInfo);
}

TTLVTag::~TTLVTag() {
  DropInfo();
}

// Ownership is not stored but follows from the address: information outside the shared table was
// allocated by this tag or taken over by it, and must be deleted by it.
bool TTLVTag::OwnsInfo() const {
  return FInfo && !IsSharedEntry(FInfo);
}

// Leaves the pointer null, so calling it twice does no harm. Shared entries are never deleted.
void TTLVTag::DropInfo() {
  if (OwnsInfo()) delete FInfo;
  FInfo = nullptr;
}

void TTLVTag::UseInfo(const TTagInfo& AInfo) {
  // Three cases: a shared entry is pointed at after the old information is dropped; information
  // the tag already owns is overwritten in place, without a new allocation; otherwise the tag gets
  // its own copy, and the pointer replaced was null or shared, so nothing leaks.
  if (IsSharedEntry(&AInfo)) {
    DropInfo();
    FInfo = &AInfo;
  } else if (OwnsInfo()) {
    *const_cast<TTagInfo*>(FInfo) = AInfo;
  } else {
    FInfo = new TTagInfo(AInfo);
  }
}

void TTLVTag::SetInfo(const TTagInfo& Value) {
  UseInfo(Value);
  // The list is told because the number may be another one now, while a dictionary list finds its
  // tags by number through fixed positions.
  if (FOwner) FOwner->Changed();
}

// Makes an empty tag with the same information. Owned information is copied, so that the two tags
// never delete the same object; a shared pointer, or null, is simply taken over.
std::unique_ptr<TTLVTag> TTLVTag::NewWithInfo() const {
  if (OwnsInfo()) return std::make_unique<TTLVTag>(*FInfo);
  std::unique_ptr<TTLVTag> Result(new TTLVTag());
  Result->FInfo = FInfo;
  return Result;
}

// Copies information, value and, recursively, the children. The result has no owner and can go
// into any list.
std::unique_ptr<TTLVTag> TTLVTag::Clone() const {
  std::unique_ptr<TTLVTag> Result = NewWithInfo();
  Result->FData = FData;
  Result->FDataLen = FDataLen;
  Result->FItems.FList.reserve(FItems.FList.size());
  for (const auto& Child : FItems.FList) {
    Result->FItems.FList.push_back(Child->Clone());
    // Points at the list inside the new tag, which stays at its address because the tag itself is
    // on the heap.
    Result->FItems.FList.back()->FOwner = &Result->FItems;
  }
  // Copied as is: the children were cloned in the same order, so the positions hold for the copy
  // too.
  Result->FItems.FIsDictionary = FItems.FIsDictionary;
  return Result;
}

// Moves the tag to the end of another list. The checks come before Extract, so a refused move
// leaves the tag where it was. A tag without a list cannot be moved this way, as there is no
// unique_ptr to take over.
void TTLVTag::SetOwner(TTLVTags& AOwner) {
  if (FOwner == &AOwner) return;
  if (!FOwner) throw std::logic_error("TTLVTag without a list joins one through TTLVTags::Add");
  // Moving a tag into a list below it would make it own itself and cut the whole branch off from
  // the tree.
  if (HoldsList(AOwner)) throw std::logic_error("TTLVTag cannot move below itself");
  AOwner.Add(FOwner->Extract(this));
}

// True if the list is this tag's own or that of a tag at any depth below; lists are compared by
// address, not by content.
bool TTLVTag::HoldsList(const TTLVTags& AList) const {
  if (&FItems == &AList) return true;
  for (const auto& Child : FItems.FList) {
    if (Child->HoldsList(AList)) return true;
  }
  return false;
}

void TTLVTag::Assign(const TTLVTag& ATag) {
  if (&ATag == this) return;
  // Taken before the children change: ATag may lie below this tag.
  std::string Data = ATag.FData;
  // Owned information is copied, because it dies with ATag if replacing the children destroys that
  // tag. A shared pointer can be kept as it is.
  std::unique_ptr<TTagInfo> OwnInfo =
      ATag.OwnsInfo() ? std::make_unique<TTagInfo>(*ATag.FInfo) : nullptr;
  const TTagInfo* Info = ATag.FInfo;
  const int32_t DataLen = ATag.FDataLen;
  // From here on ATag must not be read: if it was below this tag, it no longer exists.
  FItems.Assign(ATag.FItems);
  FData = std::move(Data);
  DropInfo();
  // Information copied above passes to this tag; otherwise the pointer is shared or null and stays
  // unowned. The owner of the tag itself does not change.
  FInfo = OwnInfo ? OwnInfo.release() : Info;
  FDataLen = DataLen;
  if (FOwner) FOwner->Changed();
}

std::string TTLVTag::GetBinData() const {
  // The value of an STLV tag is built from its children and its own FData is left out, so changes
  // to the children reach the output without further steps.
  const std::string Value = FInfo->TagType == ttSTLV ? FItems.GetBinData() : FData;
  // The length in the header is that of the value just built, not the stored FDataLen, so the two
  // cannot disagree.
  return TLVHeader(FInfo->TagID, static_cast<int64_t>(Value.size())) + Value;
}

int64_t TTLVTag::GetAsInteger() const {
  return TFormatTLV::ValueTLV2Int(FData);
}

void TTLVTag::SetAsInteger(int64_t Value) {
  // Checks the width and not the type of the tag. Tags with length 0 or above 8, such as 1041 with
  // 16, raise an error, and the old value is kept.
  if (FInfo->TagLen < 1 || FInfo->TagLen > 8) RaiseError(kTLVErrorCode, "Invalid data length");
  FData = TFormatTLV::Int2ValueTLV(Value, FInfo->TagLen);
}

std::string TTLVTag::GetText() const {
  std::string Result;
  tlvtext::TWriter Writer(Result, false, true);
  WriteText(Writer);
  return Result;
}

void TTLVTag::WriteText(tlvtext::TWriter& W) const {
  const uint32_t Type = FInfo->TagType;
  // Handled first, since text needs no number read from it.
  if (Type == ttString) return W.PutTrimmedText(FData);
  // These types have no value text. The content of an STLV tag appears as separate lines, written
  // by WriteLines from its children.
  if (Type == ttBitMask || Type == ttSTLV || Type == ttStringNotFixed) return;
  // Read once for the cases below, though dates of unusual length, FVLN values and byte arrays
  // work from the bytes themselves. An empty value reads as 0.
  const uint64_t Unsigned = ValueNumber(FData);
  const auto N = static_cast<int64_t>(Unsigned);
  // N, a blank and the code's text in parentheses.
  auto WithText = [&](const std::string& Text) {
    W.PutNumber(Unsigned);
    W.Put(" (", 2);
    W.Put(Text);
    W.Put(')');
  };
  switch (Type) {
    case ttByte:
      // The codes of these tags get an explanation: value 1 of tag 1054 becomes "1 (Приход)" if
      // translation leaves the word unchanged. Other one-byte tags show the bare number.
      switch (FInfo->TagID) {
        case 1054:
          return WithText(W.CalcTypes.Get(N, CalcTypeToStr));
        case 1055:
        case 1062:
          return WithText(W.TaxSystems.Get(N, TaxSystemToStr));
        case 1189:
        case 1209:
          return WithText(W.FFDVersions.Get(N, FFDVerToStr));
        case 2110:
          return WithText(W.ItemStatuses.Get(N, Tag2110ToStr));
        default:
          return W.PutNumber(Unsigned);
      }
    case ttUint16:
      return W.PutNumber(static_cast<uint32_t>(Unsigned));
    case ttUInt32:
      // A set of bits, listed by number instead of shown as one sum.
      if (FInfo->TagID == 1205) return W.Put(ReasonCodeToStr(static_cast<uint32_t>(Unsigned)));
      return W.PutNumber(static_cast<uint32_t>(Unsigned));
    case ttVLN: {
      // These two are plain whole numbers, not money, so they are not divided by 100.
      if (FInfo->TagID == 1293 || FInfo->TagID == 1294) return W.PutSigned(N);
      // Kopecks as roubles, exactly.
      const uint64_t Magnitude = N < 0 ? ~Unsigned + 1 : Unsigned;
      // Written separately because the division drops it for small amounts: -5 has 0 whole roubles
      // and must give "-0.05". A positive 12345 gives "123.45".
      if (N < 0) W.Put('-');
      W.PutNumber(Magnitude / 100);
      return W.PutCents(Magnitude % 100);
    }
    case ttFVLN:
    case ttFVLND:
      return W.PutFVLN(FData);
    case ttUnixTime:
      // The normal length is reckoned in whole seconds. Other lengths go through the general
      // conversion to a date-time. Tags 1098 and 1178 show the date without the time in both
      // cases.
      if (FData.size() == 4) {
        return W.PutUnixTime(static_cast<uint32_t>(Unsigned),
                             FInfo->TagID != 1098 && FInfo->TagID != 1178);
      }
      return W.PutDateTime(TFormatTLV::ValueTLV2UnixTime(FData),
                           FInfo->TagID != 1098 && FInfo->TagID != 1178);
    case ttByteArray:
      if (FInfo->TagID == 1077) {
        // The fiscal sign: bytes 3 to 6, most significant first.
        uint32_t Sign = 0;
        // Stops at the end of a shorter value, so two bytes or fewer give 0. Bytes 00 00 12 34 56
        // 78 give 12345678h, and the text is "305419896 (000012345678)".
        for (size_t i = 2; i < std::min<size_t>(FData.size(), 6); ++i) {
          Sign = Sign << 8 | static_cast<uint8_t>(FData[i]);
        }
        W.PutNumber(Sign);
        W.Put(" (", 2);
        W.PutHexDump(FData, false);
        return W.Put(')');
      }
      return W.PutHexDump(FData, true);
    default:
      return;
  }
}

std::string TTLVTag::GetText2(bool AShowNumber, bool AShortDescription) const {
  std::string Result;
  tlvtext::TWriter Writer(Result, AShowNumber, AShortDescription);
  WriteText2(Writer);
  return Result;
}

// Writes one line without indent and line end, which WriteLines adds. Tags that point at the
// dictionary copy a prepared head; the others put theirs together piece by piece in the same form.
void TTLVTag::WriteText2(tlvtext::TWriter& W) const {
  if (!W.PutSharedHead(FInfo)) {
    if (W.ShowNumber()) {
      W.PutSigned(FInfo->TagID);
      W.Put(',');
    }
    // An unknown tag shows its number, if wanted, and a fixed text, with no colon and no value.
    // The test is needed in this branch only, because no row of the dictionary has this type.
    if (FInfo->TagType == ttStringNotFixed) return W.Put(UnknownTagText());
    W.Put(W.Short() ? FInfo->ShortDescription : FInfo->Description);
    W.Put(':');
  }
  // Fewer bytes than FDataLen says means the value is incomplete, so the error text takes its
  // place behind the name. More bytes than that are accepted.
  if (static_cast<int64_t>(FData.size()) < FDataLen) return W.Put(BadLengthText());
  WriteText(W);
}

// ---------------------------------------------------------------------------
// Code tables

std::string TLVDocTypeToStr(int64_t DocType) {
  // Covers the document numbers up to 41 that the dictionary also has, under labels of its own.
  // Numbers 81 to 84 have no case here and, like other unlisted ones, come out as the unknown text
  // followed by the number.
  switch (DocType) {
    case 1:
      return GetRes("ОТЧЕТ О РЕГИСТРАЦИИ");
    case 2:
      return GetRes("ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ");
    case 3:
      return GetRes("КАССОВЫЙ ЧЕК");
    case 4:
      return GetRes("БЛАНК СТРОГОЙ ОТЧЕТНОСТИ");
    case 5:
      return GetRes("ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ");
    case 6:
      return GetRes("ОТЧЕТ О ЗАКРЫТИИ ФН");
    case 7:
      return GetRes("ПОДТВЕРЖДЕНИЕ ОПЕРАТОРА");
    case 11:
      return GetRes("ОТЧЕТ ОБ ИЗМЕНЕНИИ ПАРАМЕТРОВ РЕГИСТРАЦИИ");
    case 21:
      return GetRes("ОТЧЕТ О ТЕКУЩЕМ СОСТОЯНИИ РАСЧЕТОВ");
    case 31:
      return GetRes("КАССОВЫЙ ЧЕК КОРРЕКЦИИ");
    case 41:
      return GetRes("БЛАНК СТРОГОЙ ОТЧЕТНОСТИ КОРРЕКЦИИ");
    default:
      return GetRes("Неизвестный тип документа: ") + std::to_string(DocType);
  }
}

std::string FFDVerToStr(int64_t Code) {
  // Version numbers are the same in every language, so they are not translated. An unlisted code
  // returns its own digits, which WriteText shows as "5 (5)".
  switch (Code) {
    case 1:
      return "1.0";
    case 2:
      return "1.05";
    case 3:
      return "1.1";
    case 4:
      return "1.2";
    default:
      return std::to_string(Code);
  }
}

std::string Tag2110ToStr(int64_t Code) {
  // These texts do not go through GetRes and stay in Russian whatever the language. The unknown
  // text has no code in it; WriteText has already put the number in front.
  switch (Code) {
    case 1:
      return "Штучный товар, реализован";
    case 2:
      return "Мерный товар, в стадии реализации";
    case 3:
      return "Штучный товар, возвращен";
    case 4:
      return "Часть товара, возвращена";
    case 5:
      return "Штучный товар, в стадии реализации";
    case 6:
      return "Мерный товар, реализован";
    case 255:
      return "Статус товара не изменился";
    default:
      return "Неизвестный статус товара";
  }
}

std::string CalcTypeToStr(int64_t Code) {
  switch (Code) {
    case 1:
      return GetRes("Приход");
    case 2:
      return GetRes("Возврат прихода");
    case 3:
      return GetRes("Расход");
    case 4:
      return GetRes("Возврат расхода");
    default:
      // Repeats the code, so the text makes sense without the number in front: code 7 gives
      // "Неизв. тип: 7".
      return GetRes("Неизв. тип: ") + std::to_string(Code);
  }
}

std::string TaxSystemToStr(int64_t Code) {
  // Zero has no bits to name and would otherwise give an empty text.
  if (Code == 0) return GetRes("Нет");
  // In the order of the bits, lowest first; the limit of the loop below must match the number of
  // labels.
  static const char* const kLabels[] = {"ОБЩ.", "УД", "УДМР", "ЕНВД", "ЕСН", "ПСН"};
  std::string Result;
  for (int Bit = 0; Bit < 6; ++Bit) {
    // Code 5 has bits 0 and 2 set and gives "ОБЩ.+УДМР" if translation leaves the labels
    // unchanged. Bits above 5 are not shown.
    if ((Code >> Bit & 1) == 0) continue;
    if (!Result.empty()) Result += "+";
    Result += GetRes(kLabels[Bit]);
  }
  return Result;
}

std::string ReasonCodeToStr(uint32_t Code) {
  // Without this, a value with no bits set would give an empty text.
  if (Code == 0) return "0";
  std::string Result;
  for (int Bit = 0; Bit < 32; ++Bit) {
    if ((Code >> Bit & 1u) == 0) continue;
    if (!Result.empty()) Result += ",";
    // Reasons are numbered from 1 while bits start at 0: code 5, with bits 0 and 2, gives "1,3",
    // and the highest bit gives 32.
    Result += std::to_string(Bit + 1);
  }
  return Result;
}
