// The 1C add-in face of a COM object, on a small class of its own: the lists
// read from the type information, name lookup, property reads and writes with
// 1C's conversions, method calls with a parameter array, and the answers to
// indexes outside the lists.

#include "automation/ActiveXControl1C.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/tests/LogCapture.h"
#include "platform/com/ComObj.h"
#include "platform/com/TypeInfo.h"

namespace {

using namespace velkor::com;

// A dual interface with one member for each shape that the add-in layer must tell apart:
// read-write, read-only and write-only properties, a getter and a method that fail, and methods
// with and without out parameters. Calls by 1C index reach these virtuals through the dispatch
// entries in kMembers.
struct ITestAddin : IDispatch {
  static constexpr IID iid = MakeGUID("{5D0F5E3A-9B8E-4C61-8E4B-0B6F3E1A7C21}");
  using Base = IDispatch;
  static TTypeInfo& TypeInfo();
  virtual HRESULT Get_Flag(VARIANT_BOOL* Value) = 0;
  virtual HRESULT Set_Flag(VARIANT_BOOL Value) = 0;
  virtual HRESULT Get_Amount(Currency* Value) = 0;
  virtual HRESULT Set_Amount(Currency Value) = 0;
  virtual HRESULT Get_Title(std::string* Value) = 0;
  virtual HRESULT Set_Title(const std::string& Value) = 0;
  virtual HRESULT Get_Count(int32_t* Value) = 0;
  virtual HRESULT Set_WriteOnly(int32_t Value) = 0;
  virtual HRESULT Get_Broken(VARIANT_BOOL* Value) = 0;
  virtual HRESULT Get_Mode(int32_t* Value) = 0;
  virtual HRESULT Sale(int32_t* Res) = 0;
  virtual HRESULT GetNames(std::string* First, std::string* Second) = 0;
  // Rem is a declared out parameter, while Res carries the return value and stays out of
  // kDivideParams. 1C therefore sees three parameters and a result, though the C++ signature has
  // four arguments.
  virtual HRESULT Divide(int32_t A, int32_t B, int32_t* Rem, int32_t* Res) = 0;
  virtual HRESULT IsReady(VARIANT_BOOL* Res) = 0;
  virtual HRESULT Fail(VARIANT_BOOL* Res) = 0;
  virtual HRESULT SetMode(int32_t* Res) = 0;
  virtual HRESULT Account(int32_t* Res) = 0;

 protected:
  // Protected and non-virtual, so nobody can delete the object through an interface pointer; its
  // lifetime goes through Release.
  ~ITestAddin() = default;
};

// Both slots are out parameters and the member is VT_VOID, so the method offers two parameters and
// no return value.
constexpr TParamInfo kNamesParams[] = {{"First", VT_BSTR, PARAMFLAG_FOUT},
                                       {"Second", VT_BSTR, PARAMFLAG_FOUT}};
// The type stays plain VT_I4 for Rem; the out flag alone makes it a pointer in the 1C list, which
// the first test checks through isPtr.
constexpr TParamInfo kDivideParams[] = {{"A", VT_I4}, {"B", VT_I4}, {"Rem", VT_I4, PARAMFLAG_FOUT}};

// The order of this table is the order of the 1C lists, and the tests compare the method names in
// sequence. A getter and a setter of one property share name and dispatch id, so they merge into
// one entry. Adding a member changes the counts 6 and 7 expected below. Mode and SetMode share a
// Russian name on purpose, to show that properties and methods are searched apart.
constexpr TMemberInfo kMembers[] = {
    PropGet<&ITestAddin::Get_Flag>("Flag", 1, VT_BOOL, "Флаг"),
    PropPut<&ITestAddin::Set_Flag>("Flag", 1, VT_BOOL, "Флаг"),
    PropGet<&ITestAddin::Get_Amount>("Amount", 2, VT_CY, "Сумма"),
    PropPut<&ITestAddin::Set_Amount>("Amount", 2, VT_CY, "Сумма"),
    PropGet<&ITestAddin::Get_Title>("Title", 3, VT_BSTR, "Заголовок"),
    PropPut<&ITestAddin::Set_Title>("Title", 3, VT_BSTR, "Заголовок"),
    PropGet<&ITestAddin::Get_Count>("Count", 4, VT_I4, "Количество"),
    PropPut<&ITestAddin::Set_WriteOnly>("WriteOnly", 5, VT_I4, "ТолькоЗапись"),
    PropGet<&ITestAddin::Get_Broken>("Broken", 6, VT_BOOL, "Сломано"),
    PropGet<&ITestAddin::Get_Mode>("Mode", 7, VT_I4, "Режим"),
    Method<&ITestAddin::Sale>("Sale", 20, VT_I4, "Продажа"),
    Method<&ITestAddin::GetNames>("GetNames", 21, VT_VOID, kNamesParams, "ПолучитьИмена"),
    Method<&ITestAddin::Divide>("Divide", 22, VT_I4, kDivideParams, "Разделить"),
    Method<&ITestAddin::IsReady>("IsReady", 23, VT_BOOL, "Готов"),
    Method<&ITestAddin::Fail>("Fail", 24, VT_BOOL, "Сбой"),
    Method<&ITestAddin::SetMode>("SetMode", 25, VT_I4, "Режим"),
    Method<&ITestAddin::Account>("Account", 26, VT_I4, "Счёт"),
};

// The function-local static is built from kMembers on the first call, and later calls return the
// same object.
TTypeInfo& ITestAddin::TypeInfo() {
  static TTypeInfo info(ITestAddin::iid, "ITestAddin", kMembers);
  return info;
}

// Implements the interface with fixed answers and a few public fields. Tests set and read the
// fields directly, so they can check one side of a call without going through the add-in layer on
// the other.
class TTestAddin final : public TActiveXControl1C<TTestAddin, ITestAddin> {
 public:
  // The string is the prefix of this object's log lines, which the log checks match literally.
  TTestAddin() : TActiveXControl1C("TTestAddin") {}

