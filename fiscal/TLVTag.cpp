#include "fiscal/TLVTag.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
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

namespace {

struct TDictionaryEntry {
  int32_t TagID;
  TTagType TagType;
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
static_assert(kDictionarySize == 271);

// The entries with their texts translated, and each number's position. The
// language is read once per process, so one table serves every dictionary:
// tags made from an entry point at it rather than copy its names.
struct TSharedDictionary {
  std::vector<TTagInfo> Entries;
  std::vector<int16_t> Positions;  // by number; -1 where the dictionary has none
  // Each entry's text line up to its value: [number,]name: by [number shown]
  // [short name].
  std::vector<std::string> Heads[2][2];
};

// Set once the table is built; until then no tag can point at it.
std::atomic<const TSharedDictionary*> SharedBuilt{nullptr};

const TSharedDictionary& Shared() {
  // Never destroyed: tags of static objects may point at it to the end.
  static const TSharedDictionary* const Dictionary = [] {
    auto* Result = new TSharedDictionary;
    Result->Entries.reserve(kDictionarySize);
    Result->Positions.assign(0x10000, -1);
    for (const TDictionaryEntry& Entry : kDictionary) {
      TTagInfo& Info = Result->Entries.emplace_back();
      Info.TagID = Entry.TagID;
      Info.ShortDescription = GetRes(Entry.ShortDescription);
      Info.Description = Entry.Description ? GetRes(Entry.Description) : Info.ShortDescription;
      Info.TagType = Entry.TagType;
      Info.TagLen = Entry.TagLen;
      Info.IsFixedLength = Entry.IsFixedLength;
      Result->Positions[static_cast<size_t>(Entry.TagID)] =
          static_cast<int16_t>(Result->Entries.size() - 1);
      for (int Number = 0; Number < 2; ++Number) {
        for (int Short = 0; Short < 2; ++Short) {
          Result->Heads[Number][Short].push_back(
              (Number ? std::to_string(Info.TagID) + "," : std::string()) +
              (Short ? Info.ShortDescription : Info.Description) + ":");
        }
      }
    }
    SharedBuilt.store(Result, std::memory_order_release);
    return Result;
  }();
  return *Dictionary;
}

bool IsSharedEntry(const TTagInfo* Info) {
  const TSharedDictionary* Dictionary = SharedBuilt.load(std::memory_order_acquire);
  if (!Dictionary) return false;
  const std::vector<TTagInfo>& Entries = Dictionary->Entries;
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

template <typename T>
void AppendNumber(std::string& Out, T Value) {
  const fmt::format_int Text(Value);
  Out.append(Text.data(), Text.size());
}

void AppendHexDump(std::string& Out, const std::string& Data, bool Blanks) {
  if (Data.empty()) return;
  const size_t Start = Out.size();
  Out.resize(Start + (Blanks ? 3 * Data.size() - 1 : 2 * Data.size()));
  char* Cursor = Out.data() + Start;
  for (size_t i = 0; i < Data.size(); ++i) {
    if (Blanks && i > 0) *Cursor++ = ' ';
    std::memcpy(Cursor, HexPair(static_cast<uint8_t>(Data[i])), 2);
    Cursor += 2;
  }
}

// The text of each byte of the code page's upper half, taken once from the
// foundation's own conversion.
struct TOemUpperHalf {
  char Text[128][4];
  uint8_t Size[128];
};

const TOemUpperHalf& OemUpperHalf() {
  static const TOemUpperHalf Table = [] {
    TOemUpperHalf Result{};
    for (size_t i = 0; i < 128; ++i) {
      const std::string Text =
          AnsiToUnicode(std::string(1, static_cast<char>(0x80 + i)), kSystemOemCodePage);
      Result.Size[i] = static_cast<uint8_t>(std::min<size_t>(Text.size(), 4));
      std::memcpy(Result.Text[i], Text.data(), Result.Size[i]);
    }
    return Result;
  }();
  return Table;
}

// Text up to the first zero byte, without blanks and control characters at
// either end. They are cut from the code-page bytes: a byte above 7Fh becomes
// a character above 7Fh, never one of them.
void AppendTrimmedText(std::string& Out, const std::string& Data) {
  std::string_view Text(Data);
  Text = Text.substr(0, Text.find('\0'));
  size_t First = 0;
  size_t Last = Text.size();
  while (First < Last && static_cast<unsigned char>(Text[First]) <= ' ') ++First;
  while (Last > First && static_cast<unsigned char>(Text[Last - 1]) <= ' ') --Last;
  const TOemUpperHalf& Upper = OemUpperHalf();
  // Written in place into room for the longest text the bytes can make.
  const size_t Start = Out.size();
  Out.resize(Start + 4 * (Last - First));
  char* Cursor = Out.data() + Start;
  for (size_t i = First; i < Last; ++i) {
    const auto Byte = static_cast<uint8_t>(Text[i]);
    if (Byte < 0x80) {
      *Cursor++ = static_cast<char>(Byte);
    } else {
      std::memcpy(Cursor, Upper.Text[Byte - 0x80], 4);
      Cursor += Upper.Size[Byte - 0x80];
    }
  }
  Out.resize(static_cast<size_t>(Cursor - Out.data()));
}

// Dates in the user's formats. The usual day.month.year and hours:minutes:
// seconds are written here digit by digit; any other formats go through the
// foundation's formatter.
constexpr bool kUsualDateFormats = FormatSettings.ShortDateFormat == "dd.mm.yyyy" &&
                                   FormatSettings.LongTimeFormat == "h:mm:ss" &&
                                   FormatSettings.TimeSeparator == ':';

void AppendTwoDigits(std::string& Out, int Value) {
  Out += static_cast<char>('0' + Value / 10);
  Out += static_cast<char>('0' + Value % 10);
}

void AppendDateTime(std::string& Out, TDateTime Value, bool WithTime) {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
  DecodeDate(Value, Year, Month, Day);
  if (!kUsualDateFormats || Year < 1000 || Year > 9999) {
    Out += WithTime ? DateTimeToStr(Value) : DateToStr(Value);
    return;
  }
  AppendTwoDigits(Out, Day);
  Out += '.';
  AppendTwoDigits(Out, Month);
  Out += '.';
  AppendNumber(Out, Year);
  if (!WithTime) return;
  // At midnight exactly the date stands alone.
  DecodeTime(Value, Hour, Min, Sec, MSec);
  if (Hour == 0 && Min == 0 && Sec == 0 && MSec == 0) return;
  Out += ' ';
  AppendNumber(Out, Hour);
  Out += ':';
  AppendTwoDigits(Out, Min);
  Out += ':';
  AppendTwoDigits(Out, Sec);
}

// The line up to the value of a tag whose information is a dictionary entry.
const std::string* SharedHead(const TTagInfo* Info, bool ShowNumber, bool Short) {
  if (!IsSharedEntry(Info)) return nullptr;
  const TSharedDictionary& Dictionary = *SharedBuilt.load(std::memory_order_acquire);
  return &Dictionary
              .Heads[ShowNumber][Short][static_cast<size_t>(Info - Dictionary.Entries.data())];
}

}  // namespace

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
  if (Index < 0 || Index >= GetCount()) throw std::out_of_range("List index out of bounds");
  return FList[static_cast<size_t>(Index)].get();
}

void TTLVTags::CreateTags() {
  Clear();
  FList.reserve(kDictionarySize);
  for (const TTagInfo& Info : Shared().Entries) Add(Info);
  FIsDictionary = true;
}

TTLVTag* TTLVTags::AddTag(int32_t ANumber, const std::string& ADescription,
                          const std::string& AShortDescription, uint32_t AType, int32_t ALength,
                          bool AFixedLength) {
  TTagInfo Info;
  Info.TagID = ANumber;
  Info.Description = ADescription;
  Info.ShortDescription = AShortDescription;
  Info.TagType = AType;
  Info.TagLen = ALength;
  Info.IsFixedLength = AFixedLength;
  return Add(Info);
}

TTLVTag* TTLVTags::FindTag(int32_t TagID) const {
  if (FIsDictionary) {
    // The dictionary's numbers are unique: its position is the first match.
    if (TagID < 0 || TagID > 0xFFFF) return nullptr;
    const int Position = Shared().Positions[static_cast<size_t>(TagID)];
    return Position < 0 ? nullptr : FList[static_cast<size_t>(Position)].get();
  }
  for (const auto& Tag : FList) {
    if (Tag->TagID() == TagID) return Tag.get();
  }
  return nullptr;
}

bool TTLVTags::TagExists(int32_t TagID) const {
  for (const auto& Tag : FList) {
    if (Tag->TagID() == TagID || Tag->FItems.TagExists(TagID)) return true;
  }
  return false;
}

std::string TTLVTags::GetBinData() const {
  std::string Result;
  for (const auto& Tag : FList) Result += Tag->GetBinData();
  return Result;
}

void TTLVTags::Assign(const TTLVTags& ATags) {
  // Copied aside first: ATags may be this list or lie below it.
  std::vector<std::unique_ptr<TTLVTag>> Copy;
  Copy.reserve(ATags.FList.size());
  for (const auto& Tag : ATags.FList) {
    Copy.push_back(Tag->Clone());
    Copy.back()->FOwner = this;
  }
  const bool IsDictionary = ATags.FIsDictionary;
  FList.swap(Copy);
  FIsDictionary = IsDictionary;
}

std::string TTLVTags::GetText2(bool ShowNumber, const std::string& Offset) const {
  std::string Result;
  AppendText2(Result, ShowNumber, Offset);
  return Result;
}

void TTLVTags::AppendText2(std::string& Out, bool ShowNumber, const std::string& Offset) const {
  for (const auto& Tag : FList) {
    Out += Offset;
    Tag->AppendText2(Out, ShowNumber, true);
    Out += "\r\n";
    if (!Tag->FItems.FList.empty()) Tag->FItems.AppendText2(Out, ShowNumber, Offset + "  ");
  }
}

TTLVTag* TTLVTags::Add(const TTagInfo& AInfo) {
  return Add(std::make_unique<TTLVTag>(AInfo));
}

TTLVTag* TTLVTags::Add(const TTLVTag& ATag) {
  return Add(ATag.Clone());
}

TTLVTag* TTLVTags::Add(std::unique_ptr<TTLVTag> ATag) {
  if (!ATag) return nullptr;
  if (ATag->FOwner) throw std::logic_error("TTLVTag already belongs to a list");
  Changed();
  ATag->FOwner = this;
  FList.push_back(std::move(ATag));
  return FList.back().get();
}

std::unique_ptr<TTLVTag> TTLVTags::Extract(TTLVTag* ATag) {
  auto It = std::find_if(FList.begin(), FList.end(),
                         [ATag](const std::unique_ptr<TTLVTag>& Tag) { return Tag.get() == ATag; });
  if (It == FList.end()) return nullptr;
  Changed();
  std::unique_ptr<TTLVTag> Result = std::move(*It);
  FList.erase(It);
  Result->FOwner = nullptr;
  return Result;
}

void TTLVTags::Remove(TTLVTag* ATag) {
  Extract(ATag).reset();
}

// ---------------------------------------------------------------------------
// TTLVTag

TTLVTag::TTLVTag(const TTagInfo& AInfo) {
  UseInfo(AInfo);
}

TTLVTag::~TTLVTag() = default;

void TTLVTag::UseInfo(const TTagInfo& AInfo) {
  if (IsSharedEntry(&AInfo)) {
    FInfo = &AInfo;
    FOwnInfo.reset();
  } else if (FOwnInfo) {
    *FOwnInfo = AInfo;
    FInfo = FOwnInfo.get();
  } else {
    FOwnInfo = std::make_unique<TTagInfo>(AInfo);
    FInfo = FOwnInfo.get();
  }
}

void TTLVTag::SetInfo(const TTagInfo& Value) {
  UseInfo(Value);
  if (FOwner) FOwner->Changed();
}

std::unique_ptr<TTLVTag> TTLVTag::NewWithInfo() const {
  if (FOwnInfo) return std::make_unique<TTLVTag>(*FOwnInfo);
  std::unique_ptr<TTLVTag> Result(new TTLVTag());
  Result->FInfo = FInfo;
  return Result;
}

std::unique_ptr<TTLVTag> TTLVTag::Clone() const {
  std::unique_ptr<TTLVTag> Result = NewWithInfo();
  Result->FData = FData;
  Result->FDataLen = FDataLen;
  Result->FItems.FList.reserve(FItems.FList.size());
  for (const auto& Child : FItems.FList) {
    Result->FItems.FList.push_back(Child->Clone());
    Result->FItems.FList.back()->FOwner = &Result->FItems;
  }
  Result->FItems.FIsDictionary = FItems.FIsDictionary;
  return Result;
}

void TTLVTag::SetOwner(TTLVTags& AOwner) {
  if (FOwner == &AOwner) return;
  if (!FOwner) throw std::logic_error("TTLVTag without a list joins one through TTLVTags::Add");
  if (HoldsList(AOwner)) throw std::logic_error("TTLVTag cannot move below itself");
  AOwner.Add(FOwner->Extract(this));
}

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
  std::unique_ptr<TTagInfo> OwnInfo =
      ATag.FOwnInfo ? std::make_unique<TTagInfo>(*ATag.FOwnInfo) : nullptr;
  const TTagInfo* Info = ATag.FInfo;
  const int32_t DataLen = ATag.FDataLen;
  FItems.Assign(ATag.FItems);
  FData = std::move(Data);
  if (OwnInfo) {
    FOwnInfo = std::move(OwnInfo);
    FInfo = FOwnInfo.get();
  } else {
    FOwnInfo.reset();
    FInfo = Info;
  }
  FDataLen = DataLen;
  if (FOwner) FOwner->Changed();
}

