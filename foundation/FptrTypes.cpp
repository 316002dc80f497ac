/*
 * Turns the device's numeric codes into texts: modes, bill-acceptor states, languages, baud rates
 * and the names of its cash and operation registers. Code sets are constant tables searched by
 * FindText. Most register names follow a numbering scheme, so TRegisterNames computes them from
 * block bases on the first request, and RegisterNames hands out that one table from then on. Texts
 * are held in Russian and, except for baud rates, pass through GetRes at the moment they are asked
 * for. Two converters at the end, for a 16-bit word and a printer date, stand apart from this.
 */
#include "foundation/FptrTypes.h"

#include <array>
#include <chrono>

#include "foundation/LangUtils.h"

namespace {

// One row of a code table. Text points to a string literal, so FindText can hand the pointer out
// and nobody has to free it.
struct TCodeText {
  int Code;
  const char* Text;
};

// Modes by the low seven bits of the mode byte.
constexpr TCodeText kModes[] = {
    {1, "Выдача данных"},
    {2, "Открытая смена; 24 часа не кончились"},
    {3, "Открытая смена; 24 часа кончились"},
    {4, "Закрытая смена"},
    {5, "Блокировка по неправильному паролю налогового инспектора"},
    {6, "Ожидание подтверждения ввода даты"},
    {7, "Разрешение изменения положения десятичной точки"},
    {8, "Открытый документ: приход"},
    {9, "Режим разрешения тех. обнуления"},
    {10, "Тестовый прогон"},
    {11, "Печать полного отчета"},
    {12, "Печать отчета ЭКЛЗ"},
    {13, "Открыт ПД прихода"},
    {14, "Ожидание загрузки ПД"},
    {15, "ПД сформирован"},
    {24, "Открытый документ: расход"},
    {29, "Открыт ПД расхода"},
    {30, "Загрузка и позиционирование ПД"},
    {40, "Открытый документ: возврат прихода"},
    {45, "Открыт ПД возврата прихода"},
    {46, "Позиционирование ПД"},
    {56, "Открытый документ: возврат расхода"},
    {61, "Открыт ПД возврата расхода"},
    {62, "Печать ПД"},
    {72, "Открытый документ: нефискальный"},
    {76, "Печать ПД закончена"},
    {78, "Печать закончена"},
    {94, "Выброс ПД"},
    {110, "Ожидание извлечения ПД"},
};

// Looked up with the whole value, unlike kModes, whose codes are compared after the top bit is
// masked off.
constexpr TCodeText kAdvancedModes[] = {
    {0, "Бумага присутствует"},
    {1, "Пассивное отсутствие бумаги"},
    {2, "Активное отсутствие бумаги"},
    {3, "После активного отсутствия бумаги"},
    {4, "Фаза печати операции полных фискальных отчетов"},
    {5, "Фаза печати операции"},
};

// Codes start at 1, so 0 gets the unknown-device text, which shows the number.
constexpr TCodeText kDeviceCodes[] = {
    {1, "Накопитель ФП1"},
    {2, "Накопитель ФП2"},
    {3, "Часы"},
    {4, "VNRAM"},
    {5, "Процессор ФП"},
    {6, "Память программ ФР"},
    {7, "Оперативная память ФР"},
};

// A code outside 0 to 10 gets a fixed text from GetLanguageName, without its number.
constexpr TCodeText kLanguages[] = {
    {0, "Русская"},     {1, "Английская"},  {2, "Эстонская"},   {3, "Казахская"},
    {4, "Белорусская"}, {5, "Армянская"},   {6, "Грузинская"},  {7, "Украинская"},
    {8, "Киргизская"},  {9, "Туркменская"}, {10, "Молдавская"},
};

// BaudRateToStr returns these digits as they stand, without GetRes.
constexpr TCodeText kBaudRates[] = {
    {0, "2400"},  {1, "4800"},   {2, "9600"},   {3, "19200"},  {4, "38400"},
    {5, "57600"}, {6, "115200"}, {7, "230400"}, {8, "460800"}, {9, "921600"},
};

// Bill-acceptor states whose text needs no second byte.
constexpr TCodeText kPollStates[] = {
    {0x10, "После включения"},
    {0x11, "После включения с купюрой в валидаторе"},
    {0x12, "После включения с купюрой в накопителе"},
    {0x13, "Инициализация"},
    {0x14, "Ожидание купюры"},
    {0x15, "Распознавание купюры"},
    {0x17, "Перемещение купюры в накопитель"},
    {0x18, "Возврат купюры"},
    {0x19, "Модуль отключен"},
    {0x1A, "Купюра удерживается после команды HOLD"},
    {0x41, "Накопительная кассета заполнена"},
    {0x42, "Накопительной кассеты открыта или отсутствует"},
    {0x43, "Купюра застряла в приемном пути"},
    {0x44, "Купюра застряла в накопительной кассете"},
    {0x45, "Попытка мошенничества"},
    {0x46, "Пауза. Купюра вставлена прежде, чем обработана предыдущая"},
};

// Why a bill was rejected (state 1Ch), by the second byte.
constexpr TCodeText kRejectReasons[] = {
    {0x60, "Ошибка вставки"},
    {0x61, "Ошибка ферромагнетика"},
    {0x62, "Купюра осталась в головке"},
    {0x63, "Ошибка компенсации/множителя"},
    {0x64, "Ошибка транспортировки купюры"},
    {0x65, "Ошибка идентификации купюры"},
    {0x66, "Ошибка верификации купюры"},
    {0x67, "Ошибка оптического датчика"},
    {0x68, "Запрещенный номинал купюры"},
    {0x69, "Ошибка ёмкости"},
    {0x6A, "Ошибка операции"},
    {0x6C, "Ошибка длины"},
};

// Bill-acceptor failures (state 47h), by the second byte.
constexpr TCodeText kFailures[] = {
    {0x50, "Ошибка двигателя накопительной кассеты"},
    {0x51, "Ошибка скорости транспортного двигателя"},
    {0x52, "Ошибка транспортного двигателя"},
    {0x53, "Ошибка выравнивающего двигателя"},
    {0x54, "Ошибочное начальное состояние накопительной кассеты"},
    {0x55, "Ошибка одного из оптических датчиков"},
    {0x56, "Ошибка индукционного датчика"},
    {0x5F, "Ошибка датчика ёмкости"},
};

// Cash registers outside the regular blocks of four operations: 120 closes the receipt half and
// 241 and up follow the shift half. 253 and 254 have no row and so keep the "not available" text.
// GetCashRegisterName hides 244 to 248 and 255 when CapFN is set, so those rows show only without
// it.
constexpr TCodeText kSingleCashRegisters[] = {
    {120, "Наличность в кассе на момент закрытия чека"},
    {241, "Накопление наличности в кассе"},
    {242, "Накопление внесений за смену"},
    {243, "Накопление выплат за смену"},
    {244, "Необнуляемая сумма до фискализации"},
    {245, "Сумма прихода в смене из ЭКЛЗ"},
    {246, "Сумма расхода в смене из ЭКЛЗ "},
    {247, "Сумма возвратов прихода в смене из ЭКЛЗ"},
    {248, "Сумма возвратов расхода в смене из ЭКЛЗ"},
    {249, "Сумма аннулированных приходов в смене"},
    {250, "Сумма аннулированных расходов в смене"},
    {251, "Сумма аннулированных возвратов прихода в смене"},
    {252, "Сумма аннулированных возвратов расхода в смене"},
    {255, "Накопления по аннулированиям в смене"},
};

// Operation registers after the computed blocks, which end at 151. Numbers 191, 192 and 199 to 254
// have no row and keep the "not available" text. With CapFN set, GetOperRegisterName looks at 188
// to 195 and kOperRegistersFN first, so a row here may be replaced by another text: a changed row
// must be checked against both.
constexpr TCodeText kSingleOperRegisters[] = {
    {152, "Сквозной номер документа"},
    {153, "Количество внесений денежных сумм за смену"},
    {154, "Количество выплат денежных сумм за смену"},
    {155, "Номер внесения денежных сумм"},
    {156, "Номер выплаты денежных сумм"},
    {157, "Количество отмененных документов за смену"},
    {158, "Номер сменного отчета без гашения"},
    {159, "Номер сменного отчета с гашением до фискализации"},
    {160, "Номер общего гашения"},
    {161, "Номер полного фискального отчета"},
    {162, "Номер сокращенного фискального отчета"},
    {163, "Номер тестового прогона"},
    {164, "Номер снятия показаний операционных регистров"},
    {165, "Номер отчетов по секциям"},
    {166, "Количество аннулирований"},
    {167, "Количество запусков теста самодиагностики"},
    {168, "Количество активизаций ЭКЛЗ"},
    {169, "Количество отчетов по итогам активизации ЭКЛЗ"},
    {170, "Количество отчетов по  номеру КПК  из ЭКЛЗ"},
    {171, "Количество отчетов по контрольной ленте из ЭКЛЗ"},
    {172, "Количество отчетов по  датам из ЭКЛЗ"},
    {173, "Количество отчетов по  сменам из ЭКЛЗ"},
    {174, "Количество отчетов по  итогам смен из ЭКЛЗ"},
    {175, "Количество отчетов по  датам в отделе из ЭКЛЗ"},
    {176, "Количество отчетов по  сменам в отделе из ЭКЛЗ"},
    {177, "Количество закрытий архивов ЭКЛЗ"},
    {178, "Номер отчета по налогам"},
    {179, "Количество аннулированных чеков прихода"},
    {180, "Количество аннулированных чеков расхода"},
    {181, "Количество аннулированных чеков возврата прихода"},
    {182, "Количество аннулированных чеков возврата расхода"},
    {183, "Количество нефискальных документов в день"},
    {184, "Количество нефискальных документов"},
    {185, "Сквозной номер документа"},
    {186, "Сквозной номер документа (старшее слово)"},
    {187, "Количество стационарных проверок ПО ФП"},
    {188, "Номер отчетов по кассирам"},
    {189, "Номер отчетов почасовых"},
    {190, "Номер отчетов по товарам"},
    {193, "Количество нефискальных документов за смену"},
    {194, "Количество нефискальных документов"},
    {195, "Номер первого платежного документа в суточном (сменном) отчёте"},
    {196, "Номер первого платежного документа в суточном (сменном) отчёте (старшее слово)"},
    {197, "Количество аннулирований за смену"},
    {198, "Количество аннулирований за смену (старшее слово)"},
    {255, "Накопления по аннулированиям в смене"},
};

// Operation registers named otherwise when the device works with a fiscal
// storage (188..195 are listed apart: they are unused there).
constexpr TCodeText kOperRegistersFN[] = {
    {184, "Количество отчетов в буфере отчетов"},
    {185, "Сквозной номер документа (младшее слово)"},
    {186, "Сквозной номер документа (старшее слово)"},
    {196, "Количество шагов мотора (младшее слово)"},
    {197, "Количество шагов мотора (старшее слово)"},
    {198, "Количество отрезов (младшее слово)"},
    {199, "Количество отрезов (старшее слово)"},
    {200, "Общее количество чеков коррекции прихода"},
    {201, "Общее количество чеков коррекции расхода"},
    {202, "Количество чеков коррекции прихода за смену"},
    {203, "Количество чеков коррекции расхода за смену"},
    {204, "Общее количество чеков коррекции возврата прихода"},
    {205, "Общее количество чеков коррекции возврата расхода"},
    {206, "Количество чеков коррекции возврата прихода за смену"},
    {207, "Количество чеков коррекции возврата расхода за смену"},
    {255, "Не используется"},
};

// Linear search that returns the first match, so the rows need no order and gaps between codes are
// allowed. nullptr means no such code; callers test for it and choose their own fallback.
const char* FindText(const TCodeText* Table, size_t Count, int Code) {
  for (size_t i = 0; i < Count; ++i) {
    if (Table[i].Code == Code) return Table[i].Text;
  }
  return nullptr;
}

// Takes the row count from the array type, so a table can grow without a separate count to keep in
// step.
template <size_t N>
const char* FindText(const TCodeText (&Table)[N], int Code) {
  return FindText(Table, N, Code);
}

// Fills the first "%d" of a (translated) format text; a text without one stays as it is.
std::string FormatD(const std::string& Format, int64_t Value) {
  // Only the two characters "%d" are replaced, with no printf at work, so a stray percent sign in
  // a translation does no harm. "Неизвестный режим: %d" with 16 gives "Неизвестный режим: 16".
  std::string Result = Format;
  size_t Pos = Result.find("%d");
  if (Pos != std::string::npos) Result.replace(Pos, 2, std::to_string(Value));
  return Result;
}

// The Russian text itself is what GetRes receives, so rewording a literal, or changing just a
// space in it, also changes what is asked of GetRes.
std::string Res(const char* Text) {
  return GetRes(Text);
}

// For numbers that have no name at all: gaps in the scheme and numbers out of range.
constexpr const char* kNotAvailable = "Описание недоступно";
// For registers that exist in the numbering but are not used when CapFN is set.
constexpr const char* kNotUsed = "Не используется";

constexpr int kCashRegCount = 256;
// First and last are both included, hence the plus one. The range must hold every number
// BuildCashEx names, 4096 to 4490, since SetCash uses the difference from kCashRegExFirst as an
// index.
constexpr int kCashRegExCount = kCashRegExLast - kCashRegExFirst + 1;
constexpr int kOperRegCount = 256;

// The operation of a register within its group of four, in the genitive case.
constexpr const char* kOpsGenitive[4] = {"прихода", "расхода", "возврата прихода",
                                         "возврата расхода"};
// Receipt and shift blocks of the same scheme.
constexpr const char* kScopes[2] = {"в чеке", "в смене"};

// Russian register names, built once from the device's naming scheme.
struct TRegisterNames {
  // Indexed by the register number itself, 0 to 255.
  std::array<std::string, kCashRegCount> Cash;
  // Indexed by the register number less kCashRegExFirst.
  std::array<std::string, kCashRegExCount> CashEx;
  // Indexed by the register number itself; it shares numbers with Cash but not meanings, so 0 is a
  // sum there and a count here.
  std::array<std::string, kOperRegCount> Oper;

