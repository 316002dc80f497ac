/*
 * Describes device models as sets of numbered parameters and keeps them in an owning list. A
 * constant table supplies the fixed parameters with their default texts; a new model is filled
 * from it and then gets one parameter per register, holding that register's name. Reads and writes
 * go by ID through one pair of methods, which also serve the model's own ID and name, kept in
 * fields outside the parameter list. Writing the fiscal-storage flag rewrites the register names.
 * Parameter access raises on an unknown ID, while the register-name getters log the failure and
 * return an empty string.
 */
#include "foundation/PrinterModels.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "foundation/DriverError.h"
#include "foundation/FptrTypes.h"
#include "foundation/LangUtils.h"
#include "foundation/ResultCodes.h"
#include "foundation/TextCase.h"
#include "foundation/untLogger.h"

namespace {

// Two levels are needed: the argument of # is not macro-expanded, so a single level would give the
// text "VELKOR_DEFAULT_SYS_PASSWORD" instead of the value that macro is defined as.
#define VELKOR_STR2(X) #X
#define VELKOR_STR(X) VELKOR_STR2(X)
constexpr const char* kDefaultSysPasswordText = VELKOR_STR(VELKOR_DEFAULT_SYS_PASSWORD);
#undef VELKOR_STR
#undef VELKOR_STR2

constexpr auto kBool = TModelParamDef::kBool;
constexpr auto kInt = TModelParamDef::kInt;

// ID, name, text, kind, default, from the device, typed property.
constexpr TModelParamDef kModelParams[] = {
    {1, "CapJrnSensor", "Весовой датчик контрольной ленты", kBool, "1", true, true},
    {2, "CapJrnOpticalSensor", "Оптический датчик контрольной ленты", kBool, "1", true, true},
    {3, "CapJrnLeverSensor", "Рычаг термоголовки контрольной ленты", kBool, "1", true, true},
    {4, "CapRecSensor", "Весовой датчик чековой ленты", kBool, "1", true, true},
    {5, "CapRecOpticalSensor", "Оптический датчик чековой ленты", kBool, "1", true, true},
    {6, "CapRecLeverSensor", "Рычаг термоголовки чековой ленты", kBool, "1", true, true},
    {7, "CapSlpDocumentHiSensor", "Верхний датчик подкладного документа", kBool, "1", true, true},
    {8, "CapSlpDocumentLoSensor", "Нижний датчик подкладного документа", kBool, "1", true, true},
    {9, "CapCoverSensor", "Датчик крышки", kBool, "1", true, true},
    {10, "CapEKLZOverflowSensor", "Флаг заполнения ЭКЛЗ", kBool, "1", true, true},
    {11, "CapTaxCalc", "Поле \"Начисление налогов\" доступно", kBool, "1", false, true},
    {12, "TaxCalcField", "Номер поля \"Начисление налогов\"", kInt, "0", true, true},
    {13, "CapCashDrawerAsPresenter", "Состояние ДЯ как датчик бумаги в презентере", kBool, "0",
     true, true},
    {14, "CapCashDrawerSensor", "Датчик денежного ящика", kBool, "1", true, true},
    {15, "CapPrsPaperInSensor", "Датчик бумаги на входе в презентер", kBool, "1", true, true},
    {16, "CapPrsPaperOutSensor", "Датчик бумаги на выходе из презентера", kBool, "1", true, true},
    {17, "CapPresenter", "Презентер поддерживается", kBool, "1", true, true},
    {18, "CapPresenterCommands", "Поддержка команд работы с презентером", kBool, "1", true, true},
    {19, "CapBillAcceptor", "Купюроприемник поддерживается", kBool, "1", true, true},
    {20, "CapSlip", "Подкладной документ поддерживается", kBool, "1", true, true},
    {21, "CapNonfiscalDocument", "Поддержка команд нефискального документа", kBool, "1", true,
     true},
    {22, "CapJournal", "Контрольная лента поддерживается", kBool, "1", true, true},
    {23, "CapTaxKeyboard", "Клавиатура НИ поддерживается", kBool, "0", true, true},
    {24, "Font1Width", "Ширина печати шрифтом 1", kInt, "0", true, true},
    {25, "Font2Width", "Ширина печати шрифтом 2", kInt, "0", true, true},
    {26, "SwapLineBytes", "Переворачивать байты при печати линии", kBool, "0", true, true},
    {27, "FirstDrawLine", "Номер первой печатаемой линии", kInt, "1", true, true},
    {28, "CapVazuRovo", "Поддержка протокола Кассового Ядра", kBool, "0", true, true},
    {29, "InnDigitCount", "Количество цифр в ИНН", kInt, "12", true, true},
    {30, "RnmDigitCount", "Количество цифр в РНМ", kInt, "10", true, true},
    {34, "CapEJournal", "ЭКЛЗ поддерживается", kBool, "1", true, false},
    {35, "CapCutterPresent", "Отрезчик поддерживается", kBool, "1", true, false},
    {36, "DefaultTaxPassword", "Пароль НИ по умолчанию", kInt, "0", true, true},
    {37, "DefaultSysPassword", "Пароль сис. администратора по умолч.", kInt,
     kDefaultSysPasswordText, true, true},
    {38, "LongRnmDigitCount", "Количество цифр в длинном РНМ", kInt, "14", true, true},
    {39, "LongSerialDigitCount", "Количество цифр в длинном заводском номере", kInt, "0", true,
     true},
    {40, "CapTaxPasswordLock", "ФР блокируется по неверному паролю налогового инспектора", kBool,
     "1", true, true},
    {41, "CapInnLeadingZeros", "Ведущие нули в ИНН", kBool, "1", true, true},
    {42, "CapRnmLeadingZeros", "Ведущие нули в РНМ", kBool, "1", true, true},
    {43, "BluetoothTableNumber", "Номер таблицы настроек Bluetooth", kInt, "0", true, false},
    {44, "CapAltProtocol", "Поддержка протокола ККТ 2.0", kBool, "0", true, true},
    {45, "CapWrapNonFiscalString", "Перенос нефискальных строк", kBool, "0", true, true},
    {46, "CapWrapWithFontNonFiscapString", "Перенос нефискальных строк номером шрифта", kBool, "0",
     true, true},
    {47, "CapWrapFiscalString", "Перенос фискальных строк", kBool, "0", true, true},
    {48, "CapWrapWithFontFiscalString", "Перенос фискальных строк номером шрифта", kBool, "0", true,
     true},
    {49, "CapChiefCashier", "Права \"СТАРШИЙ КАССИР\"", kBool, "0", true, true},
    {50, "CapLastPrintResult", "Поле \"результат последней печати\"", kBool, "0", true, true},
    {51, "CapLoadBlockGraphics", "Блочная загрузка графики в команде C4h", kBool, "0", true, true},
    {52, "CapErrorDescription", "Запрос описания ошибки", kBool, "0", true, true},
    {53, "MaxCmdLength", "Максимальная длина команды", kInt, "255", true, true},
    {54, "CapPrintFlagsGraphics", "Поддержка флагов печати в командах С3h и C5h", kBool, "0", true,
     true},
    {55, "MaxLineWidth", "Максимальная ширина печати графической линии в байтах", kInt, "40", true,
     true},
    {56, "CapRecSensorVert", "Датчик чековой ленты (вертикальный)", kBool, "0", false, true},
    {57, "CapSKNO", "Поддержка СКНО", kBool, "0", true, true},
    {58, "CapDrawScale", "Поддержка печати графики с масштабированием", kBool, "0", true, true},
    {59, "Cap2DBarcode", "Поддержка печати 2D штрихкода", kBool, "0", false, true},
    {60, "CapMFP", "Поддержка МФП", kBool, "0", true, true},
    {61, "CapEJ5", "Поддержка ЭКЛЗ5", kBool, "0", true, true},
    {62, "CapGraphics512", "Поддержка графики 512", kBool, "0", true, true},
    {63, "MaxLineWidth512", "Ширина графической линии в буфере графики-512", kInt, "64", true,
     true},
    {64, "MaxLineCount512", "Количество линий в буфере графики-512", kInt, "600", true, true},
    {65, "HeaderTableNumber", "Таблица заголовка чека", kInt, "4", false, true},
    {66, "TrailerTableNumber", "Таблица подвала чека", kInt, "4", false, true},
    {67, "HeaderStartRow", "Начальный ряд заголовка чека", kInt, "1", false, true},
    {68, "TrailerStartRow", "Начальный ряд подвала чека", kInt, "1", false, true},
    {69, "NumHeaderLines", "Количество строк заголовка чека", kInt, "4", false, true},
    {70, "NumTrailerLines", "Количество строк подвала чека", kInt, "0", false, true},
    {71, "CapFN", "Поддержка фискального накопителя", kBool, "0", true, true},
    {72, "FSTableNumber", "Номер таблицы FiscalStorage", kInt, "18", true, true},
    {73, "OFDTableNumber", "Номер таблицы параметров ОФД", kInt, "19", true, true},
    {74, "CapEoD", "Поддержка EoD", kBool, "0", true, true},
    {75, "EmbeddedTableNumber", "Номер таблицы встраиваемой техники", kInt, "24", true, false},
    {76, "FFDVersionTableNumber", "Номер таблицы с версией ФФД", kInt, "17", true, false},
    {77, "FFDVersionFieldNumber", "Номер поля с версией ФФД", kInt, "17", true, false},
    {78, "CapTagAutoPrint", "Поддержка автопечати тегов", kBool, "0", true, false},
    {79, "Cap2DBarcodeFooter", "Поддержка 2D штрихкодов в футере", kBool, "0", true, false},
    {80, "CapFN11", "Поддержка ФН 1.1", kBool, "0", true, false},
    {81, "CapCorrectionAsRec", "Поддержка чеков коррекции как обычных чеков", kBool, "0", true,
     false},
    {82, "CapExtendedErrorCode",
     "Поддержка в команде 6BH отсутствия параметров или передачи четырехбайтного расширенного кода "
     "ошибки",
     kBool, "0", true, false},
    {83, "CapFDExtendedAnswer", "Поддержка расширенных ответов на команды формирования ФД", kBool,
     "0", true, false},
    {84, "CapAuthorization", "Требуется авторизация на команды формирования ФД", kBool, "0", true,
     true},
};

// Size of both the operational and the plain cash register ranges, numbered 0..255. Creation,
// renaming and the range checks of the getters all use it, so they stay in step.
constexpr int kRegCount = 256;

// Takes 64 bits so that an ID computed from an arbitrary register number can be reported
// unaltered. Since it never returns, callers may use the parameter pointer right after their null
// check.
[[noreturn]] void RaiseInvalidID(int64_t ID) {
  RaiseError(E_INVALIDPARAM, GetRes(SInvalidParameterID) + std::to_string(ID));
}

// Narrows with a range check instead of cutting off high bits: 2147483648 raises EConvertError,
// where a bare cast would give -2147483648.
int32_t ToInt32(int64_t Value) {
  if (Value < INT32_MIN || Value > INT32_MAX) {
    throw EConvertError(std::to_string(Value) + " is not a valid integer value");
  }
  return static_cast<int32_t>(Value);
}

}  // namespace