  // The comma expression stores the value first and then yields S_OK as the HRESULT; the other
  // one-line members work the same way.
  HRESULT Get_Flag(VARIANT_BOOL* Value) override { return *Value = Flag, S_OK; }
  // Stores any nonzero input as VARIANT_TRUE (-1), so a test can compare the field with that
  // constant exactly.
  HRESULT Set_Flag(VARIANT_BOOL Value) override {
    Flag = Value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Get_Amount(Currency* Value) override { return *Value = Amount, S_OK; }
  HRESULT Set_Amount(Currency Value) override { return Amount = Value, S_OK; }
  HRESULT Get_Title(std::string* Value) override { return *Value = Title, S_OK; }
  HRESULT Set_Title(const std::string& Value) override { return Title = Value, S_OK; }
  HRESULT Get_Count(int32_t* Value) override { return *Value = 7, S_OK; }
  HRESULT Set_WriteOnly(int32_t) override { return S_OK; }
  // Leaves the out value untouched and returns a failure with a description. Called through the
  // dispatch, it surfaces as DISP_E_EXCEPTION and not as E_FAIL.
  HRESULT Get_Broken(VARIANT_BOOL*) override { return Error(E_FAIL, "Addin.Test", "Нет значения"); }
  HRESULT Get_Mode(int32_t* Value) override { return *Value = 3, S_OK; }
  // Sale alone advances Calls, so the counter proves that this method ran or did not run.
  HRESULT Sale(int32_t* Res) override {
    ++Calls;
    return *Res = 0, S_OK;
  }
  HRESULT GetNames(std::string* First, std::string* Second) override {
    *First = "Первый";
    *Second = "Второй";
    return S_OK;
  }
  // On a zero divisor it returns before writing Rem or Res, so the caller's variables keep what
  // they held. With 17 and 5 it gives Res 3 and Rem 2.
  HRESULT Divide(int32_t A, int32_t B, int32_t* Rem, int32_t* Res) override {
    if (B == 0) return Error(DISP_E_DIVBYZERO, "Addin.Test", "Деление на ноль");
    *Res = A / B;
    *Rem = A % B;
    return S_OK;
  }
  HRESULT IsReady(VARIANT_BOOL* Res) override { return *Res = VARIANT_TRUE, S_OK; }
  // Throws and catches in place so that current_exception has a live exception to hand over. The
  // conversion to an HRESULT happens here because a C++ exception must not cross a COM call. Res
  // is never written.
  HRESULT Fail(VARIANT_BOOL*) override {
    try {
      throw std::runtime_error("Сбой операции");
    } catch (...) {
      return SafeCallException(std::current_exception(), "Addin.Test");
    }
  }
  HRESULT SetMode(int32_t* Res) override { return *Res = 1, S_OK; }
  HRESULT Account(int32_t* Res) override { return *Res = 2, S_OK; }

  VARIANT_BOOL Flag = VARIANT_FALSE;
  Currency Amount = 0;
  std::string Title;
  int Calls = 0;
};

class AddinBase : public ::testing::Test {
 protected:
  // The object is made with new and not by the class factory, so Initialize has to be called by
  // hand; the name and index lists depend on it. Only then is the 1C interface queried.
  AddinBase() : Object(new TTestAddin) {
    Object->Initialize();
    Ext = Object.As<ILanguageExtender>();
  }
  // Turns a name into the index the other calls need. It uses EXPECT because ASSERT cannot be used
  // in a function that returns a value; on a miss the test is marked failed and -1 is returned.
  int32_t Prop(const char* Name) {
    int32_t i = -1;
    EXPECT_EQ(Ext->FindProp(Name, &i), S_OK) << Name;
    return i;
  }
  // The same lookup in the method list, by English or Russian name. Inside the fixture this name
  // hides the Method template that fills kMembers.
  int32_t Method(const char* Name) {
    int32_t i = -1;
    EXPECT_EQ(Ext->FindMethod(Name, &i), S_OK) << Name;
    return i;
  }
  // Builds a one-dimensional array of variants indexed from LBound: three items with LBound 1
  // occupy indexes 1 to 3. The unique_ptr keeps ownership, so tests pass the address of a separate
  // raw pointer and the array must outlive the call.
  static std::unique_ptr<SafeArray> Array(std::vector<OleVariant> Items, int32_t LBound = 0) {
    auto a = std::make_unique<SafeArray>(VT_VARIANT, static_cast<uint32_t>(Items.size()), LBound);
    for (size_t i = 0; i < Items.size(); ++i)
      a->PutElement(LBound + static_cast<int32_t>(i), Items[i]);
    return a;
  }
  // Index is the array's own index and counts from its lower bound, not from zero.
  static OleVariant Element(SafeArray& A, int32_t Index) {
    OleVariant v;
    A.GetElement(Index, v);
    return v;
  }