  // The fill must come before the builders: they write just the numbers they know, and what they
  // skip, such as cash registers 253 and 254, has to show the default text and not an empty one.
  TRegisterNames() {
    Cash.fill(kNotAvailable);
    CashEx.fill(kNotAvailable);
    Oper.fill(kNotAvailable);
    BuildCash();
    BuildCashEx();
    BuildOper();
  }

  // Lets the block builders work with device numbers and not care which array holds them. Number
  // must lie in 0 to 255 or in kCashRegExFirst to kCashRegExLast; it becomes an index without a
  // check.
  void SetCash(int Number, std::string Name) {
    if (Number < kCashRegCount) {
      Cash[static_cast<size_t>(Number)] = std::move(Name);
    } else {
      CashEx[static_cast<size_t>(Number - kCashRegExFirst)] = std::move(Name);
    }
  }

  // Turnover and tax-total blocks: base + 4 * tax + k for receipt and shift.
  void TaxBlocks(const int (&TurnoverBase)[2], const int (&TotalBase)[2], const char* const* Taxes,
                 int TaxCount) {
    // Index s picks receipt or shift, t the tax and k the operation in kOpsGenitive order. With
    // bases 209 and 225 for the shift, tax В (t = 2) and k = 3 name register 220 "Оборот по налогу
    // В с возврата расхода в смене" and 236 the matching total. Each block takes 4 * TaxCount
    // numbers, so the bases must lie at least that far apart.
    for (int s = 0; s < 2; ++s) {
      for (int t = 0; t < TaxCount; ++t) {
        for (int k = 0; k < 4; ++k) {
          std::string Tail = std::string(Taxes[t]) + " с " + kOpsGenitive[k] + " " + kScopes[s];
          SetCash(TurnoverBase[s] + 4 * t + k, "Оборот по налогу " + Tail);
          SetCash(TotalBase[s] + 4 * t + k, "Накопления по налогу " + Tail);
        }
      }
    }
  }

