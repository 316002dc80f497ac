/*
 * Shows one check box for each bit of a single device table value, with a caption and a hint. The
 * constructor tells the base page which table field to work on, has it create the common controls,
 * and then adds the boxes from a constant array. No event handling is set up here; the class
 * brings just its constants and the boxes.
 */
#include "testapp/fmuPrintCheckAttributeParams.h"

#include <string>

namespace {

constexpr const char* kRequired =
    "Обязательно. Можно отключить, если печатается в шапке в таблице 4";
constexpr const char* kOptional = "Не обязателен";
constexpr const char* kFFD12 = "Не обязателен на ФФД 1.05. Обязателен на ФФД 1.2.";

// One check box: its caption, and the hint that says when the attribute is required.
struct TAttribute {
  const char* Caption;
  const char* Hint;
};

// By bit; some captions start with a blank, as the page always showed them.
const TAttribute kAttributes[] = {
    {"(1048) Наименование пользователя", kRequired},
    {"(1009) Адрес расчетов", kRequired},
    {"(1178) Место расчетов", kRequired},
    {"(1117) Эл. почта отправителя", kOptional},
    {"(1008) Тел. или адр. покупателя", kOptional},
    {"(1212) Признак предмета расчета", kOptional},
    {"(1060) Не печатать сайт ФНС", kOptional},
    {" (1102, 1103, 1104, 1105, 1106, 1107) Не печатать налог на весь чек целиком",
     "Обязателен только при продажам юр лицам и ИП. Не обязателен при продаже физ лицам"},
    {" (1199, 1200) Не печатать ставку и сумму НДС за предмет расчета", kOptional},
    {"(1227) Не печатать наименование покупателя", kFFD12},
    {" (1222, 1223, 1005, 1016, 1026, 1044, 1073, 1074, 1075) Не печатать признак и данные "
     "агента по предмету расчета",
     kFFD12},
    {" (1224, 1171, 1225, 1226) Не печатать данные и ИНН поставщика", kFFD12},
    {"(1229) Не печатать акциз", kOptional},
    {"(1230) Не печатать код страны происхождения", kOptional},
    {"(1038, 1042) Печатать номер смены и номер чека в смене", kOptional},
    {" (2106) Не печатать результат проверки КТ", kOptional},
    {"(1055) Печатать СНО на 6, 7 и 9 форматах чека", kOptional},
    {"(1208) (ФФД 1.2) Не печатать меру количества предмета расчета", kOptional},
    {"(1228) (ФФД 1.2) Печатать ИНН покупателя", kOptional},
};

}  // namespace

// The three numbers handed to the base are the table, the row and the field.
TfmPrintCheckAttributeParams::TfmPrintCheckAttributeParams(QWidget* Parent)
    : TBitMaskPage(Parent, 17, 1, 12) {
  setObjectName("fmPrintCheckAttributeParams");
  setWindowTitle(ResText("Печать реквизитов"));
  CreateControls("Значение Т17 П12:");
  int bit = 0;
  // The bit is the position in the array, so the 19 entries take bits 0 to 18; "(1229)" is at
  // index 12 and stands for bit 12, value 4096. An entry put in the middle would shift the meaning
  // of all those after it.
  for (const TAttribute& a : kAttributes) {
    const std::string name = "chkAttribute" + std::to_string(bit);
    // The bit is raised only here, after the name was built from it, so name and bit agree:
    // "chkAttribute0" goes with bit 0.
    AddBox(name.c_str(), bit++, a.Caption, a.Hint);
  }
}