// The span views the static table, so it stays valid for the whole run and needs no copy. IDs
// ascend but have a gap (30 is followed by 34), so an ID must not be used as an index.
std::span<const TModelParamDef> ModelParamDefs() {
  return kModelParams;
}

// Only text is converted, by the kind the table gives for the ID: "12" for ID 29 becomes an
// integer. A value that already has another kind, an ID outside the table (registers, for
// instance) and text that does not convert all come back unchanged, so a caller must still check
// the kind of the result.
TModelValue TypedModelValue(int32_t ID, const TModelValue& Value) {
  if (Value.Kind() != TModelValue::TKind::Text) return Value;
  for (const TModelParamDef& Def : kModelParams) {
    if (Def.ID != ID) continue;
    try {
      if (Def.Kind == TModelParamDef::kBool) return TModelValue(ModelTextToBool(Value.AsText()));
      return TModelValue(ModelTextToInt(Value.AsText()));
    } catch (const EConvertError&) {
      return Value;
    }
  }
  return Value;
}

// Every model starts with the full parameter set, so lookups of table and register IDs succeed
// before anything is loaded.
TPrinterModel::TPrinterModel() {
  SetDefaults();
}

TPrinterModel::~TPrinterModel() = default;

// Created on first use, so a model that never logs has no logger. This is also why the
// register-name getters are not const.
TLogger& TPrinterModel::Logger() {
  if (!FLogger) FLogger = std::make_unique<TLogger>("TPrinterModel");
  return *FLogger;
}