  // Fills 0 to 252 and 255. Each shift block lies 121 above its receipt block (0 and 121, 64 and
  // 185, 72 and 193, 88 and 209), and the blocks do not overlap, so their order here is free.
  void BuildCash() {
    constexpr const char* kSurchargeReceipt[4] = {"приход", "расход", "возврат прихода",
                                                  "возврат расхода"};
    // Differs from the receipt table in the case endings of the two returns, so one table cannot
    // serve both halves.
    constexpr const char* kSurchargeShift[4] = {"приход", "расход", "возврата прихода",
                                                "возврата расхода"};
    constexpr const char* kPays[4] = {"наличными", "видом оплаты 2", "видом оплаты 3",
                                      "видом оплаты 4"};
    constexpr const char* kTaxes[4] = {"А", "Б", "В", "Г"};
    constexpr int kDeptBase[2] = {0, 121};
    constexpr int kDiscountBase[2] = {64, 185};
    constexpr int kPayBase[2] = {72, 193};
    for (int s = 0; s < 2; ++s) {
      for (int k = 0; k < 4; ++k) {
        for (int d = 1; d <= 16; ++d) {
          // Sixteen departments of four operations take 64 numbers. Department 3, k = 1 in the
          // receipt is 0 + 4 * 2 + 1 = 9, "Накопление расхода в 3 отдел в чеке"; the same in the
          // shift is 130.
          SetCash(kDeptBase[s] + 4 * (d - 1) + k, std::string("Накопление ") + kOpsGenitive[k] +
                                                      " в " + std::to_string(d) + " отдел " +
                                                      kScopes[s]);
        }
        SetCash(kDiscountBase[s] + k,
                std::string("Накопление скидок с ") + kOpsGenitive[k] + " " + kScopes[s]);
        for (int p = 1; p <= 4; ++p) {
          // Payment 2 with k = 2 in the receipt is 72 + 4 + 2 = 78. Only payments 1 to 4 live
          // here; 5 to 16 are in BuildCashEx.
          SetCash(kPayBase[s] + 4 * (p - 1) + k, std::string("Накопление оплат ") +
                                                     kOpsGenitive[k] + " " + kPays[p - 1] + " " +
                                                     kScopes[s]);
        }
      }
    }
    for (int k = 0; k < 4; ++k) {
      SetCash(68 + k, std::string("Накопление надбавок на ") + kSurchargeReceipt[k] + " в чеке");
      SetCash(189 + k, std::string("Накопление надбавок на ") + kSurchargeShift[k] + " в смене");
    }
    // Four taxes of four operations make 16 numbers per block: turnover 88 to 103 and totals 104
    // to 119 for the receipt, 209 to 224 and 225 to 240 for the shift.
    TaxBlocks({88, 209}, {104, 225}, kTaxes, 4);
    for (const TCodeText& Single : kSingleCashRegisters) SetCash(Single.Code, Single.Text);
  }