  // Declared first, so the capture is in place before the object is made and is destroyed after
  // the object has gone.
  automationtest::TLogCapture Log;
  ComPtr<TTestAddin> Object;
  ComPtr<ILanguageExtender> Ext;
};

// Checks the lists three ways: by count and order, by names that must be absent, and by the
// attributes reported for chosen members.
TEST_F(AddinBase, ListsFollowTheTypeInformationWithoutTheDispatchEntries) {
  int32_t props = 0, methods = 0;
  ASSERT_EQ(Ext->GetNProps(&props), S_OK);
  ASSERT_EQ(Ext->GetNMethods(&methods), S_OK);
  // The put-only property is not offered; IUnknown's and IDispatch's own
  // entries are not members.
  EXPECT_EQ(props, 6);
  // The seven Method entries of kMembers; the loop below reads their names by index to fix the
  // order as well.
  EXPECT_EQ(methods, 7);
  std::vector<std::string> names;
  for (int32_t i = 0; i < methods; ++i) {
    std::string n;
    ASSERT_EQ(Ext->GetMethodName(i, 0, &n), S_OK);
    names.push_back(n);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Sale", "GetNames", "Divide", "IsReady", "Fail",
                                             "SetMode", "Account"}));
  // WriteOnly is here too, since a property without a getter has no entry in either list.
  for (const char* dispatchEntry : {"QueryInterface", "AddRef", "Release", "GetTypeInfoCount",
                                    "GetTypeInfo", "GetIDsOfNames", "Invoke", "WriteOnly"}) {
    // Starts at 0, a valid index, so the -1 checked below must have been written by the failed
    // lookups.
    int32_t i = 0;
    EXPECT_EQ(Ext->FindMethod(dispatchEntry, &i), S_FALSE) << dispatchEntry;
    EXPECT_EQ(Ext->FindProp(dispatchEntry, &i), S_FALSE) << dispatchEntry;
    EXPECT_EQ(i, -1);
  }

