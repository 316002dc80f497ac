/*
 * Checks late-bound calls, error passing, type information and object lifetime of the COM layer,
 * from the caller's side. Most calls go through Caller, which turns a name into an id, reverses
 * the arguments and keeps the failure details of the last Invoke for the test to compare. The test
 * library's object serves the first group of tests. Small interfaces defined here serve the rest:
 * a constexpr member table describes each, a TTypeInfo is built from that table, and calls are
 * dispatched through it. Rows of a table that share one object run in order and build on the state
 * left by earlier rows.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/tests/ComTestSupport.h"

namespace {

using velkor::com::testing::CreateTestObject;
using velkor::com::testing::TestServerPath;

// Calls by name: arguments in natural order; a put passes the one named DISPID_PROPERTYPUT.
struct Caller {
  explicit Caller(IDispatch* o) : obj(o) {}
  // Borrowed: no reference is added here, so the pointer or variant it came from must keep the
  // object alive while the Caller is in use.
  IDispatch* obj;
  // UINT32_MAX stands for "no argument blamed". Invoke sets it again before the call, so an index
  // left by an earlier failure cannot pass for a new one.
  uint32_t argErr = UINT32_MAX;
  EXCEPINFO excep;

  // A failed lookup is recorded but does not stop the test; the caller then goes on with whatever
  // id the lookup left.
  DISPID Id(const std::string& name) {
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK) << name;
    return id;
  }
  HRESULT Invoke(DISPID id, uint16_t flags, std::vector<OleVariant> args, OleVariant* result) {
    // DISPPARAMS holds arguments last first. Add("x", 1) is sent as {1, "x"}, so a bad first
    // argument is reported as index 1, not 0.
    std::vector<OleVariant> reversed(args.rbegin(), args.rend());
    DISPPARAMS p;
    DISPID named = DISPID_PROPERTYPUT;
    p.rgvarg = reversed.data();
    p.cArgs = static_cast<uint32_t>(reversed.size());
    // A put has to name its new value DISPID_PROPERTYPUT. The last argument is at index 0 after
    // the reversal, which is where the single named id applies.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      p.rgdispidNamedArgs = &named;
      p.cNamedArgs = 1;
    }
    argErr = UINT32_MAX;
    excep = EXCEPINFO();
    return obj->Invoke(id, IID_NULL, 0, flags, &p, result, &excep, &argErr);
  }
  HRESULT Call(const std::string& name, uint16_t flags, std::vector<OleVariant> args,
               OleVariant* result = nullptr) {
    return Invoke(Id(name), flags, std::move(args), result);
  }
};

// One call and what it must answer. The type and text are compared only after S_OK, while argErr
// is compared for failures and successes alike.
struct Step {
  const char* member;
  uint16_t flags;
  std::vector<OleVariant> args;
  HRESULT hr;
  VARTYPE vt = VT_EMPTY;         // of the result, when hr is S_OK and it is not VT_EMPTY
  std::string text = "";         // the result as text
  uint32_t argErr = UINT32_MAX;  // the failing argument's index in rgvarg
};

constexpr uint16_t kGet = DISPATCH_PROPERTYGET;
constexpr uint16_t kPut = DISPATCH_PROPERTYPUT;
constexpr uint16_t kCall = DISPATCH_METHOD;

// All rows run on one object in the order written, so a get checks what the puts before it left.
// The get after "abc" and 3e9 still expects 12, which proves that a refused put changes nothing;
// moving rows breaks such pairs.
TEST(DispatchTest, InvokeConvertsArgumentsAndAnswersWithTheStandardCodes) {
  ComPtr<ITestObject2> obj = CreateTestObject();
  ASSERT_TRUE(obj);
  Caller c{obj.Get()};
  // Some values follow from the representation. True is -1 as a VARIANT_BOOL, so it becomes 255 in
  // a byte and reads "-1" as text. Currency counts ten-thousandths, so FromCurrency(5000) reads
  // 0.5. A get combined with a method flag finds a property, but the method flag alone does not.
  const Step steps[] = {
      {"IntValue", kPut, {OleVariant("42")}, S_OK},
      {"IntValue", kGet, {}, S_OK, VT_I4, "42"},
      {"IntValue", kPut, {OleVariant(12.5)}, S_OK},
      {"IntValue", kGet, {}, S_OK, VT_I4, "12"},
      {"IntValue", kPut, {OleVariant("abc")}, DISP_E_TYPEMISMATCH, VT_EMPTY, "", 0},
      {"IntValue", kPut, {OleVariant(3e9)}, DISP_E_OVERFLOW, VT_EMPTY, "", 0},
      {"IntValue", kGet, {}, S_OK, VT_I4, "12"},
      {"IntValue", DISPATCH_PROPERTYPUTREF, {OleVariant(7)}, S_OK},
      {"IntValue", kGet | kCall, {}, S_OK, VT_I4, "7"},
      {"UIntValue", kPut, {OleVariant(-1)}, DISP_E_OVERFLOW, VT_EMPTY, "", 0},
      {"UIntValue", kPut, {OleVariant("4294967295")}, S_OK},
      {"UIntValue", kGet, {}, S_OK, VT_UI4, "4294967295"},
      {"ByteValue", kPut, {OleVariant(256)}, DISP_E_OVERFLOW, VT_EMPTY, "", 0},
      {"ByteValue", kPut, {OleVariant(true)}, S_OK},
      {"ByteValue", kGet, {}, S_OK, VT_UI1, "255"},
      {"BoolValue", kPut, {OleVariant(1)}, S_OK},
      {"BoolValue", kGet, {}, S_OK, VT_BOOL, "-1"},
      {"BoolValue", kPut, {OleVariant("False")}, S_OK},
      {"BoolValue", kGet, {}, S_OK, VT_BOOL, "0"},
      {"DoubleValue", kPut, {OleVariant("3.25")}, S_OK},
      {"DoubleValue", kGet, {}, S_OK, VT_R8, "3.25"},
      {"CurrencyValue", kPut, {OleVariant("12.3456")}, S_OK},
      {"CurrencyValue", kGet, {}, S_OK, VT_CY, "12.3456"},
      {"CurrencyValue", kPut, {OleVariant(1.5)}, S_OK},
      {"CurrencyValue", kGet, {}, S_OK, VT_CY, "1.5"},
      {"DateValue", kPut, {OleVariant("15.12.2026 10:05:00")}, S_OK},
      {"DateValue", kGet, {}, S_OK, VT_DATE, "15.12.2026 10:05:00"},
      {"DateValue", kPut, {OleVariant("tomorrow")}, DISP_E_TYPEMISMATCH, VT_EMPTY, "", 0},
      {"StringValue", kPut, {OleVariant(42)}, S_OK},
      {"StringValue", kGet, {}, S_OK, VT_BSTR, "42"},
      {"StringValue", kPut, {OleVariant::Null()}, DISP_E_TYPEMISMATCH, VT_EMPTY, "", 0},
      {"VariantValue", kPut, {OleVariant::FromCurrency(5000)}, S_OK},
      {"VariantValue", kGet, {}, S_OK, VT_CY, "0.5"},
      {"Version", kGet, {}, S_OK, VT_BSTR, "1.0"},
      // kinds and counts
      {"ResultCode", kPut, {OleVariant(1)}, DISP_E_MEMBERNOTFOUND},
      {"Add", kGet, {}, DISP_E_MEMBERNOTFOUND},
      {"IntValue", kCall, {}, DISP_E_MEMBERNOTFOUND},
      {"IntValue", kGet, {OleVariant(1)}, DISP_E_BADPARAMCOUNT},
      {"Add", kCall, {OleVariant("2"), OleVariant(3)}, S_OK, VT_I4, "5"},
      {"Add", kCall, {OleVariant(2)}, DISP_E_BADPARAMCOUNT},
      {"Add", kCall, {OleVariant(1), OleVariant(2), OleVariant(3)}, DISP_E_BADPARAMCOUNT},
      {"Add", kCall, {OleVariant("x"), OleVariant(1)}, DISP_E_TYPEMISMATCH, VT_EMPTY, "", 1},
      {"Add", kCall, {OleVariant(1), OleVariant("1.5.")}, DISP_E_TYPEMISMATCH, VT_EMPTY, "", 0},
      {"Add",
       kCall,
       {OleVariant::Missing(), OleVariant(1)},
       DISP_E_PARAMNOTOPTIONAL,
       VT_EMPTY,
       "",
       1},
      {"Concat", kCall, {OleVariant("a")}, S_OK, VT_BSTR, "a"},
      {"Concat", kCall, {OleVariant("a"), OleVariant::Missing()}, S_OK, VT_BSTR, "a"},
      {"Concat", kCall, {OleVariant(1), OleVariant(2.5)}, S_OK, VT_BSTR, "12.5"},
      {"Reset", kCall, {}, S_OK},
      {"IntValue", kGet, {}, S_OK, VT_I4, "0"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message()
                 << s.member << " flags " << s.flags << " args " << s.args.size());
    // The starting text shows whether Invoke clears the result: a put that succeeds must leave
    // VT_EMPTY here, not "untouched".
    OleVariant result = OleVariant("untouched");
    HRESULT hr = c.Call(s.member, s.flags, s.args, &result);
    EXPECT_EQ(hr, s.hr) << SysErrorMessage(hr);
    EXPECT_EQ(c.argErr, s.argErr);
    if (hr != S_OK) continue;
    EXPECT_EQ(result.vt(), s.vt);
    if (s.vt != VT_EMPTY) {
      EXPECT_EQ(result.AsString(), s.text);
    }
  }
  // The put checks its named argument.
  DISPPARAMS p;
  OleVariant value(1);
  p.rgvarg = &value;
  p.cArgs = 1;
  // Here p holds a value but names no argument, unlike the puts made through Caller, and the call
  // is refused although the member exists.
  EXPECT_EQ(obj->Invoke(c.Id("IntValue"), IID_NULL, 0, kPut, &p, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);
  // An unknown id is reported even though no DISPPARAMS are passed.
  EXPECT_EQ(obj->Invoke(999, IID_NULL, 0, kGet, nullptr, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  // The interface argument is reserved and has to be IID_NULL. Id 1 is a real member, so the
  // refusal comes from the interface id alone.
  EXPECT_EQ(obj->Invoke(1, ITestObject::iid, 0, kGet, nullptr, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

TEST(DispatchTest, NamesAreFoundWithoutRegardToCase) {
  ComPtr<ITestObject2> obj = CreateTestObject();
  ASSERT_TRUE(obj);
  for (const char* name : {"IntValue", "intvalue", "INTVALUE"}) {
    std::string n = name;
    DISPID id = 0;
    EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);
  }
  // The first name is the member and the others are its parameters, in any order and any case.
  // Parameter ids are positions in the declaration: "b" gives 1 and "A" gives 0, while 0x42 is the
  // id of Divide itself.
  std::string names[] = {"divide", "b", "A", "Nope"};
  DISPID ids[4];
  EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 0x42);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 0);
  // One unknown name fails the whole call, and its own entry is set to DISPID_UNKNOWN so that the
  // caller can tell which name it was.
  EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, names, 4, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[3], DISPID_UNKNOWN);
  std::string unknown = "NoSuchMember";
  EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, &unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);

  // Case folding has to cover Cyrillic as well. Ё lies outside the run of the other letters in
  // Unicode, so it gets a check of its own, and the last line makes sure that a mere prefix is no
  // match.
  EXPECT_TRUE(velkor::com::SameName("ЦелоеЗначение", "целоезначение"));
  EXPECT_TRUE(velkor::com::SameName("ЁЛКА", "ёлка"));
  EXPECT_FALSE(velkor::com::SameName("Сумма", "Сумм"));
}

TEST(DispatchTest, NamedAndByReferenceArguments) {
  ComPtr<ITestObject2> obj = CreateTestObject();
  ASSERT_TRUE(obj);
  Caller c{obj.Get()};
  const DISPID divide = c.Id("Divide");

  // Divide(B:=2, A:=7, Rem:=&rem)
  int32_t rem = -1;
  OleVariant args[] = {OleVariant(2), OleVariant(7), OleVariant::ByRef(VT_I4, &rem)};
  // Runs parallel to args: entry i names the parameter that args[i] fills. Here 2 goes to B, 7 to
  // A and the reference to Rem, so 7 / 2 gives 3 with remainder 1.
  DISPID named[] = {1, 0, 2};
  DISPPARAMS p{args, named, 3, 3};
  OleVariant result;
  ASSERT_EQ(obj->Invoke(divide, IID_NULL, 0, kCall, &p, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.lVal(), 3);
  EXPECT_EQ(rem, 1);

  // Positional A, then named Rem into a variant; B missing.
  OleVariant remVariant("old");
  // Named arguments come first in the array and positional ones follow, so index 0 is Rem and the
  // 9 behind it is A.
  OleVariant args2[] = {OleVariant::ByRef(&remVariant), OleVariant(9)};
  DISPID named2[] = {2};
  DISPPARAMS p2{args2, named2, 2, 1};
  EXPECT_EQ(obj->Invoke(divide, IID_NULL, 0, kCall, &p2, &result, nullptr, nullptr),
            DISP_E_PARAMNOTOPTIONAL);
  // The call was refused before the member ran, so the out variable keeps its old text.
  EXPECT_EQ(remVariant.bstrVal(), "old");
  // A named parameter given twice, and one that does not exist.
  DISPID twice[] = {0, 0};
  // Both entries name parameter 0. The first is accepted and the repeat at index 1 is the one
  // reported.
  OleVariant args3[] = {OleVariant(1), OleVariant(2)};
  DISPPARAMS p3{args3, twice, 2, 2};
  uint32_t argErr = 99;
  EXPECT_EQ(obj->Invoke(divide, IID_NULL, 0, kCall, &p3, &result, nullptr, &argErr),
            DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(argErr, 1u);
  DISPID wrong[] = {7};
  // Passes just the first element of args3, under id 7; the parameters of Divide are numbered 0 to
  // 2.
  DISPPARAMS p4{args3, wrong, 1, 1};
  EXPECT_EQ(obj->Invoke(divide, IID_NULL, 0, kCall, &p4, &result, nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);

  // Positional out arguments: into a variant, or one of the declared type; others are refused.
  ASSERT_EQ(c.Call("Divide", kCall, {OleVariant(17), OleVariant(5), OleVariant::ByRef(&remVariant)},
                   &result),
            S_OK);
  EXPECT_EQ(result.lVal(), 3);
  // The variant held the text "old" before; an out argument passed as a variant takes the declared
  // type, whatever it held. 17 / 5 leaves 2.
  EXPECT_EQ(remVariant.vt(), VT_I4);
  EXPECT_EQ(remVariant.lVal(), 2);
  std::string wrongType;
  EXPECT_EQ(
      c.Call("Divide", kCall,
             {OleVariant(17), OleVariant(5), OleVariant::ByRef(VT_BSTR, &wrongType)}, &result),
      DISP_E_TYPEMISMATCH);
  // Rem is last in the declaration and therefore first in the reversed array.
  EXPECT_EQ(c.argErr, 0u);
  // A plain 0 has the right type but is no reference, so there is nowhere to write the remainder.
  EXPECT_EQ(c.Call("Divide", kCall, {OleVariant(17), OleVariant(5), OleVariant(0)}, &result),
            DISP_E_TYPEMISMATCH);
  // An out argument is not optional.
  EXPECT_EQ(c.Call("Divide", kCall, {OleVariant(17), OleVariant(5)}, &result),
            DISP_E_BADPARAMCOUNT);

  // Two string outs, one of them into a variant that held a number.
  std::string first;
  OleVariant second(5);
  EXPECT_EQ(c.Call("GetNames", kCall,
                   {OleVariant::ByRef(VT_BSTR, &first), OleVariant::ByRef(&second)}, &result),
            S_OK);
  EXPECT_EQ(first, "Первый");
  EXPECT_EQ(second.vt(), VT_BSTR);
  EXPECT_EQ(second.bstrVal(), "Second");
  // GetNames declares no value, so the result must come back empty whatever an earlier call left
  // in it.
  EXPECT_TRUE(result.IsEmpty());

  // A by-reference in argument is read through.
  int32_t a = 40;
  // The 40 is read through the pointer and "2" is converted from text, which gives 42.
  ASSERT_EQ(c.Call("Add", kCall, {OleVariant::ByRef(VT_I4, &a), OleVariant("2")}, &result), S_OK);
  EXPECT_EQ(result.lVal(), 42);
}

TEST(DispatchTest, ArraysAndObjectsPassThrough) {
  ComPtr<ITestObject2> obj = CreateTestObject();
  ASSERT_TRUE(obj);
  Caller c{obj.Get()};
  // Three elements with lower bound 1, hence the indexes 1 to 3 below. They mix types on purpose:
  // 1 + "2.5" + 3.0000 (30000 ten-thousandths) is 6.5.
  auto values = std::make_unique<SafeArray>(VT_VARIANT, 3, 1);
  values->PutElement(1, OleVariant(1));
  values->PutElement(2, OleVariant("2.5"));
  values->PutElement(3, OleVariant::FromCurrency(30000));
  OleVariant result;
  ASSERT_EQ(c.Call("Sum", kCall, {OleVariant(std::move(values))}, &result), S_OK);
  EXPECT_DOUBLE_EQ(result.dblVal(), 6.5);
  EXPECT_EQ(c.Call("Sum", kCall, {OleVariant("1,2")}, &result), DISP_E_TYPEMISMATCH);

  // The explicit length keeps the zero byte in the middle; a plain literal would end there and
  // lose the last byte.
  ASSERT_EQ(c.Call("Data", kPut, {OleVariant::FromBytes(std::string("\x01\x00\xFE", 3))}), S_OK);
  ASSERT_EQ(c.Call("Data", kGet, {}, &result), S_OK);
  EXPECT_EQ(result.vt(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(result.AsBytes(), std::string("\x01\x00\xFE", 3));

  ASSERT_EQ(c.Call("IntValue", kPut, {OleVariant(5)}), S_OK);
  ASSERT_EQ(c.Call("CreateChild", kCall, {}, &result), S_OK);
  ASSERT_EQ(result.vt(), VT_DISPATCH);
  ASSERT_TRUE(result.pdispVal());
  // The reference belongs to result, so calls on the child answer into v. Reusing result for them
  // could release the child during its own call.
  Caller child{result.pdispVal()};
  OleVariant v;
  ASSERT_EQ(child.Call("IntValue", kGet, {}, &v), S_OK);
  // The child starts one above its parent, so 6 shows that it was made from the 5 just put.
  EXPECT_EQ(v.lVal(), 6);
  // An object as an argument stands for its default value; this class has none.
  EXPECT_EQ(c.Call("IntValue", kPut, {result}), DISP_E_TYPEMISMATCH);
}

TEST(DispatchTest, AFailingMemberHandsItsErrorToTheCaller) {
  ComPtr<ITestObject2> obj = CreateTestObject();
  ASSERT_TRUE(obj);
  Caller c{obj.Get()};
  // The ByRef argument in the table points here, so this has to outlive the cases.
  int32_t remainder = 0;

  // scode is the member's own failure code. Invoke does not return it directly: it answers
  // DISP_E_EXCEPTION and passes the code, text and source in EXCEPINFO, unlike the argument errors
  // of the earlier tests, which are returned as they are.
  struct Case {
    const char* member;
    uint16_t flags;
    std::vector<OleVariant> args;
    HRESULT scode;
    const char* description;
  } cases[] = {
      {"Divide",
       kCall,
       {OleVariant(1), OleVariant(0), OleVariant::ByRef(VT_I4, &remainder)},
       DISP_E_DIVBYZERO,
       "Деление на ноль"},
      {"Raise", kCall, {}, E_UNEXPECTED, "Сбой операции"},
      {"Failing", kGet, {}, E_FAIL, "Значение недоступно"},
      {"Failing", kPut, {OleVariant(3)}, E_INVALIDARG, "Неверное значение 3"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.member);
    OleVariant result("untouched");
    EXPECT_EQ(c.Call(k.member, k.flags, k.args, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(c.excep.scode, k.scode);
    EXPECT_EQ(c.excep.bstrDescription, k.description);
    EXPECT_EQ(c.excep.bstrSource, kTestProgID);
    // Invoke took the error information over.
    ComPtr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_FALSE);
  }

  // Early bound: the code itself, and the error information the library set.
  int32_t rem = 0, res = 0;
  EXPECT_EQ(obj->Divide(1, 0, &rem, &res), DISP_E_DIVBYZERO);
  ComPtr<IErrorInfo> info;
  // Reading the error information also empties the slot, which is why the same call answers
  // S_FALSE a few lines below.
  ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
  std::string description, source;
  GUID guid;
  info->GetDescription(&description);
  info->GetSource(&source);
  info->GetGUID(&guid);
  EXPECT_EQ(description, "Деление на ноль");
  EXPECT_EQ(source, kTestProgID);
  EXPECT_EQ(guid, ITestObject2::iid);
  EXPECT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_FALSE);

  // One slot per thread: another thread does not see it.
  EXPECT_EQ(obj->Raise(&res), E_UNEXPECTED);
  HRESULT other = S_OK;
  // The join comes before other is read, so the value is complete and the captured references stay
  // valid.
  std::thread([&] {
    ComPtr<IErrorInfo> i;
    other = GetErrorInfo(0, i.ReleaseAndGetAddressOf());
  }).join();
  EXPECT_EQ(other, S_FALSE);
  // The information is still here on the thread that failed. Fetching it also leaves the slot
  // empty for what runs next.
  ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);

  ComPtr<ISupportErrorInfo> support = obj.As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(ITestObject2::iid), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
}

TEST(DispatchTest, TypeInformationWalksTheMembersInDeclarationOrder) {
  ComPtr<ITestObject2> obj = CreateTestObject();
  ASSERT_TRUE(obj);
  uint32_t count = 0;
  ASSERT_EQ(obj->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(obj->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, ITestObject2::iid);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  // One implemented type, the base interface ITestObject. The 34 functions include the inherited
  // 33; Version, at index 33, is the one added.
  EXPECT_EQ(attr->cImplTypes, 1);
  ASSERT_EQ(attr->cFuncs, 34);

  // A row describes one function by its index. A property's get and put are two functions, so
  // IntValue takes 0 and 1. Inserting a member into the interface shifts the indexes of those
  // declared after it, and these rows, the counts and the Concat index below have to follow.
  struct Expect {
    uint32_t index;
    const char* name;
    const char* help;
    INVOKEKIND kind;
    VARTYPE value;
    std::vector<std::pair<VARTYPE, uint16_t>>
        params;  // VT_PTR shows as the pointed type | VT_BYREF
  } expects[] = {
      {0, "IntValue", "ЦелоеЗначение", INVOKE_PROPERTYGET, VT_I4, {}},
      {1, "IntValue", "ЦелоеЗначение", INVOKE_PROPERTYPUT, VT_VOID, {{VT_I4, PARAMFLAG_FIN}}},
      {10, "CurrencyValue", "Сумма", INVOKE_PROPERTYGET, VT_CY, {}},
      {24, "Add", "Сложить", INVOKE_FUNC, VT_I4, {{VT_I4, PARAMFLAG_FIN}, {VT_I4, PARAMFLAG_FIN}}},
      {26,
       "Divide",
       "",
       INVOKE_FUNC,
       VT_I4,
       {{VT_I4, PARAMFLAG_FIN}, {VT_I4, PARAMFLAG_FIN}, {VT_I4 | VT_BYREF, PARAMFLAG_FOUT}}},
      {27,
       "GetNames",
       "",
       INVOKE_FUNC,
       VT_VOID,
       {{VT_BSTR | VT_BYREF, PARAMFLAG_FOUT}, {VT_BSTR | VT_BYREF, PARAMFLAG_FOUT}}},
      {33, "Version", "Версия", INVOKE_PROPERTYGET, VT_BSTR, {}},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.name);
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(e.index, &f), S_OK);
    std::string name, help;
    // Documentation is asked for by member id, not by index, so the get and the put of IntValue
    // give the same name and help text.
    ASSERT_EQ(info->GetDocumentation(f->memid, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(name, e.name);
    EXPECT_EQ(help, e.help);
    EXPECT_EQ(f->invkind, e.kind);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, e.value);
    // Has to stop the test on a mismatch, because the loop below indexes the described parameters
    // by the expected count.
    ASSERT_EQ(f->cParams, static_cast<int16_t>(e.params.size()));
    for (size_t i = 0; i < e.params.size(); ++i) {
      const ELEMDESC& p = f->lprgelemdescParam[i];
      VARTYPE vt = p.tdesc.vt;
      // An out parameter is described as a pointer to another description. Folding the two into
      // one value, such as VT_I4 | VT_BYREF for Rem, lets a row state it as a single number.
      if (vt == VT_PTR) {
        ASSERT_TRUE(p.tdesc.lptdesc);
        vt = p.tdesc.lptdesc->vt | VT_BYREF;
      }
      EXPECT_EQ(vt, e.params[i].first);
      EXPECT_EQ(p.paramdesc.wParamFlags, e.params[i].second);
    }
    info->ReleaseFuncDesc(f);
  }
  FUNCDESC* f = nullptr;
  // Indexes run from 0 to 33, so 34 is the first one past the end.
  EXPECT_EQ(info->GetFuncDesc(34, &f), TYPE_E_ELEMENTNOTFOUND);
  FUNCDESC* concat = nullptr;
  ASSERT_EQ(info->GetFuncDesc(25, &concat), S_OK);
  // The optional parameter is what lets Concat("a") succeed with one argument, while Add with one
  // is refused.
  EXPECT_EQ(concat->cParamsOpt, 1);

  std::string names[5];
  uint32_t got = 0;
  // There is room for five names but four come back: the member first, then its parameters A, B
  // and Rem in declaration order.
  ASSERT_EQ(info->GetNames(0x42, names, 5, &got), S_OK);
  ASSERT_EQ(got, 4u);
  EXPECT_EQ(names[0], "Divide");
  EXPECT_EQ(names[3], "Rem");

  std::string typeName;
  info->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr);
  EXPECT_EQ(typeName, "ITestObject2");
  HREFTYPE ref = 0;
  // The base is reached in two steps: the implemented type's index gives a reference, and the
  // reference gives the type information. The base reports no base of its own, so the walk ends
  // there.
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
  ComPtr<ITypeInfo> base;
  ASSERT_EQ(info->GetRefTypeInfo(ref, base.ReleaseAndGetAddressOf()), S_OK);
  TYPEATTR* baseAttr = nullptr;
  ASSERT_EQ(base->GetTypeAttr(&baseAttr), S_OK);
  EXPECT_EQ(baseAttr->guid, ITestObject::iid);
  EXPECT_EQ(baseAttr->cFuncs, 33);
  EXPECT_EQ(baseAttr->cImplTypes, 0);
  EXPECT_EQ(base->GetRefTypeOfImplType(0, &ref), TYPE_E_ELEMENTNOTFOUND);

  // Every interface of the chain is the one pointer.
  ComPtr<ITestObject> older = obj.As<ITestObject>();
  ComPtr<IDispatch> dispatch = obj.As<IDispatch>();
  ComPtr<IUnknown> unknown = obj.As<IUnknown>();
  EXPECT_EQ(static_cast<void*>(older.Get()), static_cast<void*>(obj.Get()));
  EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(obj.Get()));
  EXPECT_TRUE(unknown);
  ComPtr<IClassFactory> none;
  // The object is no class factory; a failed query has to leave the pointer null.
  EXPECT_EQ(obj.As(&none), E_NOINTERFACE);
  EXPECT_FALSE(none);
}

// A table that does not match its C++ members is refused when it is built.
struct IMismatch : IDispatch {
  static constexpr IID iid = velkor::com::MakeGUID("{11111111-2222-3333-4444-555555555555}");
  using Base = IDispatch;
  virtual HRESULT Get_Amount(CY* Value) = 0;
  virtual HRESULT Set_Amount(CY Value) = 0;
  virtual HRESULT Get_Name(std::string* Value) = 0;
  virtual HRESULT Put(int32_t A, int32_t* Res) = 0;
};

// The checks run in the TTypeInfo constructor, which throws std::logic_error. The good table comes
// first to show that the interface and its members are usable, so each bad table fails for the one
// difference noted beside it.
TEST(TypeInfoTest, RefusesTablesThatDoNotMatchTheirMembers) {
  using namespace velkor::com;
  static constexpr TParamInfo kOut[] = {{"A", VT_I4, PARAMFLAG_FOUT}};
  // Without flags a parameter counts as an in parameter, which fits the int32_t that Put takes by
  // value; kOut differs from it in the flag alone.
  static constexpr TParamInfo kIn[] = {{"A", VT_I4}};
  static constexpr TMemberInfo kGood[] = {
      PropGet<&IMismatch::Get_Amount>("Amount", 1, VT_CY),
      PropPut<&IMismatch::Set_Amount>("Amount", 1, VT_CY),
      Method<&IMismatch::Put>("Put", 2, VT_I4, kIn),
  };
  EXPECT_NO_THROW(TTypeInfo(IMismatch::iid, "IMismatch", kGood));
  static constexpr TMemberInfo kBad[][1] = {
      {PropGet<&IMismatch::Get_Amount>("Amount", 1, VT_R8)},  // 64-bit integer, not a double
      {PropGet<&IMismatch::Get_Name>("Name", 1, VT_I4)},      // a string
      {PropPut<&IMismatch::Set_Amount>("Amount", 1, VT_I4)},  // width
      {Method<&IMismatch::Put>("Put", 2, VT_I4, kOut)},       // in passed as out
      {Method<&IMismatch::Put>("Put", 2, VT_VOID, kIn)},      // value left out
  };
  for (const auto& table : kBad)
    EXPECT_THROW(TTypeInfo(IMismatch::iid, "IMismatch", table), std::logic_error);
  // A property's get and put may share an id, as in kGood, but a property and a method may not.
  static constexpr TMemberInfo kTwice[] = {
      PropGet<&IMismatch::Get_Amount>("Amount", 1, VT_CY),
      Method<&IMismatch::Put>("Put", 1, VT_I4, kIn),
  };
  EXPECT_THROW(TTypeInfo(IMismatch::iid, "IMismatch", kTwice), std::logic_error);
}

// A class of a module that is no server (a client's own object) works the same.
struct ICounter : IDispatch {
  static constexpr IID iid = velkor::com::MakeGUID("{6B0C1F2E-1D54-4C1A-9E3B-2F7A5C4D3E21}");
  using Base = IDispatch;
  static velkor::com::TTypeInfo& TypeInfo();
  virtual HRESULT Get_Count(int32_t* Value) = 0;
  virtual HRESULT Step(int32_t By, OleVariant* Note, int32_t* Res) = 0;
};

// Lists two parameters although Step takes three: the trailing Res is the method's value and is
// described by the VT_I4 in the member table.
constexpr velkor::com::TParamInfo kStepParams[] = {
    {"By", VT_I4}, {"Note", VT_VARIANT, PARAMFLAG_FIN | PARAMFLAG_FOUT}};
constexpr velkor::com::TMemberInfo kCounterMembers[] = {
    velkor::com::PropGet<&ICounter::Get_Count>("Count", 1, VT_I4),
    velkor::com::Method<&ICounter::Step>("Step", 2, VT_I4, kStepParams),
};

velkor::com::TTypeInfo& ICounter::TypeInfo() {
  // Built on the first call and kept for the rest of the process. The table is checked against the
  // members at that moment, so a mismatch would throw from here.
  static velkor::com::TTypeInfo info(ICounter::iid, "ICounter", kCounterMembers);
  return info;
}

// An object made by the class factory is built without arguments, so it cannot be handed a flag of
// the test's own and reports its destruction here.
bool gFactoryMadeDestroyed = false;

class TCounter final : public velkor::com::TAutoObject<TCounter, ICounter> {
 public:
  TCounter() : destroyed_(&gFactoryMadeDestroyed) {}
  explicit TCounter(bool* destroyed) : destroyed_(destroyed) {}
  ~TCounter() override { *destroyed_ = true; }
  HRESULT Get_Count(int32_t* Value) override { return *Value = count_, S_OK; }
  HRESULT Step(int32_t By, OleVariant* Note, int32_t* Res) override {
    // The count and both outputs change together: stepping a new object by 3 with the note "a"
    // answers 3 and leaves "a+" in the note.
    count_ += By;
    *Note = OleVariant(Note->AsString() + "+");  // in and out
    *Res = count_;
    return S_OK;
  }

 private:
  bool* destroyed_;
  int32_t count_ = 0;
};

TEST(DispatchTest, AnObjectOfAClientModuleDispatchesAndIsFreed) {
  bool destroyed = false;
  ComPtr<IDispatch> obj(static_cast<ICounter*>(new TCounter(&destroyed)));
  Caller c{obj.Get()};
  OleVariant note("a");
  OleVariant result;
  // Goes through name lookup, conversion and write-back at once: "step" matches Step, "3" becomes
  // a number and the note is read and replaced through the reference.
  ASSERT_EQ(c.Call("step", kCall, {OleVariant("3"), OleVariant::ByRef(&note)}, &result), S_OK);
  EXPECT_EQ(result.lVal(), 3);
  EXPECT_EQ(note.bstrVal(), "a+");
  ASSERT_EQ(c.Call("Count", kGet, {}, &result), S_OK);
  EXPECT_EQ(result.lVal(), 3);
  ComPtr<ICounter> typed = obj.As<ICounter>();
  // The typed pointer holds a reference of its own, so the object has to survive this reset and go
  // with the next one.
  obj.Reset();
  EXPECT_FALSE(destroyed);
  typed.Reset();
  EXPECT_TRUE(destroyed);
}

constexpr CLSID kCounterClsid = velkor::com::MakeGUID("{0D6E8F4A-3B2C-4E1D-8A9F-7C6B5A4D3E2F}");
// The initializer runs while the program starts, before the tests, so the class is known by the
// time CoCreateInstance asks for it. The constant exists to make that call happen and to keep its
// answer.
const bool kCounterRegistered = velkor::com::RegisterComClass<TCounter>(
    {.Clsid = kCounterClsid, .ClassName = "Counter", .ProgID = "Addin.Counter"});

TEST(DispatchTest, AClassOfAProgramIsCreatedInTheProcessWithoutRegistration) {
  ASSERT_TRUE(kCounterRegistered);
  ComPtr<ICounter> counter;
  ASSERT_EQ(CoCreateInstance(kCounterClsid, nullptr, CLSCTX_INPROC_SERVER, ICounter::iid,
                             counter.PutVoid()),
            S_OK);
  int32_t count = -1;
  EXPECT_EQ(counter->Get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  // This was the last reference; the destructor runs inside the call and sets the global flag.
  counter.Reset();
  EXPECT_TRUE(gFactoryMadeDestroyed);
  // No registry entry was needed, and none was written.
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID("Addin.Counter", &clsid), CO_E_CLASSSTRING);
}

TEST(DispatchTest, TheLibraryFreesObjectsWithTheirLastReference) {
  ComPtr<ITestObject2> obj = CreateTestObject();
  ASSERT_TRUE(obj);
  // RTLD_NOLOAD gives a handle only when the library is already loaded, so the object has to be
  // created first. The handle is for the very copy that serves obj, and its own count is the one
  // asked below.
  void* lib = dlopen(TestServerPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(lib);
  auto canUnload = reinterpret_cast<DllCanUnloadNowFunc>(dlsym(lib, "DllCanUnloadNow"));
  ASSERT_TRUE(canUnload);
  EXPECT_EQ(canUnload(), S_FALSE);

  ComPtr<IDispatch> child;
  ASSERT_EQ(obj->CreateChild(child.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ITestObject> second = obj.As<ITestObject>();
  obj.Reset();
  EXPECT_EQ(canUnload(), S_FALSE);  // still referenced through the other interface and the child
  second.Reset();
  EXPECT_EQ(canUnload(), S_FALSE);
  // The last object goes here. S_OK also depends on earlier tests having released theirs, since
  // the library answers for the whole process.
  child.Reset();
  EXPECT_EQ(canUnload(), S_OK);

  // A lock on the factory keeps the library too.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_VelkorTest, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.PutVoid()),
            S_OK);
  // The lock is what counts: after it is undone the library may unload even though the factory
  // pointer is still held.
  factory->LockServer(true);
  EXPECT_EQ(canUnload(), S_FALSE);
  factory->LockServer(false);
  EXPECT_EQ(canUnload(), S_OK);
  void* p = nullptr;
  ComPtr<IUnknown> outer = factory.As<IUnknown>();
  // A non-null outer object asks for aggregation, which this class refuses whatever interface is
  // wanted.
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IDispatch, &p), CLASS_E_NOAGGREGATION);
  // The interface is not supported, so no object may stay behind: p is null and the library can
  // still unload.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(canUnload(), S_OK);
  dlclose(lib);  // drops the reference NOLOAD took; the library stays loaded
}

}  // namespace

// Out parameters that a member may leave unwritten: zero by default, the
// caller's value for integers where the type information says so.
struct IOuts : IDispatch {
  static constexpr IID iid = velkor::com::MakeGUID("{3C9E2B71-0A4D-4F6B-9D21-5E8A7C6B4F30}");
  using Base = IDispatch;
  static velkor::com::TTypeInfo& TypeInfo();
  virtual HRESULT Leave(int32_t* Count, std::string* Text, int16_t* Small, VARIANT_BOOL* Res) = 0;
};

class TOuts final : public velkor::com::TAutoObject<TOuts, IOuts> {
 public:
  // Writes nothing but its value: what the outs held when it started.
  HRESULT Leave(int32_t* Count, std::string* Text, int16_t* Small, VARIANT_BOOL* Res) override {
    SeenCount = *Count;
    SeenText = *Text;
    SeenSmall = *Small;
    *Res = VARIANT_FALSE;
    return S_OK;
  }
  // The starting values match no expected result, so a Leave that was not called cannot pass the
  // checks.
  int32_t SeenCount = -99;
  std::string SeenText = "unset";
  int16_t SeenSmall = -99;
};

// One 32-bit integer, one text and one 16-bit integer, so that both integer widths are seen next
// to a type that is cleared in either mode.
constexpr velkor::com::TParamInfo kLeaveParams[] = {{"Count", VT_I4, PARAMFLAG_FOUT},
                                                    {"Text", VT_BSTR, PARAMFLAG_FOUT},
                                                    {"Small", VT_I2, PARAMFLAG_FOUT}};
constexpr velkor::com::TMemberInfo kOutsMembers[] = {
    velkor::com::Method<&IOuts::Leave>("Leave", 1, VT_BOOL, kLeaveParams),
};

velkor::com::TTypeInfo& IOuts::TypeInfo() {
  static velkor::com::TTypeInfo info(IOuts::iid, "IOuts", kOutsMembers);
  return info;
}

TEST(TypeInfoTest, IntegerOutsStartAsPassedOnlyWhereTheTypeInformationSaysSo) {
  using namespace velkor::com;
  const TTypeInfo& zeroed = IOuts::TypeInfo();
  // Built from the same table as IOuts::TypeInfo; the start mode is the one difference between the
  // two.
  const TTypeInfo passed(IOuts::iid, "IOuts", kOutsMembers, nullptr, "",
                         TOutStart::IntegersAsPassed);
  // Seen is what Leave must find in Count. It is also what the caller's variable must hold
  // afterwards, because Leave does not change it.
  struct Case {
    const TTypeInfo* Info;
    OleVariant Count;  // what the caller's variable holds
    int32_t Seen;
  };
  const Case kCases[] = {
      {&zeroed, OleVariant(int32_t{17}), 0},
      {&passed, OleVariant(int32_t{17}), 17},
      {&passed, OleVariant("42"), 42},  // a variable of another type, converted
      {&passed, OleVariant("abc"), 0},  // no number: zero, the call still runs
      {&passed, OleVariant(), 0},       // empty
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(VarToStr(c.Count));
    // A new object for each row, so that the recorded values cannot come from the row before.
    ComPtr<TOuts> obj(new TOuts);
    // A copy, because the call writes back into the variable and the row is const.
    OleVariant count = c.Count;
    OleVariant text("caller's");
    int16_t small = 5;
    // Last parameter first: Small, Text, Count. Small is passed as a typed reference, the other
    // two as references to variants.
    std::vector<OleVariant> args{OleVariant::ByRef(VT_I2, &small), OleVariant::ByRef(&text),
                                 OleVariant::ByRef(&count)};
    DISPPARAMS p;
    p.rgvarg = args.data();
    p.cArgs = 3;
    OleVariant result;
    // Calls the row's type information directly instead of obj->Invoke, so that one class can be
    // run under both start modes. Id 1 is Leave.
    ASSERT_EQ(c.Info->Dispatch(static_cast<IOuts*>(obj.Get()), 1, DISPATCH_METHOD, &p, &result,
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(obj->SeenCount, c.Seen);
    EXPECT_EQ(obj->SeenText, "") << "a text out always starts empty";
    // The pointer tells the two modes apart: the 5 reaches the member under passed and is zeroed
    // otherwise.
    EXPECT_EQ(obj->SeenSmall, c.Info == &passed ? 5 : 0);
    // Written back: the value the member left.
    EXPECT_EQ(count.AsInteger(), c.Seen);
    EXPECT_EQ(text.AsString(), "");
  }
}