  // Totals of the fiscal storage: since registration or within the shift.
  void FNTotals(int Base, const std::string& Prefix, const char* First) {
    // Returns follow their own operation here, so the order is not that of kOpsGenitive, where
    // both plain operations come first. Swapping one table for the other would put names on the
    // wrong registers.
    constexpr const char* kKinds[4] = {"приход", "возврат прихода", "расход", "возврат расхода"};
    constexpr const char* kSums[12] = {
        "Итоговая сумма расчета, указанного в чеке (БСО)",
        "Итоговая сумма по чекам (БСО) наличными",
        "Итоговая сумма по чекам (БСО) электронными",
        "Итоговая сумма по чеку (БСО) предоплатой (зачетом аванса)",
        "Итоговая сумма по чеку (БСО) постоплатой (в кредит)",
        "Итоговая сумма по чеку (БСО) встречным предоставлением",
        "Итоговая сумма НДС чека по ставке 20%",
        "Итоговая сумма НДС чека по ставке 10%",
        "Итоговая сумма расчета по чеку с НДС по ставке 0%",
        "Итоговая сумма расчета по чеку без НДС",
        "Итоговая сумма НДС чека по расч. ставке 20/120",
        "Итоговая сумма НДС чека по расч. ставке 10/110",
    };
    // The names are numbered by running n, so the order of these statements is the register
    // layout: adding or moving one shifts all that follow. A block takes 2 + 4 * (1 + 12) + 1 + 4
    // * 2 = 63 numbers, which carries base 4228 to 4290 and base 4291 to 4353.
    int n = Base;
    SetCash(n++, Prefix + First);
    SetCash(n++, Prefix + "Кол-во операций");
    for (const char* Kind : kKinds) {
      SetCash(n++, Prefix + "Кол-во операций с признаком расчета «" + Kind + "»");
      for (const char* Sum : kSums) SetCash(n++, Prefix + Sum + " (" + Kind + ")");
    }
    SetCash(n++, Prefix + "Кол-во чеков коррекций со всеми признаками расчётов");
    for (const char* Kind : kKinds) {
      SetCash(n++, Prefix + "Кол-во чеков коррекций с признаком расчета «" + Kind + "»");
      SetCash(n++, Prefix + "Итоговая сумма по чекам коррекции с признаком расчета «" + Kind + "»");
    }
  }