  struct {
    const char* Name;
    int32_t Readable, Writable;
    const char* Rus;
  } const kProps[] = {{"Flag", 1, 1, "Флаг"},
                      {"Amount", 1, 1, "Сумма"},
                      {"Count", 1, 0, "Количество"},
                      {"Mode", 1, 0, "Режим"}};
  for (const auto& c : kProps) {
    SCOPED_TRACE(c.Name);
    int32_t i = Prop(c.Name), r = -1, w = -1;
    ASSERT_EQ(Ext->IsPropReadable(i, &r), S_OK);
    ASSERT_EQ(Ext->IsPropWritable(i, &w), S_OK);
    EXPECT_EQ(r, c.Readable);
    EXPECT_EQ(w, c.Writable);
    std::string eng, rus;
    // The second argument picks the language: 0 gives the English name and 1 the Russian one.
    ASSERT_EQ(Ext->GetPropName(i, 0, &eng), S_OK);
    ASSERT_EQ(Ext->GetPropName(i, 1, &rus), S_OK);
    EXPECT_EQ(eng, c.Name);
    EXPECT_EQ(rus, c.Rus);
  }

  struct {
    const char* Name;
    // Params counts out parameters but not the return value: Divide has A, B and Rem, hence 3.
    // HasValue is 0 for GetNames because it is declared VT_VOID.
    int32_t Params, HasValue;
  } const kMethods[] = {{"Sale", 0, 1}, {"GetNames", 2, 0}, {"Divide", 3, 1}, {"IsReady", 0, 1}};
  for (const auto& c : kMethods) {
    SCOPED_TRACE(c.Name);
    int32_t i = Method(c.Name), n = -1, r = -1;
    ASSERT_EQ(Ext->GetNParams(i, &n), S_OK);
    ASSERT_EQ(Ext->HasRetVal(i, &r), S_OK);
    EXPECT_EQ(n, c.Params);
    EXPECT_EQ(r, c.HasValue);
  }
  const TAddinFunc& divide = Object->Methods().GetItem(Method("Divide"));
  EXPECT_EQ(divide.Params().GetItem(2).vt, uint32_t{VT_I4});
  EXPECT_TRUE(divide.Params().GetItem(2).isPtr);
  EXPECT_EQ(divide.Params().GetItem(2).wParamFlags, PARAMFLAG_FOUT);
  EXPECT_FALSE(divide.Params().GetItem(0).isPtr);
}

