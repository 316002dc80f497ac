/*
 * Checks TLateBound, which reaches an object's members by name through IDispatch, against a test
 * object that each test creates for itself. The first test follows values and arguments through
 * Set, Get and Call. The second runs a table of failing calls and compares the code and text of
 * the EOleSysError they raise. The third puts a counting forwarder between TLateBound and the
 * object to see how many name look-ups reach it.
 */
#include "platform/com/LateBound.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/com/ComObject.h"
#include "platform/com/tests/ComTestSupport.h"

namespace {

using velkor::com::TLateBound;
using velkor::com::testing::CreateTestObject;

// Hands every call to another object and counts the name look-ups.
class TCountingDispatch final : public velkor::com::TComObject<TCountingDispatch, IDispatch> {
 public:
  explicit TCountingDispatch(IDispatch* AInner) : FInner(AInner) {}
  int Lookups = 0;

  HRESULT GetTypeInfoCount(uint32_t* pctinfo) override { return FInner->GetTypeInfoCount(pctinfo); }
  HRESULT GetTypeInfo(uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
    return FInner->GetTypeInfo(iTInfo, lcid, ppTInfo);
  }
  HRESULT GetIDsOfNames(REFIID riid, const std::string* rgszNames, uint32_t cNames, LCID lcid,
                        DISPID* rgDispId) override {
    // Counted before the call is passed on, so look-ups that fail count too; a request for several
    // names adds one.
    ++Lookups;
    return FInner->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
  }
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags,
                 DISPPARAMS* pDispParams, OleVariant* pVarResult, EXCEPINFO* pExcepInfo,
                 uint32_t* puArgErr) override {
    return FInner->Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo,
                          puArgErr);
  }

 private:
  ComPtr<IDispatch> FInner;
};

TEST(LateBoundTest, MembersByNameWithTheirArgumentsInOrder) {
  ComPtr<ITestObject2> obj = CreateTestObject();
  ASSERT_TRUE(obj);
  TLateBound late{ComPtr<IDispatch>(obj)};

  late.Set("IntValue", "42");  // converted to the property's type
  // Asked in lower case, so names must match without regard to case; VT_I4 shows that the text
  // "42" became a number and was not stored as text.
  EXPECT_EQ(late.Get("intvalue").vt(), VT_I4);
  EXPECT_EQ(late.Get("IntValue").lVal(), 42);
  late.Set("StringValue", "текст");
  EXPECT_EQ(late.Get("StringValue").AsString(), "текст");
  // The fraction .5 is noon; 45000.5 is exact in a double, so the plain comparison below is sound.
  late.Set("DateValue", OleVariant::FromDate(45000.5));
  EXPECT_EQ(late.Get("DateValue").date(), 45000.5);

  // DISPPARAMS holds arguments last first, so arguments passed on unreversed would give
  // "secondfirst".
  EXPECT_EQ(late.Call("Concat", {"first", "second"}).AsString(), "firstsecond");
  // One argument is accepted here, so the second one of Concat is optional.
  EXPECT_EQ(late.Call("Concat", {"alone"}).AsString(), "alone");
  int32_t remainder = 0;
  // 17 = 3 * 5 + 2: the quotient 3 is the result, and the remainder 2 is written through the
  // reference into the local variable.
  EXPECT_EQ(late.Call("Divide", {17, 5, OleVariant::ByRef(VT_I4, &remainder)}).lVal(), 3);
  EXPECT_EQ(remainder, 2);
  // A method without a result gives an empty variant, not an error.
  EXPECT_TRUE(late.Call("Reset").IsEmpty());
}

TEST(LateBoundTest, AFailureRaisesTheMembersErrorOrTheCodeOfTheCall) {
  ComPtr<ITestObject2> obj = CreateTestObject();
  ASSERT_TRUE(obj);
  TLateBound late{ComPtr<IDispatch>(obj)};
  int32_t remainder = 0;
  // The text is the whole message expected: the object's own words when the member fails, the
  // system's message for the code when the call is refused.
  struct Case {
    const char* name;
    std::function<void()> call;
    HRESULT code;
    std::string text;
  } const cases[] = {
      // The member's own description and code.
      {"divide by zero",
       [&] {
         late.Call("Divide", {1, 0, OleVariant::ByRef(VT_I4, &remainder)});
       },
       DISP_E_DIVBYZERO, "Деление на ноль"},
      {"exception inside", [&] { late.Call("Raise"); }, E_UNEXPECTED, "Сбой операции"},
      {"failing get", [&] { late.Get("Failing"); }, E_FAIL, "Значение недоступно"},
      {"failing put", [&] { late.Set("Failing", 3); }, E_INVALIDARG, "Неверное значение 3"},
      // The call itself is refused.
      {"unknown name", [&] { late.Call("NoSuchMember"); }, DISP_E_UNKNOWNNAME,
       SysErrorMessage(DISP_E_UNKNOWNNAME)},
      {"argument missing", [&] { late.Call("Add", {1}); }, DISP_E_BADPARAMCOUNT,
       SysErrorMessage(DISP_E_BADPARAMCOUNT)},
      {"read-only", [&] { late.Set("Version", "2"); }, DISP_E_MEMBERNOTFOUND,
       SysErrorMessage(DISP_E_MEMBERNOTFOUND)},
      {"no conversion", [&] { late.Set("IntValue", "many"); }, DISP_E_TYPEMISMATCH,
       SysErrorMessage(DISP_E_TYPEMISMATCH)},
      {"no object", [] { TLateBound(nullptr).Get("IntValue"); }, E_POINTER,
       SysErrorMessage(E_POINTER)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Must throw; an exception of another type is not caught here and fails the test.
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& E) {
      EXPECT_EQ(E.ErrorCode, c.code);
      EXPECT_EQ(E.what(), c.text);
    }
  }
  // A failed call leaves the object usable.
  EXPECT_EQ(late.Call("Add", {2, 3}).lVal(), 5);
}

TEST(LateBoundTest, EachNameIsAskedOfTheObjectOnce) {
  ComPtr<ITestObject2> obj = CreateTestObject();
  ASSERT_TRUE(obj);
  // Kept under its own type, so Lookups can still be read after late has received the same object
  // as a plain IDispatch.
  ComPtr<TCountingDispatch> counting(new TCountingDispatch(obj.Get()));
  TLateBound late{ComPtr<IDispatch>(counting)};
  // Nine accesses but two names, "IntValue" and "Add"; Set and Get share the look-up of the first.
  for (int32_t i = 0; i < 3; ++i) {
    late.Set("IntValue", i);
    EXPECT_EQ(late.Get("IntValue").lVal(), i);
    EXPECT_EQ(late.Call("Add", {i, 1}).lVal(), i + 1);
  }
  EXPECT_EQ(counting->Lookups, 2);
  // A name the object lacks is asked again: nothing is kept for it.
  for (int i = 0; i < 2; ++i) EXPECT_THROW(late.Get("NoSuchMember"), EOleSysError);
  // The 2 from before plus one for each of the two failed attempts.
  EXPECT_EQ(counting->Lookups, 4);
}

}  // namespace