  // Fills 4096 to 4490 without a gap, block after block. A block that changes its length would run
  // into the next one, whose base is written out as a number.
  void BuildCashEx() {
    constexpr int kPayBase[2] = {4096, 4144};
    for (int s = 0; s < 2; ++s) {
      for (int p = 5; p <= 16; ++p) {
        for (int k = 0; k < 4; ++k) {
          // Payments count from 5, so p - 5 is the row: payment 7 with k = 2 in the shift is 4144
          // + 4 * 2 + 2 = 4154. Twelve payments of four operations take 48 numbers, the distance
          // between the two bases.
          SetCash(kPayBase[s] + 4 * (p - 5) + k, std::string("Накопление оплат ") +
                                                     kOpsGenitive[k] + " видом оплаты " +
                                                     std::to_string(p) + " " + kScopes[s]);
        }
      }
    }
    constexpr const char* kTaxes2[2] = {"20/120", "10/110"};
    // With two taxes a block has 8 numbers, and receipt and shift alternate: turnover 4192 and
    // totals 4200 for the receipt, then 4208 and 4216 for the shift.
    TaxBlocks({4192, 4208}, {4200, 4216}, kTaxes2, 2);
    for (int k = 0; k < 4; ++k) {
      SetCash(4224 + k, std::string("Сумма чеков коррекции ") + kOpsGenitive[k]);
    }
    FNTotals(4228, "Итоги ФН: ", "кол-во смен");
    FNTotals(4291, "Итоги смены ФН: ", "номер смены");
    // Replaces a name the call above has just written: 4332 is 4291 + 41, the operation count of
    // the fourth kind. It has to stay after that call, which would otherwise overwrite it.
    SetCash(4332, "Итоги смены ФН: Кол-во операций признака расчета возврат расхода");

    const std::string Unsent = "Непереданные чеки ФН: ";
    constexpr const char* kUnsentKinds[4] = {"Приход", "Возврат прихода", "Расход",
                                             "Возврат расхода"};
    // One overall count and then a count and a sum for each of four kinds: 4354 to 4362, right up
    // to the correction block at 4363. The kinds run in the order FNTotals uses.
    int n = 4354;
    SetCash(n++,
            Unsent + "Кол-во непереданных чеков и чеков коррекции со всеми признаками расчётов");
    for (const char* Kind : kUnsentKinds) {
      SetCash(n++, Unsent + "Кол-во чеков и чеков коррекции с признаком расчета «" + Kind + "»");
      SetCash(n++, Unsent + "Итоговая сумма по чекам и чекам коррекции с признаком расчета «" +
                       Kind + "»");
    }

    for (int k = 0; k < 4; ++k) {
      for (int p = 1; p <= 16; ++p) {
        // Here the payment runs fastest and the operation steps by 16, the reverse of the other
        // payment blocks. Operation k = 1 with payment 3 is 4363 + 16 + 2 = 4381.
        SetCash(4363 + 16 * k + (p - 1), std::string("Накопление по чекам коррекции ") +
                                             kOpsGenitive[k] + " в смене по типу оплаты " +
                                             std::to_string(p));
      }
    }
    constexpr const char* kTaxes4[4] = {"5%", "7%", "5/105", "7/107"};
    // Four taxes again, 16 numbers per block: 4427 and 4443 for the receipt, 4459 and 4475 for the
    // shift, the last block ending at 4490.
    TaxBlocks({4427, 4459}, {4443, 4475}, kTaxes4, 4);
  }