// Each found index is turned back into its English name, so a case fails if the lookup succeeds on
// the wrong member. The Cyrillic cases, Ё included, need case folding beyond ASCII.
TEST_F(AddinBase, NamesAreFoundInAnyLetterCaseInTheirOwnList) {
  struct {
    const char* Name;
    bool IsMethod;
    const char* Found;  // English name of the member found
  } const kCases[] = {
      {"sale", true, "Sale"},
      {"SALE", true, "Sale"},
      {"ПРОДАЖА", true, "Sale"},
      {"продажа", true, "Sale"},
      {"сЧЁт", true, "Account"},
      {"СЧЁТ", true, "Account"},
      {"флаг", false, "Flag"},
      {"AMOUNT", false, "Amount"},
      {"сУмМа", false, "Amount"},
      // A property and a method may share a Russian name: each list has its own.
      {"РЕЖИМ", true, "SetMode"},
      {"режим", false, "Mode"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    int32_t i = -1;
    std::string name;
    if (c.IsMethod) {
      ASSERT_EQ(Ext->FindMethod(c.Name, &i), S_OK);
      ASSERT_EQ(Ext->GetMethodName(i, 0, &name), S_OK);
    } else {
      ASSERT_EQ(Ext->FindProp(c.Name, &i), S_OK);
      ASSERT_EQ(Ext->GetPropName(i, 0, &name), S_OK);
    }
    EXPECT_EQ(name, c.Found);
  }
  int32_t i = 5;
  // This is the Russian name of Sale without its last letter: a lookup must match the whole name,
  // not a prefix.
  EXPECT_EQ(Ext->FindMethod("Продаж", &i), S_FALSE);
  EXPECT_EQ(i, -1);
  // Sale exists, but as a method, so the property list must not find it.
  EXPECT_EQ(Ext->FindProp("Sale", &i), S_FALSE);
  EXPECT_EQ(Ext->FindMethod("", &i), S_FALSE);
}

// Reads go through GetPropVal, which changes the type for 1C: VARIANT_TRUE, which is -1, arrives
// as the integer 1, and a Currency arrives as a double. Writes take the opposite way and are
// checked on the object's fields.
TEST_F(AddinBase, PropertyReadsGiveOneCIntegersForBooleansAndDoublesForCurrency) {
  Object->Flag = VARIANT_TRUE;
  // Currency is an integer count of ten-thousandths, so 123456 reads back as 12.3456.
  Object->Amount = 123456;  // 12.3456
  Object->Title = "Чек";
  OleVariant v;
  ASSERT_EQ(Ext->GetPropVal(Prop("Flag"), &v), S_OK);
  EXPECT_EQ(v.vt(), VT_I4);
  EXPECT_EQ(v.lVal(), 1);
  Object->Flag = VARIANT_FALSE;
  ASSERT_EQ(Ext->GetPropVal(Prop("Flag"), &v), S_OK);
  EXPECT_EQ(v.vt(), VT_I4);
  EXPECT_EQ(v.lVal(), 0);
  ASSERT_EQ(Ext->GetPropVal(Prop("Amount"), &v), S_OK);
  EXPECT_EQ(v.vt(), VT_R8);
  EXPECT_DOUBLE_EQ(v.dblVal(), 12.3456);
  ASSERT_EQ(Ext->GetPropVal(Prop("Title"), &v), S_OK);
  EXPECT_EQ(v.vt(), VT_BSTR);
  EXPECT_EQ(v.bstrVal(), "Чек");
  // A failed read of a Boolean gives the integer 0 and the member's error.
  ASSERT_EQ(Ext->GetPropVal(Prop("Broken"), &v), DISP_E_EXCEPTION);
  // The variant still held the title from the read before, so integer 0 shows that the failed read
  // replaced it.
  EXPECT_EQ(v.vt(), VT_I4);
  EXPECT_EQ(v.lVal(), 0);

  // Writes go through the object's own dispatch and its conversions.
  OleVariant w(int32_t{5});
  // Any nonzero number counts as true: 5 ends up as VARIANT_TRUE in the field.
  ASSERT_EQ(Ext->SetPropVal(Prop("Flag"), &w), S_OK);
  EXPECT_EQ(Object->Flag, VARIANT_TRUE);
  w = OleVariant(2.5);
  ASSERT_EQ(Ext->SetPropVal(Prop("Amount"), &w), S_OK);
  // 2.5 is stored as 25000 ten-thousandths.
  EXPECT_EQ(Object->Amount, 25000);
  w = OleVariant("Ёлка");
  ASSERT_EQ(Ext->SetPropVal(Prop("Title"), &w), S_OK);
  EXPECT_EQ(Object->Title, "Ёлка");
  // A read-only property refuses the write.
  EXPECT_EQ(Ext->SetPropVal(Prop("Count"), &w), DISP_E_MEMBERNOTFOUND);
}

TEST_F(AddinBase, CallsFillOutParametersAndLogTheirArguments) {
  // Marks the current end of the log, so that lines written while the fixture was set up are not
  // matched below.
  size_t before = Log.Count();
  // Two empty out strings each get their own value.
  auto a = Array({OleVariant(), OleVariant()});
  // The call takes the address of a pointer to the array; p lends it while the unique_ptr still
  // owns the array.
  SafeArray* p = a.get();
  OleVariant r;
  // Looks the method up by its Russian name, which yields the same index as GetNames.
  ASSERT_EQ(Ext->CallAsFunc(Method("ПолучитьИмена"), &r, &p), S_OK);
  EXPECT_EQ(Element(*a, 0).vt(), VT_BSTR);
  EXPECT_EQ(Element(*a, 0).bstrVal(), "Первый");
  EXPECT_EQ(Element(*a, 1).bstrVal(), "Второй");
  // GetNames has no return value, so the result variant is left empty.
  EXPECT_TRUE(r.IsEmpty());

  // A string passed in an out slot is written directly; in arguments are read.
  auto d = Array({OleVariant(int32_t{17}), OleVariant(int32_t{5}), OleVariant()});
  p = d.get();
  // 17 / 5 gives the result 3, and the remainder 2 goes to the third slot.
  ASSERT_EQ(Ext->CallAsFunc(Method("Divide"), &r, &p), S_OK);
  EXPECT_EQ(r.lVal(), 3);
  // The slot was empty when passed, so its type comes from the declared parameter, VT_I4.
  EXPECT_EQ(Element(*d, 2).vt(), VT_I4);
  EXPECT_EQ(Element(*d, 2).lVal(), 2);
  auto s = Array({OleVariant("abc"), OleVariant("старое")});
  p = s.get();
  ASSERT_EQ(Ext->CallAsFunc(Method("GetNames"), &r, &p), S_OK);
  EXPECT_EQ(Element(*s, 0).bstrVal(), "Первый");
  EXPECT_EQ(Element(*s, 1).bstrVal(), "Второй");

  // A Boolean result comes back as a Boolean.
  ASSERT_EQ(Ext->CallAsFunc(Method("IsReady"), &r, nullptr), S_OK);
  EXPECT_EQ(r.vt(), VT_BOOL);
  EXPECT_EQ(r.boolVal(), VARIANT_TRUE);

  auto lines = Log.LinesFrom(before);
  // Compares whole lines, so the level, the object name and the spacing must all match exactly.
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("[DEBUG] TTestAddin CallAsFunc params (2): VT_EMPTY:, VT_EMPTY:"));
  EXPECT_TRUE(has("[DEBUG] TTestAddin CallAsFunc params (3): VT_I4:17, VT_I4:5, VT_EMPTY:"));
  EXPECT_TRUE(has("[DEBUG] TTestAddin CallAsFunc params (2): VT_BSTR:abc, VT_BSTR:старое"));
  EXPECT_TRUE(has("[DEBUG] TTestAddin Invoke  Divide Разделить"));
  EXPECT_TRUE(has("[DEBUG] TTestAddin RetValue:3"));
  EXPECT_TRUE(has("[DEBUG] TTestAddin RetValue:True"));
  // This line logs the numeric index and not the name, so the expected text is built from a
  // lookup.
  EXPECT_TRUE(has("[DEBUG] TTestAddin TActiveXControl1C.CallAsFunc(" +
                  std::to_string(Method("Divide")) + ")"));
  // No array: an empty parameter line.
  EXPECT_TRUE(has("[DEBUG] TTestAddin "));
  // Four calls succeeded since the mark: GetNames, Divide, GetNames again and IsReady. Each must
  // log one closing line with a zero HRESULT.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            // Searching backwards from position 0 is a starts-with test. The text
                            // after the bracket is a system message that can differ between
                            // machines, so it is not compared.
                            return l.rfind("[DEBUG] TTestAddin Invoke: 0x00000000 (", 0) == 0;
                          }),
            4);
}