// The list is emptied first because the three Create calls add every parameter anew; earlier
// values, including changed register names, are lost. The owner is untouched, so a model in a list
// can be reset in place.
void TPrinterModel::SetDefaults() {
  Name.clear();
  ModelID = 0;
  FParams.Clear();
  CreateDefParams();
  CreateOperReg();
  CreateCashReg();
}

// Descriptions pass through GetRes here, when the parameters are made, and are stored as the
// resulting text. The sort runs before SetDefaults adds the registers, so it orders the table's
// parameters only.
void TPrinterModel::CreateDefParams() {
  for (const TModelParamDef& Def : kModelParams) {
    FParams.Add(Def.ID, Def.Name, GetRes(Def.Text), std::string(Def.Default));
  }
  FParams.Sort();
}

// The registers are first named as for a device with a fiscal storage.
void TPrinterModel::CreateOperReg() {
  const std::string Text = GetRes("Операционный регистр") + " ";
  for (int i = 0; i < kRegCount; ++i) {
    // Register 5, for example, gets the ID MODEL_PARAM_OPERREG + 5 and the name "OperRegNumber5";
    // its value is the register's name.
    FParams.Add(MODEL_PARAM_OPERREG + i, "OperRegNumber" + std::to_string(i),
                Text + std::to_string(i), GetOperRegisterName(i, true));
  }
}

