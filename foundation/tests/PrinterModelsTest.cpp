/*
 * Exercises the capability table, the parameter list that a printer model keeps, and the list that
 * owns models. A model's list holds one entry per row of the table plus one per register name.
 * Values are kept as text: a setter writes text, and a typed getter converts it on reading.
 * Parameters are addressed by number, so several tests write through the number and read through
 * the typed property, or the other way round. Parameter 71 stands apart, because writing it also
 * rewrites the register names. The log test turns the shared logger on and has to turn it off
 * again.
 */
#include "foundation/PrinterModels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "foundation/DriverError.h"
#include "foundation/FptrTypes.h"
#include "foundation/LogFile.h"
#include "platform/testing/TestSupport.h"

namespace {

// Searches the table from the start and gives nullptr for a number it does not hold. The pointer
// leads into the table itself, so it is usable only while that storage lives on after
// ModelParamDefs() returns.
const TModelParamDef* FindDef(int32_t ID) {
  for (const TModelParamDef& Def : ModelParamDefs())
    if (Def.ID == ID) return &Def;
  return nullptr;
}

TEST(ModelParameters, TheCapabilityTable) {
  auto Defs = ModelParamDefs();
  // Numbers 1 to 84 without 31, 32 and 33 make 81 rows.
  ASSERT_EQ(Defs.size(), 81u);
  int FromDevice = 0, Typed = 0;
  for (const TModelParamDef& Def : Defs) {
    // Both flags are Booleans, so each row adds 0 or 1.
    FromDevice += Def.FromDevice;
    Typed += Def.TypedProperty;
  }
  EXPECT_EQ(FromDevice, 72);
  // The same 69 is counted again from the property macros in TypedPropertiesUseTheirOwnNumbers; a
  // new typed property changes both places.
  EXPECT_EQ(Typed, 69);

  struct TCase {
    int32_t ID;
    const char* Name;
    const char* Text;
  };
  const TCase Cases[] = {
      {1, "CapJrnSensor", "Весовой датчик контрольной ленты"},
      {11, "CapTaxCalc", "Поле \"Начисление налогов\" доступно"},
      {46, "CapWrapWithFontNonFiscapString", "Перенос нефискальных строк номером шрифта"},
      {49, "CapChiefCashier", "Права \"СТАРШИЙ КАССИР\""},
      // A Cyrillic capital Es (D0 A1) before the first code, a Latin C before the second.
      {54, "CapPrintFlagsGraphics",
       "Поддержка флагов печати в командах \xD0\xA1"
       "3h и C5h"},
      {72, "FSTableNumber", "Номер таблицы FiscalStorage"},
      {82, "CapExtendedErrorCode",
       "Поддержка в команде 6BH отсутствия параметров или передачи четырехбайтного расширенного "
       "кода ошибки"},
      {84, "CapAuthorization", "Требуется авторизация на команды формирования ФД"},
  };
  for (const TCase& c : Cases) {
    const TModelParamDef* Def = FindDef(c.ID);
    // ASSERT leaves the test here, since the next lines would dereference a null pointer.
    ASSERT_NE(Def, nullptr) << c.ID;
    EXPECT_STREQ(Def->Name, c.Name);
    EXPECT_STREQ(Def->Text, c.Text);
  }
  // Kept from the model's own defaults, not taken from the device.
  std::set<int32_t> Kept;
  for (const TModelParamDef& Def : Defs)
    if (!Def.FromDevice) Kept.insert(Def.ID);
  // These nine are the 81 rows less the 72 read from the device.
  EXPECT_EQ(Kept, (std::set<int32_t>{11, 56, 59, 65, 66, 67, 68, 69, 70}));
}

TEST(ModelParameters, AFreshModel) {
  TPrinterModel Model;
  const TModelParams& Params = Model.Params();
  // 81 table rows, 256 operation registers, 256 cash registers and 395 extended cash registers
  // (4096 to 4490) add up to 988.
  ASSERT_EQ(Params.Count(), 988);
  EXPECT_EQ(Model.Name, "");
  EXPECT_EQ(Model.ModelID, 0);
  std::set<int32_t> Expected;
  // 31 to 33 can be read and written through the model but have no entry in the list; see
  // ValuesOutsideTheList.
  for (int i = 1; i <= 84; ++i)
    if (i < 31 || i > 33) Expected.insert(i);
  // A register's parameter number is a base plus its own number: 1000 for operation registers,
  // 2000 for cash registers.
  for (int i = 1000; i <= 1255; ++i) Expected.insert(i);
  for (int i = 2000; i <= 2255; ++i) Expected.insert(i);
  // Extended cash registers use base 3000, so register 4096 is parameter 7096 and register 4490 is
  // parameter 7490.
  for (int i = 7096; i <= 7490; ++i) Expected.insert(i);
  std::set<int32_t> Seen;
  for (int i = 0; i < Params.Count(); ++i) {
    if (i > 0) {
      // Strictly rising numbers prove two things at once: the list is sorted, and no number occurs
      // twice. The set below could not show a duplicate.
      EXPECT_LT(Params.Items(i - 1)->ID(), Params.Items(i)->ID());
    }
    Seen.insert(Params.Items(i)->ID());
    EXPECT_EQ(Params.Items(i)->Value(), Params.Items(i)->DefValue());
  }
  EXPECT_EQ(Seen, Expected);

  struct TCase {
    int32_t ID;
    const char* Name;
    const char* Value;
  };
  // For a capability the value is its setting as text; for a register the value is the register's
  // name.
  const TCase Cases[] = {
      {1, "CapJrnSensor", "1"},
      {13, "CapCashDrawerAsPresenter", "0"},
      {29, "InnDigitCount", "12"},
      {36, "DefaultTaxPassword", "0"},
      {37, "DefaultSysPassword", "30"},
      {53, "MaxCmdLength", "255"},
      {64, "MaxLineCount512", "600"},
      {71, "CapFN", "0"},
      {72, "FSTableNumber", "18"},
      {1000, "OperRegNumber0", "Количество приходов в 1 отдел в чеке"},
      {1184, "OperRegNumber184", "Количество отчетов в буфере отчетов"},
      {1191, "OperRegNumber191", "Не используется"},
      {2000, "CashRegNumber0", "Накопление прихода в 1 отдел в чеке"},
      {2253, "CashRegNumber253", "Не используется"},
      {7096, "CashRegNumberEx4096", "Накопление оплат прихода видом оплаты 5 в чеке"},
      {7490, "CashRegNumberEx4490", "Накопления по налогу 7/107 с возврата расхода в смене"},
  };
  for (const TCase& c : Cases) {
    TModelParam* Param = Params.ItemByID(c.ID);
    ASSERT_NE(Param, nullptr) << c.ID;
    EXPECT_EQ(Param->Name(), c.Name);
    EXPECT_EQ(Param->Value(), c.Value) << c.ID;
  }
  // Text is only a numbered label for a register, counted without the base: 7200 - 3000 = 4200.
  EXPECT_EQ(Params.ItemByID(1017)->Text(), "Операционный регистр 17");
  EXPECT_EQ(Params.ItemByID(2255)->Text(), "Денежный регистр 255");
  EXPECT_EQ(Params.ItemByID(7200)->Text(), "Денежный регистр 4200");
}

TEST(ModelParameters, ValuesOutsideTheList) {
  TPrinterModel Model;
  // A write to 31 is accepted but has no effect, and reading gives the integer 0.
  Model.SetParamValue(31, 5);
  EXPECT_EQ(Model.GetParamValue(31), TModelValue(0));
  // 32 stands for the ModelID field, so the value comes back as an integer and not as text.
  Model.SetParamValue(32, 100);
  EXPECT_EQ(Model.ModelID, 100);
  EXPECT_EQ(Model.GetParamValue(32), TModelValue(100));
  Model.SetParamValue(32, "101");
  EXPECT_EQ(Model.GetIntParamValue(32), 101);
  // Text is converted before ModelID is assigned, so a failed conversion leaves the former 101 in
  // place.
  EXPECT_THROW(Model.SetParamValue(32, "abc"), EConvertError);
  EXPECT_EQ(Model.ModelID, 101);
  // 33 stands for the Name field in the same way.
  Model.SetParamValue(33, "Модель 5");
  EXPECT_EQ(Model.Name, "Модель 5");
  EXPECT_EQ(Model.GetStrParamValue(33), "Модель 5");
  EXPECT_EQ(Model.Params().Count(), 988);
}

TEST(ModelParameters, UnknownNumbersRaiseAndChangeNothing) {
  TPrinterModel Model;
  // Apart from -1, these are the numbers right beside the ends of the valid ranges, where an
  // off-by-one in a bound would show.
  for (int32_t ID : {0, -1, 85, 999, 1256, 1999, 2256, 7095, 7491}) {
    try {
      Model.GetParamValue(ID);
      // Reached only when the read did not throw.
      ADD_FAILURE() << ID;
    } catch (const EDriverError& E) {
      EXPECT_EQ(E.ErrorCode, -9);
      EXPECT_EQ(std::string(E.what()), "Invalid parameter ID, " + std::to_string(ID));
    }
    EXPECT_THROW(Model.SetParamValue(ID, 1), EDriverError) << ID;
  }
  EXPECT_EQ(Model.Params().Count(), 988);
}

TEST(ModelParameters, WrittenValuesAndTheirReaders) {
  TPrinterModel Model;
  // A Boolean is written as the word "False" or "True", while table defaults use "0" and "1".
  // Readers must therefore understand both spellings, and a write leaves DefValue alone.
  Model.SetParamValue(1, false);
  EXPECT_EQ(Model.GetStrParamValue(1), "False");
  EXPECT_EQ(Model.Params().ItemByID(1)->DefValue(), "1");
  EXPECT_FALSE(Model.GetCapJrnSensor());
  Model.SetCapJrnSensor(true);
  EXPECT_EQ(Model.GetStrParamValue(1), "True");
  EXPECT_TRUE(Model.GetBoolParamValue(1));
  EXPECT_EQ(Model.GetStrParamValue(2), "1");  // never written
  Model.SetMaxCmdLength(100);
  EXPECT_EQ(Model.GetStrParamValue(53), "100");
  EXPECT_EQ(Model.Params().ItemByID(53)->DefValue(), "255");

  struct TBoolCase {
    const char* Text;
    bool Value;
  };
  // The Boolean reader takes the two words in either case, or an integer, where any value but 0
  // counts as true.
  for (const TBoolCase& c : {TBoolCase{"1", true},
                             {"True", true},
                             {"true", true},
                             {"-1", true},
                             {"42", true},
                             {"0", false},
                             {"False", false},
                             {"FALSE", false}}) {
    Model.SetParamValue(2, c.Text);
    EXPECT_EQ(Model.GetCapJrnOpticalSensor(), c.Value) << c.Text;
  }
  // Writing accepts any text for parameter 2; the error comes only when the typed getter converts
  // it. Parameter 71 differs and refuses bad text on writing.
  for (const char* Bad : {"", "abc", "1.5", "yes"}) {
    Model.SetParamValue(2, Bad);
    EXPECT_THROW(Model.GetCapJrnOpticalSensor(), EConvertError) << Bad;
  }
  struct TIntCase {
    const char* Text;
    int Value;
  };
  for (const TIntCase& c : {TIntCase{"12", 12}, {"-3", -3}, {"+7", 7}, {"0", 0}}) {
    Model.SetParamValue(29, c.Text);
    EXPECT_EQ(Model.GetInnDigitCount(), c.Value) << c.Text;
  }
  // "99999999999" consists of digits only but does not fit 32 bits, so it fails like the malformed
  // texts.
  for (const char* Bad : {"", "True", "12a", "+-1", "99999999999"}) {
    Model.SetParamValue(29, Bad);
    EXPECT_THROW(Model.GetInnDigitCount(), EConvertError) << Bad;
  }
}

// Every typed property reads and writes its own parameter.
TEST(ModelParameters, TypedPropertiesUseTheirOwnNumbers) {
  TPrinterModel Model;
  int Count = 0;
// NAME is used twice: as a string to compare with the table row, and pasted into the Get and Set
// names. Writing the opposite of the current value makes sure that the setter really changes
// something, whatever the default is.
#define CHECK_BOOL(ID, NAME)                                       \
  {                                                                \
    ++Count;                                                       \
    const TModelParamDef* Def = FindDef(ID);                       \
    ASSERT_NE(Def, nullptr);                                       \
    EXPECT_STREQ(Def->Name, #NAME);                                \
    EXPECT_EQ(Def->Kind, TModelParamDef::kBool) << #NAME;          \
    EXPECT_TRUE(Def->TypedProperty) << #NAME;                      \
    bool Old = Model.Get##NAME();                                  \
    Model.Set##NAME(!Old);                                         \
    EXPECT_EQ(Model.GetStrParamValue(ID), Old ? "False" : "True"); \
    EXPECT_EQ(Model.Get##NAME(), !Old);                            \
  }
// Adding the number to 1000 gives every property a different value, so a setter that stored under
// another property's number would be caught. Number 53, for example, gets 1053.
#define CHECK_INT(ID, NAME)                                           \
  {                                                                   \
    ++Count;                                                          \
    const TModelParamDef* Def = FindDef(ID);                          \
    ASSERT_NE(Def, nullptr);                                          \
    EXPECT_STREQ(Def->Name, #NAME);                                   \
    EXPECT_EQ(Def->Kind, TModelParamDef::kInt) << #NAME;              \
    EXPECT_TRUE(Def->TypedProperty) << #NAME;                         \
    EXPECT_EQ(Model.Get##NAME(), std::stoi(Def->Default));            \
    Model.Set##NAME(1000 + ID);                                       \
    EXPECT_EQ(Model.GetStrParamValue(ID), std::to_string(1000 + ID)); \
  }
  // The property lists call the given macro once for each number and name, so a property added to
  // them is checked here without further code, but the count below must follow.
  VELKOR_MODEL_BOOL_PROPERTIES(CHECK_BOOL)
  VELKOR_MODEL_INT_PROPERTIES(CHECK_INT)
#undef CHECK_BOOL
#undef CHECK_INT
  EXPECT_EQ(Count, 69);
}

// Compares every register name in the model with the free functions that supply the names for the
// given flag.
void ExpectRegistersNamedFor(TPrinterModel& Model, bool CapFN) {
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(Model.GetOperRegName(i), GetOperRegisterName(i, CapFN)) << i;
    EXPECT_EQ(Model.GetCashRegName(i), GetCashRegisterName(i, CapFN)) << i;
  }
  // Extended registers are expected under their true-flag names whatever CapFN is, so the flag
  // must not reach them.
  for (int j = 4096; j <= 4490; ++j)
    EXPECT_EQ(Model.GetCashRegNameEx(j), GetCashRegisterName(j, true));
  // Renaming replaces values in place; it must not add or drop entries.
  EXPECT_EQ(Model.Params().Count(), 988);
}

TEST(ModelParameters, CapFNRenamesTheRegisters) {
  TPrinterModel Model;
  // A new model holds "0" for parameter 71 but already carries the names of the true variant, as
  // AFreshModel shows for register 184. It is the write that brings the names in line with the
  // flag.
  Model.SetParamValue(71, false);
  EXPECT_EQ(Model.GetOperRegName(184), "Количество нефискальных документов");
  EXPECT_EQ(Model.GetCashRegName(253), "Описание недоступно");
  ExpectRegistersNamedFor(Model, false);

  Model.SetCapFN(true);
  Model.SetParamValue(71, true);
  EXPECT_EQ(Model.GetOperRegName(184), "Количество отчетов в буфере отчетов");
  EXPECT_EQ(Model.GetCashRegName(253), "Не используется");
  EXPECT_EQ(Model.GetStrParamValue(71), "True");
  ExpectRegistersNamedFor(Model, true);

  // A value that is no Boolean changes neither the flag nor the names.
  EXPECT_THROW(Model.SetParamValue(71, "maybe"), EConvertError);
  EXPECT_EQ(Model.GetStrParamValue(71), "True");
  ExpectRegistersNamedFor(Model, true);
}

TEST(ModelParameters, RegisterReadersLogWhatIsNoRegister) {
  std::string LogName = velkor::testing::MakeTempDir() + "/model.log";
  Logger()->SetFileName(LogName);
  // The logger is shared by the whole process, so it is switched off again before the file is read
  // and before other tests run.
  Logger()->SetEnabled(true);

  TPrinterModel Model;
  struct TCase {
    std::string (TPrinterModel::*Reader)(int);
    int Number;
    const char* Line;
  };
  // The logged parameter number is the base plus the argument: 4095 + 3000 = 7095, and -2999 +
  // 3000 = 1. Parameter 1 exists, yet the reader refuses it, so the register number is checked and
  // not just the sum.
  const TCase Cases[] = {
      {&TPrinterModel::GetCashRegNameEx, 4095,
       "GetCashRegNameEx: 4095: Invalid parameter ID, 7095"},
      {&TPrinterModel::GetCashRegNameEx, 4491,
       "GetCashRegNameEx: 4491: Invalid parameter ID, 7491"},
      // Numbers that would reach parameters of another kind.
      {&TPrinterModel::GetCashRegNameEx, -2999, "GetCashRegNameEx: -2999: Invalid parameter ID, 1"},
      {&TPrinterModel::GetOperRegName, 1000, "GetOperRegName 1000: Invalid parameter ID, 2000"},
      {&TPrinterModel::GetOperRegName, 256, "GetOperRegName 256: Invalid parameter ID, 1256"},
      {&TPrinterModel::GetCashRegName, 5096, "GetCashRegName: 5096: Invalid parameter ID, 7096"},
      {&TPrinterModel::GetCashRegName, -1, "GetCashRegName: -1: Invalid parameter ID, 1999"},
  };
  // A refused number gives an empty string and a log line, whereas GetParamValue throws.
  for (const TCase& c : Cases) EXPECT_EQ((Model.*c.Reader)(c.Number), "") << c.Line;
  Logger()->SetEnabled(false);

  std::ifstream In(LogName, std::ios::binary);
  std::stringstream Log;
  Log << In.rdbuf();
  for (const TCase& c : Cases) {
    // A substring search leaves room for whatever the logger puts around the message.
    EXPECT_NE(Log.str().find(std::string("TPrinterModel ") + c.Line), std::string::npos)
        << c.Line << "\n"
        << Log.str();
  }
}

TEST(ModelParameters, AssignCopiesEveryParameter) {
  TPrinterModel Source;
  Source.Name = "Source";
  Source.ModelID = 16;
  Source.SetCapFN(false);
  Source.SetMaxLineWidth(72);
  TPrinterModel Copy;
  Copy.Assign(Source);
  // Changing the source after the copy shows that the two models do not share parameter objects.
  Source.SetMaxLineWidth(1);
  EXPECT_EQ(Copy.Name, "Source");
  EXPECT_EQ(Copy.ModelID, 16);
  ASSERT_EQ(Copy.Params().Count(), 988);
  EXPECT_EQ(Copy.GetMaxLineWidth(), 72);
  EXPECT_EQ(Copy.GetStrParamValue(71), "False");
  EXPECT_EQ(Copy.GetCashRegName(253), "Описание недоступно");
  for (int i = 0; i < 988; ++i) {
    // Copied parameters must point to the list that now holds them, not to the source's list.
    EXPECT_EQ(Copy.Params().Items(i)->Owner(), &Copy.Params());
    EXPECT_EQ(Copy.Params().Items(i)->DefValue(), Source.Params().Items(i)->DefValue());
  }
  // Assigning a model to itself must not empty the list it is copying from.
  Copy.Assign(Copy);
  EXPECT_EQ(Copy.Params().Count(), 988);
}

TEST(ModelParameters, ParameterListOwnership) {
  TModelParams A, B;
  // Without a separate default, the Boolean true is stored as "1", not as the "True" that
  // SetParamValue writes.
  TModelParam* P = A.Add(5, "X", "Текст", true);
  EXPECT_EQ(P->Value(), "1");
  // The value comes before the default: 7 is the value, 8 the default.
  A.Add(3, "Y", "Текст", 7, 8);
  EXPECT_EQ(A.ItemByID(3)->Value(), "7");
  EXPECT_EQ(A.ItemByID(3)->DefValue(), "8");
  A.Sort();
  EXPECT_EQ(A.Items(0)->ID(), 3);
  // Extract takes the parameter out of A without destroying it, and Adopt makes B its owner, so P
  // stays valid across the move.
  B.Adopt(A.Extract(P));
  EXPECT_EQ(P->Owner(), &B);
  EXPECT_EQ(A.Count(), 1);
  EXPECT_EQ(A.ItemByID(5), nullptr);
  // Assign replaces what B held, including the adopted parameter, so P must not be used from here
  // on.
  B.Assign(A);
  EXPECT_EQ(B.Count(), 1);
  EXPECT_EQ(B.Items(0)->ID(), 3);
  EXPECT_THROW(B.Items(1), std::out_of_range);
}

TEST(ModelList, ModelsOwnedByTheList) {
  TPrinterModels Models;
  // Added in the order 3, 1, 2, so that neither sort finds its work already done.
  for (auto [Name, ID] : {std::pair{"бета", 3}, {"Альфа", 1}, {"ВЕГА", 2}}) {
    TPrinterModel* Model = Models.Add();
    EXPECT_EQ(Model->Owner(), &Models);
    EXPECT_EQ(Model->Params().Count(), 988);
    Model->Name = Name;
    Model->ModelID = ID;
  }
  EXPECT_EQ(Models.GetNames(), "бета\r\nАльфа\r\nВЕГА\r\n");
  // Sorting ignores case for Cyrillic too. A plain byte comparison would put "ВЕГА" before "бета",
  // because capitals have lower codes.
  Models.SortOnNames();
  EXPECT_EQ(Models.GetNames(), "Альфа\r\nбета\r\nВЕГА\r\n");
  Models.SortOnID();
  EXPECT_EQ(Models.GetNames(), "Альфа\r\nВЕГА\r\nбета\r\n");
  EXPECT_EQ(Models.ItemByModelID(2)->Name, "ВЕГА");
  EXPECT_EQ(Models.ItemByModelID(4), nullptr);
  EXPECT_TRUE(Models.ValidIndex(2));
  EXPECT_FALSE(Models.ValidIndex(3));
  EXPECT_FALSE(Models.ValidIndex(-1));
  // Delete takes the model itself, not its index; pointers to it are invalid afterwards.
  Models.Delete(Models.Items(0));
  EXPECT_EQ(Models.Count(), 2);
  // The default model belongs to no list, is not counted, and is the same object on each call.
  EXPECT_EQ(Models.DefaultModel().Owner(), nullptr);
  EXPECT_EQ(Models.DefaultModel().Params().Count(), 988);
  EXPECT_EQ(&Models.DefaultModel(), &Models.DefaultModel());
  Models.Clear();
  EXPECT_EQ(Models.Count(), 0);
}

}  // namespace