  // Same idea as BuildCash, but for counts and with fewer blocks, so the shift half starts at 72
  // and not at 121. The computed names cover 0 to 151.
  void BuildOper() {
    constexpr const char* kOpsPlural[4] = {"приходов", "расходов", "возвратов прихода",
                                           "возвратов расхода"};
    constexpr const char* kSurchargeReceipt[4] = {"приход", "расход", "возврата прихода",
                                                  "возврата расхода"};
    constexpr const char* kSurchargeShift[4] = {"приход", "расход", "возвраты прихода",
                                                "возвраты расхода"};
    constexpr int kDeptBase[2] = {0, 72};
    constexpr int kDiscountBase[2] = {64, 136};
    for (int s = 0; s < 2; ++s) {
      for (int k = 0; k < 4; ++k) {
        for (int d = 1; d <= 16; ++d) {
          // Department 16 with k = 3 in the shift is 72 + 4 * 15 + 3 = 135, just below the shift
          // discounts at 136.
          Oper[static_cast<size_t>(kDeptBase[s] + 4 * (d - 1) + k)] =
              std::string("Количество ") + kOpsPlural[k] + " в " + std::to_string(d) + " отдел " +
              kScopes[s];
        }
        Oper[static_cast<size_t>(kDiscountBase[s] + k)] =
            std::string("Количество скидок с ") + kOpsGenitive[k] + " " + kScopes[s];
      }
    }
    for (size_t k = 0; k < 4; ++k) {
      // These four groups of four fill what the loop above leaves: 68 to 71 between its receipt
      // and shift blocks, and 140 to 151 after them.
      Oper[68 + k] = std::string("Количество надбавок на ") + kSurchargeReceipt[k] + " в чеке";
      Oper[140 + k] = std::string("Количество надбавок на ") + kSurchargeShift[k] + " в смене";
      Oper[144 + k] = std::string("Количество чеков ") + kOpsGenitive[k] + " в смене";
      Oper[148 + k] = std::string("Номер чека ") + kOpsGenitive[k];
    }
    for (const TCodeText& Single : kSingleOperRegisters) {
      Oper[static_cast<size_t>(Single.Code)] = Single.Text;
    }
  }
};

const TRegisterNames& RegisterNames() {
  // A function-local static is built on the first call, once even if several threads arrive
  // together, and is const afterwards, so readers need no lock. It holds Russian text only, which
  // leaves the table independent of the language in use.
  static const TRegisterNames Names;
  return Names;
}

}  // namespace