void TPrinterModel::CreateCashReg() {
  const std::string Text = GetRes("Денежный регистр") + " ";
  for (int i = 0; i < kRegCount; ++i) {
    FParams.Add(MODEL_PARAM_CASHREG + i, "CashRegNumber" + std::to_string(i),
                Text + std::to_string(i), GetCashRegisterName(i, true));
  }
  // Both bounds are included. The ID adds the register number itself, not its distance from
  // kCashRegExFirst, and GetCashRegNameEx computes it the same way.
  for (int j = kCashRegExFirst; j <= kCashRegExLast; ++j) {
    FParams.Add(MODEL_PARAM_CASHREGEX + j, "CashRegNumberEx" + std::to_string(j),
                Text + std::to_string(j), GetCashRegisterName(j, true));
  }
}

// The first three IDs have no entry in FParams and are answered from a constant or a field. For
// the others the stored value is returned as it is; the table's kind is not applied here.
TModelValue TPrinterModel::GetParamValue(int32_t ID) const {
  switch (ID) {
    case MODEL_PARAM_ZERO:
      return TModelValue(0);
    case MODEL_PARAM_MODELID:
      return TModelValue(ModelID);
    case MODEL_PARAM_NAME:
      return TModelValue(Name);
    default:
      break;
  }
  const TModelParam* Param = FParams.ItemByID(ID);
  if (!Param) RaiseInvalidID(ID);
  return TModelValue(Param->Value());
}