TEST_F(AddinBase, FailedCallsAnswerTheDispatchErrorAndLogIt) {
  size_t before = Log.Count();
  // Preset to an integer, so the VT_BOOL false expected below can only come from the failed call.
  OleVariant r(int32_t{9});
  ASSERT_EQ(Ext->CallAsFunc(Method("Fail"), &r, nullptr), DISP_E_EXCEPTION);
  // A Boolean method gives false after a failure.
  EXPECT_EQ(r.vt(), VT_BOOL);
  EXPECT_EQ(r.boolVal(), VARIANT_FALSE);
  auto a = Array({OleVariant(int32_t{1}), OleVariant(int32_t{0}), OleVariant()});
  SafeArray* p = a.get();
  // Divides 1 by 0. The member's own DISP_E_DIVBYZERO is not what the caller gets: the dispatch
  // answers DISP_E_EXCEPTION.
  ASSERT_EQ(Ext->CallAsFunc(Method("Divide"), &r, &p), DISP_E_EXCEPTION);
  // The temporary of the empty out slot is written back all the same.
  EXPECT_EQ(Element(*a, 2).vt(), VT_I4);
  // Divide returned before setting Rem, so the value written back is the zero the temporary
  // started with.
  EXPECT_EQ(Element(*a, 2).lVal(), 0);
  auto lines = Log.LinesFrom(before);
  // The log shows the dispatch's code followed by the system text for it; the text is fetched at
  // run time so that the check holds in any system language.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[ERROR] TTestAddin Invoke: 0x80020009 (" +
                          SysErrorMessage(DISP_E_EXCEPTION) + ")"),
            lines.end());
  // CallAsProc runs the method and answers its HRESULT.
  int calls = Object->Calls;
  // A method without parameters may be called with no array at all.
  EXPECT_EQ(Ext->CallAsProc(Method("Sale"), nullptr), S_OK);
  EXPECT_EQ(Object->Calls, calls + 1);
  EXPECT_EQ(Ext->CallAsProc(Method("Fail"), nullptr), DISP_E_EXCEPTION);
}

