/*
 * Pins the texts that device codes turn into: modes and submodes, bill acceptor answers, cash and
 * operation registers, and a few small tables. Most tests walk a table of codes with the exact
 * text expected, while sweeps over whole ranges catch holes and repeated names that picked cases
 * would miss. The language is state of the whole process: one test switches it to English and must
 * put Russian back, as the others compare with Russian texts. The last two tests cover a word
 * written as bytes and the conversion of a printer date.
 */
#include "foundation/FptrTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/LangUtils.h"

namespace {

// One code and its exact text; spelling and spaces count, so a reworded name in the tables has to
// be changed here too.
struct TCase {
  int Code;
  const char* Text;
};

TEST(DeviceVocabulary, ModeTexts) {
  // Bit 0x80 adds the correction suffix and the low seven bits choose the mode: 0x88 is 0x80 + 8,
  // so it reads as mode 8 plus the suffix. 0x80 leaves mode 0, which is unknown, and the number
  // shown is then the whole code, 128, not 0.
  const TCase Cases[] = {
      {0, "Неизвестный режим: 0"},
      {1, "Выдача данных"},
      {8, "Открытый документ: приход"},
      {0x88, "Открытый документ: приход. (Чек коррекции)"},
      {0x80, "Неизвестный режим: 128. (Чек коррекции)"},
      {0xFF, "Неизвестный режим: 255. (Чек коррекции)"},
      {16, "Неизвестный режим: 16"},
      {45, "Открыт ПД возврата прихода"},
      {61, "Открыт ПД возврата расхода"},
      {110, "Ожидание извлечения ПД"},
  };
  for (const TCase& c : Cases) EXPECT_EQ(GetECRModeDescription(c.Code), c.Text) << c.Code;

  // Every mode of the device has its own text.
  std::set<std::string> Known;
  // The sweep stops before 0x80, where the suffix would make a second text of each mode. Unknown
  // modes are dropped by their prefix because each carries its own number and would count as
  // distinct. Two modes sharing a text would lower the count, and a newly named mode raises it.
  for (int Mode = 0; Mode < 128; ++Mode) {
    std::string Text = GetECRModeDescription(Mode);
    if (Text.rfind("Неизвестный режим: ", 0) != 0) Known.insert(Text);
  }
  EXPECT_EQ(Known.size(), 29u);
}

// In English every mode and submode reads English, the unknown ones too.
TEST(DeviceVocabulary, ModeTextsInEnglish) {
  // GetModulePath ends in a slash, so the folder name is appended directly.
  SetProcessLanguage("EN", GetModulePath() + "locale");
  std::vector<std::string> russian;
  const auto check = [&](const std::string& Text) {
    // Cyrillic letters in UTF-8 consist of bytes from 0x80 up, so one such byte marks a text left
    // untranslated. The byte has to be unsigned: a signed char would never reach 0x80. The break
    // records each text once.
    for (const unsigned char c : Text)
      if (c >= 0x80) {
        russian.push_back(Text);
        break;
      }
  };
  // The full byte range takes in the codes with the correction bit, and sixteen submodes run past
  // the known ones into the unknown text.
  for (int Mode = 0; Mode < 256; ++Mode) check(GetECRModeDescription(Mode));
  for (int Mode = 0; Mode < 16; ++Mode) check(GetAdvancedModeDescription(Mode));
  EXPECT_EQ(GetECRModeDescription(0x84), "Closed shift. (Correction receipt)");
  // Russian is restored before the final check, and no assertion above returns early, so a failed
  // expectation cannot leave later tests in English.
  SetProcessLanguage("RU", GetModulePath() + "locale");
  EXPECT_TRUE(russian.empty()) << (russian.empty() ? "" : russian.front());
}

TEST(DeviceVocabulary, SmallTablesAndTheirDefaults) {
  struct TLookup {
    // The lookups share one signature, so a pointer lets a single table drive them all.
    std::string (*Fn)(int);
    int Code;
    const char* Text;
  };
  // Each function has its own answer for an unknown code: submodes and device codes quote the
  // number, the language name is a fixed word, and the baud rate is an empty string on either side
  // of 0 to 9.
  const TLookup Cases[] = {
      {GetAdvancedModeDescription, 0, "Бумага присутствует"},
      {GetAdvancedModeDescription, 5, "Фаза печати операции"},
      {GetAdvancedModeDescription, 6, "Неизвестный подрежим устройства (6)"},
      {GetAdvancedModeDescription, -1, "Неизвестный подрежим устройства (-1)"},
      {GetDeviceCodeDescription, 4, "VNRAM"},
      {GetDeviceCodeDescription, 7, "Оперативная память ФР"},
      {GetDeviceCodeDescription, 0, "Неизвестный код устройства (0)"},
      {GetLanguageName, 0, "Русская"},
      {GetLanguageName, 10, "Молдавская"},
      {GetLanguageName, 11, "Неизвестная"},
      {BaudRateToStr, 0, "2400"},
      {BaudRateToStr, 9, "921600"},
      {BaudRateToStr, 10, ""},
      {BaudRateToStr, -1, ""},
  };
  for (const TLookup& c : Cases) EXPECT_EQ(c.Fn(c.Code), c.Text) << c.Code;
}

TEST(DeviceVocabulary, BillAcceptorStates) {
  struct TPoll {
    int Poll1, Poll2;
    const char* Text;
  };
  // The meaning of the second byte depends on the first. For 0x1B it is a delay in steps of 100
  // ms, so 5 gives 500 and 255 gives 25500; for 0x1C and 0x47 it is a reason; for 0x80 to 0x82 it
  // is the bill type; for 0x1A the 9 is ignored. An unknown reason keeps the 0x1C sentence, but
  // under 0x47 it replaces the whole text.
  const TPoll Cases[] = {
      {0x10, 0, "После включения"},
      {0x16, 0, "Неизвестное значение Poll1"},
      {0x1A, 9, "Купюра удерживается после команды HOLD"},
      {0x1B, 5, "Устройство занято. Освобождение через: 500 мс"},
      {0x1B, 255, "Устройство занято. Освобождение через: 25500 мс"},
      {0x1C, 0x60, "Купюра не принята. Причина: Ошибка вставки"},
      {0x1C, 0x6C, "Купюра не принята. Причина: Ошибка длины"},
      {0x1C, 0x6B, "Купюра не принята. Причина: Неизвестная причина"},
      {0x42, 0, "Накопительной кассеты открыта или отсутствует"},
      {0x47, 0x5F, "Ошибка датчика ёмкости"},
      {0x47, 0x57, "Неизвестное значение Poll2"},
      {0x47, 0, "Неизвестное значение Poll2"},
      {0x80, 3, "Купюра во временном хранилище. Тип купюры: 3"},
      {0x81, 4, "Купюра принята в хранилище. Тип купюры: 4"},
      {0x82, 23, "Купюра возвращена. Тип купюры: 23"},
      {0x83, 0, "Неизвестное значение Poll1"},
  };
  for (const TPoll& c : Cases) {
    EXPECT_EQ(PollToDescription(c.Poll1, c.Poll2), c.Text) << c.Poll1 << " " << c.Poll2;
  }
}

// Names of a range of cash registers.
std::vector<std::string> CashNames(int First, int Last, bool CapFN) {
  // Both ends are included: 0 to 255 gives 256 names.
  std::vector<std::string> Names;
  for (int n = First; n <= Last; ++n) Names.push_back(GetCashRegisterName(n, CapFN));
  return Names;
}

TEST(DeviceVocabulary, CashRegisterSchemeCoversEveryNumberOnce) {
  // Every register has a name of its own: a slip in the numbering of a block
  // would leave a hole ("Описание недоступно") or give two registers one name.
  std::vector<std::string> All = CashNames(0, 255, false);
  // The second block runs from 4096 to 4490, which is 395 numbers; those between 255 and 4096 have
  // no names and are left out.
  std::vector<std::string> Ex = CashNames(4096, 4490, false);
  All.insert(All.end(), Ex.begin(), Ex.end());
  std::set<std::string> Distinct(All.begin(), All.end());
  EXPECT_EQ(All.size(), 256u + 395u);
  EXPECT_EQ(Distinct.size(), All.size() - 1);  // 253 and 254 share the unavailable text
  EXPECT_EQ(GetCashRegisterName(253, false), "Описание недоступно");
  EXPECT_EQ(GetCashRegisterName(254, false), "Описание недоступно");
}

TEST(DeviceVocabulary, CashRegisterNames) {
  // The cases sit mostly at the ends of blocks, where a wrong offset shows. Sixteen departments by
  // four operations fill 0 to 63, and the shift registers repeat the receipt ones 121 higher: 0
  // and 121, 63 and 184, 87 and 208. From 4363 the payment type runs fastest, sixteen per
  // operation, so the second operation starts at 4379 and the fourth ends at 4363 + 3 * 16 + 15 =
  // 4426. The last four lie just outside the two ranges.
  const TCase Cases[] = {
      {0, "Накопление прихода в 1 отдел в чеке"},
      {63, "Накопление возврата расхода в 16 отдел в чеке"},
      {121, "Накопление прихода в 1 отдел в смене"},
      {184, "Накопление возврата расхода в 16 отдел в смене"},
      {67, "Накопление скидок с возврата расхода в чеке"},
      {185, "Накопление скидок с прихода в смене"},
      {70, "Накопление надбавок на возврат прихода в чеке"},
      {191, "Накопление надбавок на возврата прихода в смене"},
      {72, "Накопление оплат прихода наличными в чеке"},
      {87, "Накопление оплат возврата расхода видом оплаты 4 в чеке"},
      {208, "Накопление оплат возврата расхода видом оплаты 4 в смене"},
      {88, "Оборот по налогу А с прихода в чеке"},
      {103, "Оборот по налогу Г с возврата расхода в чеке"},
      {104, "Накопления по налогу А с прихода в чеке"},
      {240, "Накопления по налогу Г с возврата расхода в смене"},
      {120, "Наличность в кассе на момент закрытия чека"},
      {246, "Сумма расхода в смене из ЭКЛЗ "},
      {255, "Накопления по аннулированиям в смене"},
      {4096, "Накопление оплат прихода видом оплаты 5 в чеке"},
      {4191, "Накопление оплат возврата расхода видом оплаты 16 в смене"},
      {4192, "Оборот по налогу 20/120 с прихода в чеке"},
      {4200, "Накопления по налогу 20/120 с прихода в чеке"},
      {4223, "Накопления по налогу 10/110 с возврата расхода в смене"},
      {4227, "Сумма чеков коррекции возврата расхода"},
      {4228, "Итоги ФН: кол-во смен"},
      {4229, "Итоги ФН: Кол-во операций"},
      {4230, "Итоги ФН: Кол-во операций с признаком расчета «приход»"},
      {4231, "Итоги ФН: Итоговая сумма расчета, указанного в чеке (БСО) (приход)"},
      {4242, "Итоги ФН: Итоговая сумма НДС чека по расч. ставке 10/110 (приход)"},
      {4243, "Итоги ФН: Кол-во операций с признаком расчета «возврат прихода»"},
      {4282, "Итоги ФН: Кол-во чеков коррекций со всеми признаками расчётов"},
      {4290, "Итоги ФН: Итоговая сумма по чекам коррекции с признаком расчета «возврат расхода»"},
      {4291, "Итоги смены ФН: номер смены"},
      {4319, "Итоги смены ФН: Кол-во операций с признаком расчета «расход»"},
      {4332, "Итоги смены ФН: Кол-во операций признака расчета возврат расхода"},
      {4333, "Итоги смены ФН: Итоговая сумма расчета, указанного в чеке (БСО) (возврат расхода)"},
      {4354,
       "Непереданные чеки ФН: Кол-во непереданных чеков и чеков коррекции со всеми признаками "
       "расчётов"},
      {4355, "Непереданные чеки ФН: Кол-во чеков и чеков коррекции с признаком расчета «Приход»"},
      {4362,
       "Непереданные чеки ФН: Итоговая сумма по чекам и чекам коррекции с признаком расчета "
       "«Возврат расхода»"},
      {4363, "Накопление по чекам коррекции прихода в смене по типу оплаты 1"},
      {4379, "Накопление по чекам коррекции расхода в смене по типу оплаты 1"},
      {4426, "Накопление по чекам коррекции возврата расхода в смене по типу оплаты 16"},
      {4427, "Оборот по налогу 5% с прихода в чеке"},
      {4442, "Оборот по налогу 7/107 с возврата расхода в чеке"},
      {4459, "Оборот по налогу 5% с прихода в смене"},
      {4490, "Накопления по налогу 7/107 с возврата расхода в смене"},
      {-1, "Описание недоступно"},
      {256, "Описание недоступно"},
      {4095, "Описание недоступно"},
      {4491, "Описание недоступно"},
  };
  for (const TCase& c : Cases) {
    EXPECT_EQ(GetCashRegisterName(c.Code, false), c.Text) << c.Code;
  }
}

TEST(DeviceVocabulary, CashRegistersWithFiscalStorage) {
  for (int n = 0; n <= 255; ++n) {
    // With the flag set these numbers lose their names, even 246 and 255, which have real ones
    // without it; every other number must read the same either way.
    bool Unused = (n >= 244 && n <= 248) || n >= 253;
    if (Unused) {
      EXPECT_EQ(GetCashRegisterName(n, true), "Не используется") << n;
    } else {
      EXPECT_EQ(GetCashRegisterName(n, true), GetCashRegisterName(n, false)) << n;
    }
  }
  for (int n : {4096, 4332, 4490}) {
    EXPECT_EQ(GetCashRegisterName(n, true), GetCashRegisterName(n, false)) << n;
  }
  // Past the end of the range the answer stays "unavailable", not "not used".
  EXPECT_EQ(GetCashRegisterName(4491, true), "Описание недоступно");
}

TEST(DeviceVocabulary, OperRegisterNames) {
  // Here the shift registers lie 72 above the receipt ones: 0 and 72, 63 and 135, 71 and 143.
  // Double spaces inside a name are part of the expected text.
  const TCase Cases[] = {
      {0, "Количество приходов в 1 отдел в чеке"},
      {63, "Количество возвратов расхода в 16 отдел в чеке"},
      {72, "Количество приходов в 1 отдел в смене"},
      {135, "Количество возвратов расхода в 16 отдел в смене"},
      {64, "Количество скидок с прихода в чеке"},
      {139, "Количество скидок с возврата расхода в смене"},
      {71, "Количество надбавок на возврата расхода в чеке"},
      {143, "Количество надбавок на возвраты расхода в смене"},
      {144, "Количество чеков прихода в смене"},
      {151, "Номер чека возврата расхода"},
      {152, "Сквозной номер документа"},
      {170, "Количество отчетов по  номеру КПК  из ЭКЛЗ"},
      {176, "Количество отчетов по  сменам в отделе из ЭКЛЗ"},
      {198, "Количество аннулирований за смену (старшее слово)"},
      {191, "Описание недоступно"},
      {254, "Описание недоступно"},
      {256, "Описание недоступно"},
      {-1, "Описание недоступно"},
  };
  for (const TCase& c : Cases) {
    EXPECT_EQ(GetOperRegisterName(c.Code, false), c.Text) << c.Code;
  }
  int Unavailable = 0;
  // Each comparison adds 0 or 1, so the total pins the number of holes, and naming one more
  // register changes it.
  for (int n = 0; n <= 255; ++n)
    Unavailable += GetOperRegisterName(n, false) == "Описание недоступно";
  EXPECT_EQ(Unavailable, 58);
}

TEST(DeviceVocabulary, OperRegistersWithFiscalStorage) {
  // With the flag set the names change from 184 up, while 183 keeps its own. Gaps inside the new
  // list, such as 188, read "not used", but 208, just past it, reads "unavailable"; 255 is "not
  // used" again.
  const TCase Cases[] = {
      {184, "Количество отчетов в буфере отчетов"},
      {185, "Сквозной номер документа (младшее слово)"},
      {186, "Сквозной номер документа (старшее слово)"},
      {187, "Количество стационарных проверок ПО ФП"},
      {188, "Не используется"},
      {191, "Не используется"},
      {195, "Не используется"},
      {196, "Количество шагов мотора (младшее слово)"},
      {199, "Количество отрезов (старшее слово)"},
      {207, "Количество чеков коррекции возврата расхода за смену"},
      {208, "Описание недоступно"},
      {255, "Не используется"},
      {183, "Количество нефискальных документов в день"},
  };
  for (const TCase& c : Cases) {
    EXPECT_EQ(GetOperRegisterName(c.Code, true), c.Text) << c.Code;
  }
  EXPECT_EQ(GetOperRegisterName(184, false), "Количество нефискальных документов");
  EXPECT_EQ(GetOperRegisterName(255, false), "Накопления по аннулированиям в смене");
  // Registers below the fiscal-storage list keep their names.
  for (int n = 0; n < 184; ++n) {
    EXPECT_EQ(GetOperRegisterName(n, true), GetOperRegisterName(n, false)) << n;
  }
}

TEST(DeviceVocabulary, WordToStrIsLowByteFirst) {
  EXPECT_EQ(WordToStr(0x1234), std::string("\x34\x12", 2));
  EXPECT_EQ(WordToStr(0), std::string(2, '\0'));
  // The length is given because the first byte is zero; without it the literal would end there and
  // make an empty string.
  EXPECT_EQ(WordToStr(0xFF00), std::string("\x00\xFF", 2));
}

TEST(DeviceVocabulary, PrinterDateToDT) {
  struct TDateCase {
    TPrinterDate Date;
    TDateTime Expected;
  };
  // The year counts from 2000 and must stay below 100. An impossible date gives 0 instead of an
  // exception, and 0 cannot be mistaken for a real date, as the earliest valid one is 36526.
  const TDateCase Cases[] = {
      {{1, 1, 0}, 36526},     // 1 January 2000
      {{31, 12, 99}, 73050},  // 31 December 2099
      {{29, 2, 24}, 45351},   // a leap day
      {{29, 2, 23}, 0},      {{31, 2, 20}, 0}, {{0, 1, 20}, 0},
      {{1, 13, 20}, 0},      {{1, 1, 100}, 0}, {{0, 0, 0}, 0},
  };
  for (const TDateCase& c : Cases) {
    EXPECT_EQ(PrinterDateToDT(c.Date), c.Expected)
        << int(c.Date.Day) << "." << int(c.Date.Month) << "." << int(c.Date.Year);
  }
}

}  // namespace