std::string TTLVTag::GetBinData() const {
  const std::string Value = FInfo->TagType == ttSTLV ? FItems.GetBinData() : FData;
  return TLVHeader(FInfo->TagID, static_cast<int64_t>(Value.size())) + Value;
}

int64_t TTLVTag::GetAsInteger() const {
  return TFormatTLV::ValueTLV2Int(FData);
}

void TTLVTag::SetAsInteger(int64_t Value) {
  if (FInfo->TagLen < 1 || FInfo->TagLen > 8) RaiseError(kTLVErrorCode, "Invalid data length");
  FData = TFormatTLV::Int2ValueTLV(Value, FInfo->TagLen);
}

std::string TTLVTag::GetText() const {
  std::string Result;
  AppendText(Result);
  return Result;
}

namespace {

// The value read as an unsigned little-endian number; past 8 bytes only the
// first 8 count.
int64_t ValueNumber(const std::string& Data) {
  uint64_t Result = 0;
  const size_t Count = std::min<size_t>(Data.size(), 8);
  for (size_t i = Count; i-- > 0;) Result = Result << 8 | static_cast<uint8_t>(Data[i]);
  return static_cast<int64_t>(Result);
}

}  // namespace

void TTLVTag::AppendText(std::string& Out) const {
  const uint32_t Type = FInfo->TagType;
  if (Type == ttString) return AppendTrimmedText(Out, FData);
  if (Type == ttBitMask || Type == ttSTLV || Type == ttStringNotFixed) return;
  const int64_t N = ValueNumber(FData);
  const uint64_t Unsigned = static_cast<uint64_t>(N);
  // N, a blank and the code's text in parentheses.
  auto WithText = [&](const std::string& Text) {
    AppendNumber(Out, Unsigned);
    Out += " (";
    Out += Text;
    Out += ')';
  };
  switch (Type) {
    case ttByte:
      switch (FInfo->TagID) {
        case 1054:
          return WithText(CalcTypeToStr(N));
        case 1055:
        case 1062:
          return WithText(TaxSystemToStr(N));
        case 1189:
        case 1209:
          return WithText(FFDVerToStr(N));
        case 2110:
          return WithText(Tag2110ToStr(N));
        default:
          return AppendNumber(Out, Unsigned);
      }
    case ttUint16:
      return AppendNumber(Out, static_cast<uint32_t>(N));
    case ttUInt32:
      if (FInfo->TagID == 1205) {
        Out += ReasonCodeToStr(static_cast<uint32_t>(N));
        return;
      }
      return AppendNumber(Out, static_cast<uint32_t>(N));
    case ttVLN: {
      if (FInfo->TagID == 1293 || FInfo->TagID == 1294) return AppendNumber(Out, N);
      // Kopecks as roubles, exactly.
      const uint64_t Magnitude = N < 0 ? ~Unsigned + 1 : Unsigned;
      if (N < 0) Out += '-';
      AppendNumber(Out, Magnitude / 100);
      Out += '.';
      Out += static_cast<char>('0' + Magnitude % 100 / 10);
      Out += static_cast<char>('0' + Magnitude % 10);
      return;
    }
    case ttFVLN:
    case ttFVLND:
      Out += TFormatTLV::ValueTLV2FVLNstr(FData);
      return;
    case ttUnixTime: {
      const TDateTime Value = TFormatTLV::ValueTLV2UnixTime(FData);
      return AppendDateTime(Out, Value, FInfo->TagID != 1098 && FInfo->TagID != 1178);
    }
    case ttByteArray:
      if (FInfo->TagID == 1077) {
        // The fiscal sign: bytes 3 to 6, most significant first.
        uint32_t Sign = 0;
        for (size_t i = 2; i < std::min<size_t>(FData.size(), 6); ++i) {
          Sign = Sign << 8 | static_cast<uint8_t>(FData[i]);
        }
        AppendNumber(Out, Sign);
        Out += " (";
        AppendHexDump(Out, FData, false);
        Out += ')';
        return;
      }
      return AppendHexDump(Out, FData, true);
    default:
      return;
  }
}