// Divide, with its three declared parameters, is called with arrays that have too many elements, a
// shifted lower bound, too few elements and the wrong element type.
TEST_F(AddinBase, ArraysOfOtherShapesAreHandledSafely) {
  OleVariant r;
  // More elements than the method declares: the dispatch refuses the count.
  auto big = Array({OleVariant(int32_t{1}), OleVariant(int32_t{2}), OleVariant(), OleVariant(3)});
  SafeArray* p = big.get();
  EXPECT_EQ(Ext->CallAsFunc(Method("Divide"), &r, &p), DISP_E_BADPARAMCOUNT);
  // A lower bound other than 0 is read from the bound.
  auto one = Array({OleVariant(int32_t{9}), OleVariant(int32_t{4}), OleVariant()}, 1);
  p = one.get();
  ASSERT_EQ(Ext->CallAsFunc(Method("Divide"), &r, &p), S_OK);
  // 9 / 4 gives 2 with remainder 1. The array runs from 1 to 3, so the remainder is at index 3.
  EXPECT_EQ(r.lVal(), 2);
  EXPECT_EQ(Element(*one, 3).lVal(), 1);
  // Too few elements: the member is not called.
  auto few = Array({OleVariant(int32_t{9})});
  p = few.get();
  EXPECT_EQ(Ext->CallAsFunc(Method("Divide"), &r, &p), DISP_E_BADPARAMCOUNT);
  // An array that is not one of variants.
  auto bytes = SafeArray::FromBytes("ab");
  p = bytes.get();
  // A wrong element type has its own code, distinct from the wrong count above.
  EXPECT_EQ(Ext->CallAsFunc(Method("Divide"), &r, &p), E_INVALIDARG);
}

// Presets each output before the call, so the checks can tell values that are cleared from values
// that are left alone.
TEST_F(AddinBase, IndexesOutsideTheListsNeverReadOutsideThem) {
  int32_t props = 0, methods = 0;
  Ext->GetNProps(&props);
  Ext->GetNMethods(&methods);
  for (int32_t bad : {-1, INT_MIN, INT_MAX}) {
    // The pass for -1 also tries the count itself, the first index past the end: 6 for properties
    // here and 7 for methods below. In the other passes both entries are the same extreme value.
    for (int32_t index : {bad, bad == -1 ? props : bad}) {
      SCOPED_TRACE(index);
      std::string name = "x";
      EXPECT_EQ(Ext->GetPropName(index, 0, &name), S_FALSE);
      EXPECT_EQ(name, "");
      int32_t v = 42;
      EXPECT_EQ(Ext->IsPropReadable(index, &v), S_FALSE);
      EXPECT_EQ(Ext->IsPropWritable(index, &v), S_FALSE);
      // The two flag queries leave their output as it was, whereas GetPropName and GetPropVal
      // clear theirs.
      EXPECT_EQ(v, 42);
      OleVariant value(int32_t{1});
      EXPECT_EQ(Ext->GetPropVal(index, &value), S_FALSE);
      EXPECT_TRUE(value.IsEmpty());
      // Refilled because the read above emptied it; the write should be refused for its index, not
      // for an empty value.
      value = OleVariant(int32_t{1});
      EXPECT_EQ(Ext->SetPropVal(index, &value), S_FALSE);
    }
    for (int32_t index : {bad, bad == -1 ? methods : bad}) {
      SCOPED_TRACE(index);
      std::string name = "x";
      EXPECT_EQ(Ext->GetMethodName(index, 1, &name), S_FALSE);
      EXPECT_EQ(name, "");
      int32_t v = 42;
      EXPECT_EQ(Ext->GetNParams(index, &v), S_FALSE);
      // Unlike GetNParams, this answers S_OK for a bad index and leaves the output unchanged, so
      // the HRESULT alone does not reveal the bad index.
      EXPECT_EQ(Ext->HasRetVal(index, &v), S_OK);
      EXPECT_EQ(v, 42);
      OleVariant def(int32_t{7});
      // Also S_OK with the variant untouched; a caller must preset it to notice that no default
      // was given.
      EXPECT_EQ(Ext->GetParamDefValue(index, 0, &def), S_OK);
      EXPECT_EQ(def.lVal(), 7);
      OleVariant r(int32_t{7});
      auto a = Array({OleVariant()});
      SafeArray* p = a.get();
      EXPECT_EQ(Ext->CallAsFunc(index, &r, &p), S_FALSE);
      EXPECT_EQ(Ext->CallAsProc(index, &p), S_FALSE);
      // The out slot is still empty, so no write-back took place for the refused calls.
      EXPECT_TRUE(Element(*a, 0).IsEmpty());
    }
  }
  // Neither CallAsFunc nor CallAsProc fell through to Sale, the method at index 0.
  EXPECT_EQ(Object->Calls, 0);
  // A parameter index outside a method's list is left alone too.
  OleVariant def(int32_t{7});
  // Divide's parameters have indexes 0 to 2, so 3 is the first one outside.
  EXPECT_EQ(Ext->GetParamDefValue(Method("Divide"), 3, &def), S_OK);
  EXPECT_EQ(def.lVal(), 7);
}