void TPrinterModel::SetParamValue(int32_t ID, const TModelValue& Value) {
  switch (ID) {
    // Reads as 0 and ignores writes, so neither direction raises for this ID.
    case MODEL_PARAM_ZERO:
      return;
    case MODEL_PARAM_MODELID:
      // Conversion and range check finish before the assignment, so a value that raises leaves the
      // old ID in place.
      ModelID = ToInt32(Value.AsInteger());
      return;
    case MODEL_PARAM_NAME:
      Name = Value.AsText();
      return;
    default:
      break;
  }
  TModelParam* Param = FParams.ItemByID(ID);
  if (!Param) RaiseInvalidID(ID);
  if (ID == MODEL_PARAM_CAPFN) {
    // Converted first: a value that is no Boolean changes nothing.
    bool CapFN = Value.AsBoolean();
    Param->SetValue(Value.AsText());
    // Runs on every write of the flag, even with an unchanged value, and overwrites register names
    // set one by one before. Custom names must therefore be written after the flag.
    RenameRegisters(CapFN);
    return;
  }
  // Stored as text with no check against the table's kind; conversion is left to the typed
  // getters.
  Param->SetValue(Value.AsText());
}

int TPrinterModel::GetIntParamValue(int32_t ID) const {
  return ToInt32(GetParamValue(ID).AsInteger());
}

bool TPrinterModel::GetBoolParamValue(int32_t ID) const {
  return GetParamValue(ID).AsBoolean();
}

std::string TPrinterModel::GetStrParamValue(int32_t ID) const {
  return GetParamValue(ID).AsText();
}

// Covers registers 0..255 of both kinds; the extended cash registers keep their names. A register
// with no parameter is skipped, not added.
void TPrinterModel::RenameRegisters(bool CapFN) {
  for (int i = 0; i < kRegCount; ++i) {
    if (TModelParam* Param = FParams.ItemByID(MODEL_PARAM_OPERREG + i)) {
      Param->SetValue(GetOperRegisterName(i, CapFN));
    }
    if (TModelParam* Param = FParams.ItemByID(MODEL_PARAM_CASHREG + i)) {
      Param->SetValue(GetCashRegisterName(i, CapFN));
    }
  }
}

// Turns every standard exception into a log line and an empty result, so callers asking for a name
// need no handler. Caller is only the prefix of the log text.
std::string TPrinterModel::RegisterName(const char* Caller, int Number, int64_t ID, bool Valid) {
  try {
    // A number outside the register range would otherwise read a parameter
    // of another kind (GetOperRegName(1000) is cash register 0).
    if (!Valid) RaiseInvalidID(ID);
    // The cast loses nothing: Valid has already confined the number to its register range.
    return GetStrParamValue(static_cast<int32_t>(ID));
  } catch (const std::exception& E) {
    Logger().Error(std::string(Caller) + std::to_string(Number) + ": " + E.what());
    return "";
  }
}

// The sum is made in 64 bits because it is computed before Valid is looked at; in int, a Number
// near INT_MAX would overflow.
std::string TPrinterModel::GetOperRegName(int Number) {
  return RegisterName("GetOperRegName ", Number, int64_t{MODEL_PARAM_OPERREG} + Number,
                      Number >= 0 && Number < kRegCount);
}

std::string TPrinterModel::GetCashRegName(int Number) {
  return RegisterName("GetCashRegName: ", Number, int64_t{MODEL_PARAM_CASHREG} + Number,
                      Number >= 0 && Number < kRegCount);
}

// Number is the register's real number, kCashRegExFirst to kCashRegExLast, not an index from 0.
std::string TPrinterModel::GetCashRegNameEx(int Number) {
  return RegisterName("GetCashRegNameEx: ", Number, int64_t{MODEL_PARAM_CASHREGEX} + Number,
                      Number >= kCashRegExFirst && Number <= kCashRegExLast);
}

// Copies the content only: this model keeps its own owner and logger, so it stays in the list it
// belongs to. The self-check keeps FParams from being assigned to itself.
void TPrinterModel::Assign(const TPrinterModel& Source) {
  if (&Source == this) return;
  ModelID = Source.ModelID;
  Name = Source.Name;
  FParams.Assign(Source.FParams);
}