std::string TTLVTag::GetText2(bool AShowNumber, bool AShortDescription) const {
  std::string Result;
  AppendText2(Result, AShowNumber, AShortDescription);
  return Result;
}

void TTLVTag::AppendText2(std::string& Out, bool AShowNumber, bool AShortDescription) const {
  if (const std::string* Head = SharedHead(FInfo, AShowNumber, AShortDescription)) {
    Out += *Head;
    if (static_cast<int64_t>(FData.size()) < FDataLen) {
      Out += BadLengthText();
    } else {
      AppendText(Out);
    }
    return;
  }
  if (AShowNumber) {
    AppendNumber(Out, FInfo->TagID);
    Out += ',';
  }
  if (FInfo->TagType == ttStringNotFixed) {
    Out += UnknownTagText();
    return;
  }
  Out += AShortDescription ? FInfo->ShortDescription : FInfo->Description;
  Out += ':';
  if (static_cast<int64_t>(FData.size()) < FDataLen) {
    Out += BadLengthText();
  } else {
    AppendText(Out);
  }
}

// ---------------------------------------------------------------------------
// Code tables

std::string TLVDocTypeToStr(int64_t DocType) {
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
      return GetRes("Неизв. тип: ") + std::to_string(Code);
  }
}

std::string TaxSystemToStr(int64_t Code) {
  if (Code == 0) return GetRes("Нет");
  static const char* const kLabels[] = {"ОБЩ.", "УД", "УДМР", "ЕНВД", "ЕСН", "ПСН"};
  std::string Result;
  for (int Bit = 0; Bit < 6; ++Bit) {
    if ((Code >> Bit & 1) == 0) continue;
    if (!Result.empty()) Result += "+";
    Result += GetRes(kLabels[Bit]);
  }
  return Result;
}

std::string ReasonCodeToStr(uint32_t Code) {
  if (Code == 0) return "0";
  std::string Result;
  for (int Bit = 0; Bit < 32; ++Bit) {
    if ((Code >> Bit & 1u) == 0) continue;
    if (!Result.empty()) Result += ",";
    Result += std::to_string(Bit + 1);
  }
  return Result;
}