// The cases fix how a type code is split. The low byte gives the base name, so 0x0103 is still
// VT_I4. A prefix appears for a single high flag; 0x6003 combines by-reference and array and gets
// none. An unknown base prints the full code in four hex digits, flags included, as 0x40ff shows.
TEST(AddinTypeNames, VariantTypesAreNamedForTheLog) {
  struct {
    uint16_t vt;
    const char* Name;
  } const kCases[] = {
      {0, "VT_EMPTY"},
      {14, "VT_DECIMAL"},
      {16, "VT_I1"},
      {31, "VT_LPWSTR"},
      {64, "VT_FILETIME"},
      {72, "VT_CLSID"},
      {0x4003, "VT_BYREF+VT_I4"},
      {0x2008, "VT_ARRAY+VT_BSTR"},
      {0x100C, "VT_VECTOR+VT_VARIANT"},
      {0x8002, "VT_RESERVED+VT_I2"},
      {15, "Unknown type: 0x000f"},
      {0x6003, "VT_I4"},
      {0x40FF, "VT_BYREF+Unknown type: 0x40ff"},
      {0x0103, "VT_I4"},
  };
  for (const auto& c : kCases) EXPECT_EQ(velkor::automation::TAddin1CCore::vtToStr(c.vt), c.Name);
}

// Follows one object from registration and creation by the COM runtime to its last release, then
// checks the first and last log lines.
TEST(AddinLife, HostInterfacesAndTheFactoryName) {
  automationtest::TLogCapture log;
  static const CLSID kClsid = MakeGUID("{0C9F7E55-2E7A-45B5-8D44-5D8A2F6C1B90}");
  // The static runs the registration once per process, even if the test is repeated. It has to
  // come before CoCreateInstance, which finds the class by this CLSID.
  static const bool registered = RegisterComClass<TTestAddin>(
      {.Clsid = kClsid, .ClassName = "TestAddin", .ProgID = "Addin.TestAddin"});
  ASSERT_TRUE(registered);
  ComPtr<IInitDone> init;
  ASSERT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IInitDone, init.PutVoid()),
            S_OK);
  EXPECT_EQ(init->Init(nullptr), S_OK);
  // GetInfo fills element 0 of an array that the caller supplies; the version is expected as the
  // string 1000, not as a number.
  auto info = std::make_unique<SafeArray>(VT_VARIANT, 1);
  SafeArray* p = info.get();
  EXPECT_EQ(init->GetInfo(&p), S_OK);
  OleVariant v;
  info->GetElement(0, v);
  EXPECT_EQ(v.vt(), VT_BSTR);
  EXPECT_EQ(v.bstrVal(), "1000");
  // A missing array is accepted and still answers S_OK.
  EXPECT_EQ(init->GetInfo(nullptr), S_OK);
  EXPECT_EQ(init->Done(), S_OK);
  auto ext = init.As<ILanguageExtender>();
  ASSERT_TRUE(ext);
  std::string name;
  EXPECT_EQ(ext->RegisterExtensionAs(&name), S_OK);
  // The extension name is the ClassName given at registration, neither the ProgID nor the logger's
  // name TTestAddin.
  EXPECT_EQ(name, "TestAddin");
  EXPECT_EQ(ext->SetLocale("ru_RU"), S_OK);
  // The factory ran Initialize: the lists are there.
  int32_t n = 0;
  ext->GetNMethods(&n);
  // Nothing in this test calls Initialize, so a full list proves that the factory did.
  EXPECT_EQ(n, 7);
  // Both references must go before the log is read: the Destroy line is written when the last one
  // is released.
  ext = nullptr;
  init = nullptr;
  auto lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[DEBUG] TTestAddin Initialize");
  EXPECT_EQ(lines.back(), "[DEBUG] TTestAddin Destroy");
}

}  // namespace