TPrinterModels::TPrinterModels() = default;

TPrinterModels::~TPrinterModels() = default;

TLogger& TPrinterModels::Logger() {
  if (!FLogger) FLogger = std::make_unique<TLogger>("TPrinterModels");
  return *FLogger;
}

TPrinterModel* TPrinterModels::Add() {
  return Adopt(std::make_unique<TPrinterModel>());
}

// An empty pointer is refused, so the list holds no null entries and the loops below need no
// checks. The returned pointer survives growth and sorting of the list, since only the owning
// pointers move, not the models.
TPrinterModel* TPrinterModels::Adopt(std::unique_ptr<TPrinterModel> Item) {
  if (!Item) return nullptr;
  if (Item->FOwner != nullptr && Item->FOwner != this) {
    throw std::logic_error("TPrinterModels::Adopt: the model is owned by another list");
  }
  Item->FOwner = this;
  FItems.push_back(std::move(Item));
  return FItems.back().get();
}

// Item is only compared, not dereferenced, so a null or foreign pointer simply gives nullptr.
std::unique_ptr<TPrinterModel> TPrinterModels::Extract(TPrinterModel* Item) {
  auto It =
      std::find_if(FItems.begin(), FItems.end(),
                   [Item](const std::unique_ptr<TPrinterModel>& P) { return P.get() == Item; });
  if (It == FItems.end()) return nullptr;
  // Ownership is taken before the erase, which would otherwise destroy the model. Clearing FOwner
  // then lets another list adopt it.
  std::unique_ptr<TPrinterModel> Result = std::move(*It);
  FItems.erase(It);
  Result->FOwner = nullptr;
  return Result;
}

// For a model that is not in the list Extract gives an empty pointer, and the reset does nothing.
void TPrinterModels::Delete(TPrinterModel* Item) {
  Extract(Item).reset();
}

void TPrinterModels::Clear() {
  FItems.clear();
}

// The index is checked before the cast, since -1 as size_t would become a huge position.
TPrinterModel* TPrinterModels::Items(int Index) const {
  if (!ValidIndex(Index)) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  }
  return FItems[static_cast<size_t>(Index)].get();
}

// With duplicate IDs the first in the current order wins, so SortOnNames can change the result;
// SortOnID cannot, being stable.
TPrinterModel* TPrinterModels::ItemByModelID(int32_t ModelID) const {
  for (const auto& Item : FItems) {
    if (Item->ModelID == ModelID) return Item.get();
  }
  return nullptr;
}

// Each name is followed by a line break, the last one too: "A" and "B" give "A\r\nB\r\n". An empty
// list gives an empty string.
std::string TPrinterModels::GetNames() const {
  std::string Result;
  for (const auto& Item : FItems) Result += Item->Name + "\r\n";
  return Result;
}

// Case is ignored for comparing only; the names themselves stay as they are. Names that differ
// just in case keep their relative order. Indexes taken before a sort may point to other models
// afterwards.
void TPrinterModels::SortOnNames() {
  std::stable_sort(
      FItems.begin(), FItems.end(),
      [](const std::unique_ptr<TPrinterModel>& A, const std::unique_ptr<TPrinterModel>& B) {
        return velkor::LowerCase(A->Name) < velkor::LowerCase(B->Name);
      });
}

void TPrinterModels::SortOnID() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const std::unique_ptr<TPrinterModel>& A,
                      const std::unique_ptr<TPrinterModel>& B) { return A->ModelID < B->ModelID; });
}

// Made on first call and kept outside FItems, so it is not counted, searched, listed by GetNames
// or removed by Clear. Changes made through the reference persist for later callers.
TPrinterModel& TPrinterModels::DefaultModel() {
  if (!FDefaultModel) FDefaultModel = std::make_unique<TPrinterModel>();
  return *FDefaultModel;
}