std::string GetECRModeDescription(int Mode) {
  std::string Result;
  // The top bit is a flag, not part of the mode: 0x88 (136) is looked up as 8 and gives "Открытый
  // документ: приход" with the correction suffix. An unknown mode shows the whole value, flag
  // included, so 0x90 reads 144.
  if (const char* Text = FindText(kModes, Mode & 0x7F)) {
    Result = Res(Text);
  } else {
    Result = FormatD(Res("Неизвестный режим: %d"), Mode);
  }
  if (Mode & 0x80) Result += Res(". (Чек коррекции)");
  return Result;
}

std::string GetAdvancedModeDescription(int Mode) {
  if (const char* Text = FindText(kAdvancedModes, Mode)) return Res(Text);
  return FormatD(Res("Неизвестный подрежим устройства (%d)"), Mode);
}

std::string GetDeviceCodeDescription(int Code) {
  if (const char* Text = FindText(kDeviceCodes, Code)) return Res(Text);
  return FormatD(Res("Неизвестный код устройства (%d)"), Code);
}

std::string GetLanguageName(int Code) {
  if (const char* Text = FindText(kLanguages, Code)) return Res(Text);
  return Res("Неизвестная");
}

// An empty text means an unknown code; unlike its neighbours this one returns no message for it.
std::string BaudRateToStr(int Code) {
  const char* Text = FindText(kBaudRates, Code);
  return Text ? Text : "";
}

// Poll1 decides first. States in kPollStates ignore Poll2; the switch takes those where Poll2 is a
// delay, a reason or a bill type.
std::string PollToDescription(int Poll1, int Poll2) {
  if (const char* Text = FindText(kPollStates, Poll1)) return Res(Text);
  switch (Poll1) {
    case 0x1B:
      // Poll2 counts tenths of a second: 5 shows as 500 мс. It is widened before the
      // multiplication, so the product cannot overflow an int.
      return FormatD(Res("Устройство занято. Освобождение через: %d мс"),
                     static_cast<int64_t>(Poll2) * 100);
    case 0x1C: {
      const char* Reason = FindText(kRejectReasons, Poll2);
      // Prefix and reason go through GetRes separately and are then joined, so each is a text of
      // its own there.
      return Res("Купюра не принята. Причина: ") + Res(Reason ? Reason : "Неизвестная причина");
    }
    case 0x47: {
      const char* Failure = FindText(kFailures, Poll2);
      return Res(Failure ? Failure : "Неизвестное значение Poll2");
    }
    case 0x80:
      return FormatD(Res("Купюра во временном хранилище. Тип купюры: %d"), Poll2);
    case 0x81:
      return FormatD(Res("Купюра принята в хранилище. Тип купюры: %d"), Poll2);
    case 0x82:
      return FormatD(Res("Купюра возвращена. Тип купюры: %d"), Poll2);
    default:
      return Res("Неизвестное значение Poll1");
  }
}

std::string GetCashRegisterName(int Number, bool CapFN) {
  const TRegisterNames& Names = RegisterNames();
  if (Number >= 0 && Number < kCashRegCount) {
    // With CapFN these numbers answer "not used" before the table is read. 253 and 254 have no
    // name in either case, so without CapFN they answer "not available".
    bool Unused = (Number >= 244 && Number <= 248) || (Number >= 253 && Number <= 255);
    if (CapFN && Unused) return Res(kNotUsed);
    return GetRes(Names.Cash[static_cast<size_t>(Number)]);
  }
  // CapFN plays no part in the extended range. A number between 255 and kCashRegExFirst, a
  // negative one or one past the end falls to the last line.
  if (Number >= kCashRegExFirst && Number <= kCashRegExLast) {
    return GetRes(Names.CashEx[static_cast<size_t>(Number - kCashRegExFirst)]);
  }
  return Res(kNotAvailable);
}

std::string GetOperRegisterName(int Number, bool CapFN) {
  if (Number < 0 || Number >= kOperRegCount) return Res(kNotAvailable);
  if (CapFN) {
    // The order of the lookups counts. 193 is "not used" with CapFN although the common table
    // names it; 197 gives motor steps with CapFN and cancellations per shift without. Numbers
    // neither check knows, such as 152, fall through to the common name.
    if (Number >= 188 && Number <= 195) return Res(kNotUsed);
    if (const char* Text = FindText(kOperRegistersFN, Number)) return Res(Text);
  }
  return GetRes(RegisterNames().Oper[static_cast<size_t>(Number)]);
}

std::string WordToStr(uint16_t Value) {
  // Made with a length of 2, so zero bytes stay part of the text. The low byte goes first: 0x1234
  // becomes the bytes 34 and 12 in hex.
  std::string Result(2, '\0');
  Result[0] = static_cast<char>(Value & 0xFF);
  Result[1] = static_cast<char>(Value >> 8);
  return Result;
}

TDateTime PrinterDateToDT(const TPrinterDate& Date) {
  using namespace std::chrono;
  // The year is two digits counted from 2000. A result of 0 marks a date that cannot be used, and
  // callers can tell it from a good one because the earliest, 1 January 2000, is day 36526.
  if (Date.Year > 99) return 0;
  year_month_day Ymd{year{2000 + Date.Year}, month{Date.Month}, day{Date.Day}};
  // Asked before the conversion to days, which would not refuse a day past the month's end: 31
  // February 2023 would quietly become 3 March. Month 0 and day 0 are turned away here too.
  if (!Ymd.ok()) return 0;
  // Day numbers count from 30 December 1899.
  constexpr auto kEpoch = sys_days{year{1899} / December / 30};
  return static_cast<TDateTime>((sys_days{Ymd} - kEpoch).count());
}
