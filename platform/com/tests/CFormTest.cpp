// The C entry points and the C form of objects, called as a C client calls
// them: C VARIANTs and BSTRs through the bridge's vtable.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComCForm.h"
#include "platform/com/ComServer.h"
#include "platform/com/tests/ComTestSupport.h"

namespace {

namespace capi = velkor::capi;
namespace cform = velkor::com::cform;
using velkor::com::testing::RegisterTestServer;
using velkor::com::testing::TestServerPath;

// The length comes from SysStringLen and not from a search for the terminator, so a text with an
// inner 0 unit compares whole. The result is a copy; the caller still has to free s.
std::u16string Text(capi::BSTR s) {
  return std::u16string(s, capi::SysStringLen(s));
}

// The bits go in through the 64-bit member, and narrower members then read its low bytes. A
// negative value is sign-extended over all eight bytes: -7 as VT_I4 also fills the upper half with
// ones, which matters wherever the whole payload is compared.
capi::VARIANT Value(VARTYPE vt, int64_t bits) {
  capi::VARIANT v;
  capi::VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}
// Serves VT_R8 and VT_DATE alike, since both keep a double in the same eight bytes of the union.
capi::VARIANT Real(VARTYPE vt, double d) {
  capi::VARIANT v = Value(vt, 0);
  v.dblVal = d;
  return v;
}
// The variant owns the new BSTR, so it needs one VariantClear. Copying the struct copies only the
// pointer, and clearing both copies would free the text twice.
capi::VARIANT Str(const char16_t* s) {
  capi::VARIANT v = Value(VT_BSTR, 0);
  v.bstrVal = capi::SysAllocString(s);
  return v;
}

// A test object made through the C entry points, as IDispatch.
capi::IDispatch* CreateCObject() {
  // Registration comes before the ProgID lookup, which is expected to find the class.
  RegisterTestServer({"/s"});
  CLSID clsid;
  EXPECT_EQ(capi::CLSIDFromProgID(u"Addin.VelkorTest", &clsid), S_OK);
  void* p = nullptr;
  // EXPECT does not stop the function, so a failed creation still returns; that is why callers
  // check the pointer with ASSERT_TRUE. On success the caller owns one reference and gives it back
  // through lpVtbl->Release.
  EXPECT_EQ(capi::CoCreateInstance(&clsid, nullptr, CLSCTX_INPROC_SERVER, &IID_IDispatch, &p),
            S_OK);
  return static_cast<capi::IDispatch*>(p);
}

// Late-bound calls on a C object; arguments in natural order.
struct CCaller {
  // Borrowed: CCaller neither adds nor releases a reference, so whoever made it must keep the
  // object alive while it is in use. One built on a variant's pdispVal is good only until that
  // variant is cleared.
  capi::IDispatch* obj;
  // Passed to each Invoke and not freed here. A test that provokes an exception frees the three
  // strings itself.
  capi::EXCEPINFO excep{};
  uint32_t argErr = UINT32_MAX;

  // The name is taken by value because the names array wants pointers to mutable characters, which
  // data() of the local copy gives. A failed lookup is reported, but the id is still returned and
  // the call goes on.
  DISPID Id(std::u16string name) {
    capi::OLECHAR* names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(obj->lpVtbl->GetIDsOfNames(obj, &IID_NULL, names, 1, 0, &id), S_OK);
    return id;
  }
  HRESULT Call(const std::u16string& name, uint16_t flags, std::vector<capi::VARIANT> args,
               capi::VARIANT* result) {
    // IDispatch takes arguments last first, so Divide(17, 5, rem) is passed as rem, 5, 17, and an
    // argument index reported in argErr counts from the end. The copies are shallow: strings and
    // pointers in them still belong to the caller.
    std::vector<capi::VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    capi::DISPPARAMS p{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
    // A property put must mark its value as the named argument DISPID_PROPERTYPUT. The id sits in
    // a local that outlives the Invoke below, because DISPPARAMS holds only its address.
    if (flags == DISPATCH_PROPERTYPUT) p.rgdispidNamedArgs = &named, p.cNamedArgs = 1;
    // Reset to a value no real index has, so that a later argErr of 0 proves this Invoke wrote it
    // and is not left from an earlier call.
    argErr = UINT32_MAX;
    return obj->lpVtbl->Invoke(obj, Id(name), &IID_NULL, 0, flags, &p, result, &excep, &argErr);
  }
  HRESULT Put(const std::u16string& name, capi::VARIANT value) {
    return Call(name, DISPATCH_PROPERTYPUT, {value}, nullptr);
  }
  HRESULT Get(const std::u16string& name, capi::VARIANT* result) {
    return Call(name, DISPATCH_PROPERTYGET, {}, result);
  }
};

HRESULT CanUnloadTestServer() {
  // RTLD_NOLOAD gives a handle only if the server is already in the process, so asking never loads
  // it. The handle counts as one more use of the library, which dlclose below takes back.
  void* lib = dlopen(TestServerPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return E_FAIL;
  auto canUnload = reinterpret_cast<DllCanUnloadNowFunc>(dlsym(lib, "DllCanUnloadNow"));
  // E_FAIL stands for a server that is not loaded or lacks the export, which keeps it apart from
  // the server's own answers: S_OK for ready to unload, S_FALSE for still in use.
  HRESULT hr = canUnload ? canUnload() : E_FAIL;
  dlclose(lib);
  return hr;
}

TEST(CFormTest, BSTRsKeepTheirLengthBeforeTheText) {
  capi::BSTR s = capi::SysAllocString(u"Чек");
  uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<const char*>(s) - 4, 4);
  // The prefix counts bytes, not characters: three UTF-16 units of two bytes make 6, while
  // SysStringLen gives 3. The terminator checked below is in neither count.
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(capi::SysStringLen(s), 3u);
  EXPECT_EQ(s[3], u'\0');
  capi::SysFreeString(s);

  // An inner 0 unit is part of the text; a null source gives zeros.
  s = capi::SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(Text(s), std::u16string(u"a\0b", 3));
  capi::SysFreeString(s);
  s = capi::SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(Text(s), std::u16string(2, u'\0'));
  capi::SysFreeString(s);

  EXPECT_EQ(capi::SysAllocString(nullptr), nullptr);
  EXPECT_EQ(capi::SysStringLen(nullptr), 0u);
  capi::SysFreeString(nullptr);
  // 4294967295 units take 8589934590 bytes, more than the 32-bit prefix can hold, so the
  // allocation has to be refused instead of wrapping round to a small size.
  EXPECT_EQ(capi::SysAllocStringLen(u"", UINT32_MAX), nullptr);
}

TEST(CFormTest, TextConvertsBetweenUtf8AndUtf16) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"Хлеб ржаной", u"Хлеб ржаной"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a pair of surrogates
      {"a\xFF"
       "b",
       u"a\uFFFDb"},                  // not UTF-8
      {"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong
      {"\xE2\x82", u"\uFFFD\uFFFD"},  // cut short
  };
  // Broken input does not fail the conversion. Each bad byte becomes its own U+FFFD, so the
  // cut-short E2 82 gives two of them and not one for the whole sequence. ToBSTR must agree with
  // ToUtf16 on every row.
  for (const Case& c : cases) {
    EXPECT_EQ(cform::ToUtf16(c.utf8), c.utf16) << c.utf8;
    capi::BSTR b = cform::ToBSTR(c.utf8);
    EXPECT_EQ(Text(b), c.utf16);
    capi::SysFreeString(b);
  }
  EXPECT_EQ(cform::ToUtf8(u"Молоко \U0001F600"), "Молоко \xF0\x9F\x98\x80");
  // The three bytes EF BF BD are U+FFFD in UTF-8, so a surrogate without its partner is replaced
  // in this direction too.
  EXPECT_EQ(cform::ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // a lone surrogate
  EXPECT_EQ(cform::FromBSTR(nullptr), "");
}

TEST(CFormTest, VariantsRoundTripThroughTheBridge) {
  capi::IDispatch* obj = CreateCObject();
  ASSERT_TRUE(obj);
  CCaller c{obj};
  // The rows pick values that a wrong width or type would spoil: 4000000000 does not fit a signed
  // 32-bit integer, and -(1 << 40) needs more than 32 bits. Currency is an integer scaled by
  // 10000, so 465000 means 46.5, and the date 46008.5 has a half day for its time.
  struct Case {
    const char16_t* member;
    capi::VARIANT value;
  } cases[] = {
      {u"IntValue", Value(VT_I4, -7)},
      {u"UIntValue", Value(VT_UI4, 4000000000)},
      {u"BoolValue", Value(VT_BOOL, VARIANT_TRUE)},
      {u"DoubleValue", Real(VT_R8, 2.5)},
      {u"CurrencyValue", Value(VT_CY, 465000)},
      {u"DateValue", Real(VT_DATE, 46008.5)},
      {u"StringValue", Str(u"Хлеб \U0001F600")},
      {u"VariantValue", Value(VT_I8, -(int64_t{1} << 40))},
      {u"VariantValue", Value(VT_NULL, 0)},
      {u"VariantValue", Str(u"")},
  };
  // The rows are not const because each value is cleared at the end of its turn. The put leaves
  // the client's value with the client, and the get returns one of its own, so both are cleared.
  for (Case& row : cases) {
    SCOPED_TRACE(cform::ToUtf8(row.member));
    ASSERT_EQ(c.Put(row.member, row.value), S_OK);
    capi::VARIANT got = Value(VT_EMPTY, 0);
    ASSERT_EQ(c.Get(row.member, &got), S_OK);
    EXPECT_EQ(got.vt, row.value.vt);
    if (got.vt == VT_BSTR) {
      EXPECT_EQ(Text(got.bstrVal), Text(row.value.bstrVal));
    } else if (got.vt == VT_BOOL) {
      EXPECT_EQ(got.boolVal, VARIANT_TRUE);
    } else if (got.vt == VT_I4 || got.vt == VT_UI4) {
      // Only the low 32 bits are compared. Value() sign-extended -7 into the upper half of the
      // row, while the bridge leaves the bytes past the type's width zero, so the full payloads
      // would differ.
      EXPECT_EQ(got.lVal, row.value.lVal);
    } else if (got.vt != VT_NULL) {
      // Doubles and dates are compared here as well, through their bit patterns, so they have to
      // come back exact and not merely close.
      EXPECT_EQ(got.llVal, row.value.llVal);
    }
    capi::VariantClear(&got);
    capi::VariantClear(&row.value);
  }

  // A BSTR argument converts to the member's integer, as the C++ road does.
  capi::VARIANT text = Str(u"42");
  EXPECT_EQ(c.Put(u"IntValue", text), S_OK);
  capi::VariantClear(&text);
  capi::VARIANT got = Value(VT_EMPTY, 0);
  EXPECT_EQ(c.Get(u"IntValue", &got), S_OK);
  EXPECT_EQ(got.lVal, 42);
  obj->lpVtbl->Release(obj);
}

// Each number type crosses by value both ways with its own value and width
// (the bytes past its width stay zero in C).
TEST(CFormTest, EveryNumberTypeKeepsItsValueAndWidth) {
  // Starts from an all-zero payload and writes through the member of the right width, so the bytes
  // beyond it stay zero. On a little-endian machine -5 as VT_I1 is then 0xFB in the 64-bit view,
  // where Value(VT_I1, -5) would fill all eight bytes.
  auto c = [](VARTYPE vt, auto set) {
    capi::VARIANT v = Value(vt, 0);
    set(v);
    return v;
  };
  struct Case {
    capi::VARIANT value;
    OleVariant want;
  } cases[] = {
      {c(VT_I1, [](auto& v) { v.cVal = -5; }), OleVariant(int8_t{-5})},
      {c(VT_UI1, [](auto& v) { v.bVal = 250; }), OleVariant(uint8_t{250})},
      {c(VT_I2, [](auto& v) { v.iVal = -300; }), OleVariant(int16_t{-300})},
      {c(VT_UI2, [](auto& v) { v.uiVal = 60000; }), OleVariant(uint16_t{60000})},
      {c(VT_BOOL, [](auto& v) { v.boolVal = VARIANT_TRUE; }), OleVariant(true)},
      {c(VT_I4, [](auto& v) { v.lVal = -70000; }), OleVariant(int32_t{-70000})},
      {c(VT_UI4, [](auto& v) { v.ulVal = 4000000000u; }), OleVariant(uint32_t{4000000000u})},
      {c(VT_INT, [](auto& v) { v.intVal = -70000; }), OleVariant::FromInt(-70000)},
      {c(VT_UINT, [](auto& v) { v.uintVal = 4000000000u; }), OleVariant::FromUInt(4000000000u)},
      {c(VT_ERROR, [](auto& v) { v.scode = DISP_E_PARAMNOTFOUND; }), OleVariant::Missing()},
      {c(VT_R4, [](auto& v) { v.fltVal = 1.5f; }), OleVariant(1.5f)},
      {c(VT_I8, [](auto& v) { v.llVal = INT64_MIN; }), OleVariant(int64_t{INT64_MIN})},
      {c(VT_UI8, [](auto& v) { v.ullVal = UINT64_MAX; }), OleVariant(uint64_t{UINT64_MAX})},
      {c(VT_R8, [](auto& v) { v.dblVal = -0.25; }), OleVariant(-0.25)},
      {c(VT_CY, [](auto& v) { v.cyVal = -12345; }), OleVariant::FromCurrency(-12345)},
      {c(VT_DATE, [](auto& v) { v.date = 46008.5; }), OleVariant::FromDate(46008.5)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.value.vt);
    OleVariant got;
    ASSERT_EQ(cform::FromCVariant(row.value, got), S_OK);
    EXPECT_EQ(got.vt(), row.want.vt());
    EXPECT_EQ(VarToStr(got), VarToStr(row.want));
    EXPECT_EQ(got.IsMissing(), row.want.IsMissing());
    // The payload starts as junk so that bytes ToCVariant fails to write show up in the comparison
    // of ullVal below: a VT_I1 of -5 written over it alone would read 0x5A5A5AFB instead of 0xFB.
    // The type is VT_EMPTY, so nothing is owned.
    capi::VARIANT back = Value(VT_EMPTY, 0x5A5A5A5A);
    ASSERT_EQ(cform::ToCVariant(got, &back), S_OK);
    EXPECT_EQ(back.vt, row.value.vt);
    EXPECT_EQ(back.ullVal, row.value.ullVal);
  }
}

TEST(CFormTest, OutArgumentsAndErrorsReachTheCClient) {
  capi::IDispatch* obj = CreateCObject();
  ASSERT_TRUE(obj);
  CCaller c{obj};

  // 17 divided by 5 gives 3 with remainder 2; the starting -1 shows that the call really wrote
  // through the reference.
  int32_t rem = -1;
  capi::VARIANT remRef = Value(VT_BYREF | VT_I4, 0);
  remRef.plVal = &rem;
  capi::VARIANT result = Value(VT_EMPTY, 0);
  ASSERT_EQ(
      c.Call(u"Divide", DISPATCH_METHOD, {Value(VT_I4, 17), Value(VT_I4, 5), remRef}, &result),
      S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 3);
  EXPECT_EQ(rem, 2);

  // A by-reference variant that held a BSTR gets the value (the BSTR is freed);
  // clearing a by-reference variant leaves what it points to.
  capi::VARIANT inner = Str(u"old");
  capi::VARIANT innerRef = Value(VT_BYREF | VT_VARIANT, 0);
  innerRef.pvarVal = &inner;
  ASSERT_EQ(
      c.Call(u"Divide", DISPATCH_METHOD, {Value(VT_I4, 17), Value(VT_I4, 5), innerRef}, &result),
      S_OK);
  EXPECT_EQ(inner.vt, VT_I4);
  EXPECT_EQ(inner.lVal, 2);
  capi::VARIANT textRef = Value(VT_BYREF | VT_BSTR, 0);
  capi::BSTR kept = capi::SysAllocString(u"kept");
  textRef.pbstrVal = &kept;
  EXPECT_EQ(capi::VariantClear(&textRef), S_OK);
  EXPECT_EQ(Text(kept), u"kept");
  capi::SysFreeString(kept);

  // An out BSTR that held a text gets the new one (the old one is freed).
  capi::BSTR first = capi::SysAllocString(u"old"), second = nullptr;
  // secondRef copies firstRef before either pointer is set, so they share only the type. One slot
  // then holds an old text and the other is null, which covers both states an out BSTR may start
  // in.
  capi::VARIANT firstRef = Value(VT_BYREF | VT_BSTR, 0), secondRef = firstRef;
  firstRef.pbstrVal = &first;
  secondRef.pbstrVal = &second;
  ASSERT_EQ(c.Call(u"GetNames", DISPATCH_METHOD, {firstRef, secondRef}, nullptr), S_OK);
  EXPECT_EQ(Text(first), u"Первый");
  EXPECT_EQ(Text(second), u"Second");
  capi::SysFreeString(first);
  capi::SysFreeString(second);

  // A failing member fills EXCEPINFO with BSTRs the caller frees.
  capi::VARIANT got = Value(VT_EMPTY, 0);
  EXPECT_EQ(c.Get(u"Failing", &got), DISP_E_EXCEPTION);
  EXPECT_EQ(Text(c.excep.bstrDescription), u"Значение недоступно");
  EXPECT_EQ(Text(c.excep.bstrSource), u"Addin.VelkorTest");
  EXPECT_EQ(c.excep.scode, E_FAIL);
  capi::SysFreeString(c.excep.bstrSource);
  capi::SysFreeString(c.excep.bstrDescription);
  // No text is expected of the help file, but it is freed like the others, since SysFreeString
  // accepts null.
  capi::SysFreeString(c.excep.bstrHelpFile);

  // Values with no C++ form are refused, naming the argument.
  capi::VARIANT array = Value(VT_ARRAY | VT_UI1, 0);
  EXPECT_EQ(c.Put(u"VariantValue", array), DISP_E_BADVARTYPE);
  EXPECT_EQ(c.argErr, 0u);
  // Every slot of this table is null, so any call through the object, even AddRef, would crash.
  // The bridge therefore has to recognise that the pointer is not one of its own without calling
  // it. For the same reason the variant holding it is never cleared.
  capi::IDispatchVtbl foreignVtbl{};
  capi::IDispatch foreign{&foreignVtbl};
  capi::VARIANT object = Value(VT_DISPATCH, 0);
  object.pdispVal = &foreign;
  EXPECT_EQ(c.Put(u"VariantValue", object), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(c.argErr, 0u);
  // Whatever fails, the result is left empty, so that clearing it is safe.
  got = Value(VT_BSTR, 0x5A5A5A5A);
  EXPECT_EQ(c.Call(u"Add", DISPATCH_METHOD, {Value(VT_I4, 1), Value(VT_BYREF | VT_I4, 0)}, &got),
            E_POINTER);
  ASSERT_EQ(got.vt, VT_EMPTY);
  EXPECT_EQ(capi::VariantClear(&got), S_OK);
  obj->lpVtbl->Release(obj);
}

TEST(CFormTest, BridgesCountReferencesAndFreeTheirObjects) {
  capi::IDispatch* obj = CreateCObject();
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->lpVtbl->AddRef(obj), 2u);
  EXPECT_EQ(obj->lpVtbl->Release(obj), 1u);
  void* unk = nullptr;
  ASSERT_EQ(obj->lpVtbl->QueryInterface(obj, &IID_IUnknown, &unk), S_OK);
  // Since the bridge answers with its own pointer, the reference QueryInterface added can be
  // released through obj, which brings the count back to 1.
  EXPECT_EQ(unk, obj);
  EXPECT_EQ(obj->lpVtbl->Release(obj), 1u);
  // Starts non-null to prove that a refused QueryInterface clears the out-pointer and does not
  // just leave it alone.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(obj->lpVtbl->QueryInterface(obj, &IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  uint32_t count = 9;
  EXPECT_EQ(obj->lpVtbl->GetTypeInfoCount(obj, &count), S_OK);
  EXPECT_EQ(count, 0u);

  // An object a member returns comes as a bridge too, and goes back in as one.
  CCaller c{obj};
  // The parent is set to 10 and the child reads 11, so the reads below tell the two objects apart.
  ASSERT_EQ(c.Put(u"IntValue", Value(VT_I4, 10)), S_OK);
  capi::VARIANT child = Value(VT_EMPTY, 0);
  ASSERT_EQ(c.Call(u"CreateChild", DISPATCH_METHOD, {}, &child), S_OK);
  ASSERT_EQ(child.vt, VT_DISPATCH);
  CCaller cc{child.pdispVal};
  capi::VARIANT got = Value(VT_EMPTY, 0);
  ASSERT_EQ(cc.Get(u"IntValue", &got), S_OK);
  EXPECT_EQ(got.lVal, 11);
  ASSERT_EQ(c.Put(u"VariantValue", child), S_OK);
  // Drops the client's reference; the child lives on because the parent's VariantValue holds it.
  // From here cc must not be used, as its pointer was borrowed from this variant.
  capi::VariantClear(&child);
  ASSERT_EQ(c.Get(u"VariantValue", &got), S_OK);
  ASSERT_EQ(got.vt, VT_DISPATCH);
  capi::VARIANT copy = Value(VT_EMPTY, 0);
  ASSERT_EQ(capi::VariantCopy(&copy, &got), S_OK);
  // VariantCopy gave copy a reference of its own, so the object stays usable through it after got
  // is cleared.
  capi::VariantClear(&got);
  CCaller back{copy.pdispVal};
  ASSERT_EQ(back.Get(u"IntValue", &got), S_OK);
  EXPECT_EQ(got.lVal, 11);
  capi::VariantClear(&copy);

  EXPECT_EQ(CanUnloadTestServer(), S_FALSE);
  // The count of 0 shows that no reference to the parent leaked above. The parent still held the
  // child in VariantValue, so the S_OK that follows also shows the child went with it.
  EXPECT_EQ(obj->lpVtbl->Release(obj), 0u);
  EXPECT_EQ(CanUnloadTestServer(), S_OK);
}

TEST(CFormTest, BadArgumentsGetResultCodesNotACrash) {
  CLSID clsid;
  EXPECT_EQ(capi::CLSIDFromProgID(u"Addin.NoSuchClass", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(capi::CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(capi::CLSIDFromProgID(u"Addin.VelkorTest", nullptr), E_POINTER);
  // Non-null on purpose: a failed creation has to set the out-pointer to null, as checked after
  // the call.
  void* p = reinterpret_cast<void*>(1);
  const CLSID unknown = velkor::com::MakeGUID("{0BADC0DE-0000-4000-8000-000000000001}");
  EXPECT_EQ(capi::CoCreateInstance(&unknown, nullptr, CLSCTX_ALL, &IID_IDispatch, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(capi::CoCreateInstance(nullptr, nullptr, CLSCTX_ALL, &IID_IDispatch, &p), E_INVALIDARG);
  EXPECT_EQ(capi::CoCreateInstance(&unknown, nullptr, CLSCTX_ALL, nullptr, &p), E_INVALIDARG);
  EXPECT_EQ(capi::CoCreateInstance(&unknown, nullptr, CLSCTX_ALL, &IID_IDispatch, nullptr),
            E_POINTER);
  EXPECT_EQ(capi::VariantClear(nullptr), E_INVALIDARG);
  EXPECT_EQ(capi::VariantCopy(nullptr, nullptr), E_INVALIDARG);
  // Returns nothing to check; the test is that the call comes back.
  capi::VariantInit(nullptr);
  EXPECT_EQ(capi::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  capi::CoUninitialize();

  capi::IDispatch* obj = CreateCObject();
  ASSERT_TRUE(obj);
  void* v = nullptr;
  // A non-null outer object asks for aggregation, which the class refuses.
  EXPECT_EQ(capi::CoCreateInstance(&CLSID_VelkorTest, obj, CLSCTX_ALL, &IID_IDispatch, &v),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(obj->lpVtbl->QueryInterface(obj, &IID_IDispatch, nullptr), E_POINTER);
  EXPECT_EQ(obj->lpVtbl->QueryInterface(obj, nullptr, &v), E_INVALIDARG);
  EXPECT_EQ(obj->lpVtbl->GetTypeInfoCount(obj, nullptr), E_POINTER);
  capi::ITypeInfo* info = nullptr;
  // Index 0 is already out of range, in keeping with a type info count of 0.
  EXPECT_EQ(obj->lpVtbl->GetTypeInfo(obj, 0, 0, &info), DISP_E_BADINDEX);
  DISPID id = 0;
  EXPECT_EQ(obj->lpVtbl->GetIDsOfNames(obj, &IID_NULL, nullptr, 1, 0, &id), E_POINTER);
  // Differs from the call above: here the array exists and its one entry is null, so both levels
  // of pointer need a check.
  capi::OLECHAR* noName[] = {nullptr};
  EXPECT_EQ(obj->lpVtbl->GetIDsOfNames(obj, &IID_NULL, noName, 1, 0, &id), E_POINTER);
  std::u16string unknownName = u"NoSuchMember";
  capi::OLECHAR* names[] = {unknownName.data()};
  EXPECT_EQ(obj->lpVtbl->GetIDsOfNames(obj, &IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(obj->lpVtbl->Invoke(obj, 1, &IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr,
                                nullptr, nullptr),
            E_POINTER);
  // The third field is the argument count: it claims one argument while the argument array is
  // null.
  capi::DISPPARAMS noArgs{nullptr, nullptr, 1, 0};
  EXPECT_EQ(obj->lpVtbl->Invoke(obj, 1, &IID_NULL, 0, DISPATCH_PROPERTYGET, &noArgs, nullptr,
                                nullptr, nullptr),
            E_POINTER);
  obj->lpVtbl->Release(obj);
}

TEST(CFormTest, OneObjectIsOnePointerHoweverItReachesTheClient) {
  capi::IDispatch* obj = CreateCObject();
  ASSERT_TRUE(obj);
  CCaller c{obj};
  capi::VARIANT child = Value(VT_EMPTY, 0);
  ASSERT_EQ(c.Call(u"CreateChild", DISPATCH_METHOD, {}, &child), S_OK);
  ASSERT_EQ(c.Put(u"VariantValue", child), S_OK);
  capi::VARIANT first = Value(VT_EMPTY, 0), second = Value(VT_EMPTY, 0);
  ASSERT_EQ(c.Get(u"VariantValue", &first), S_OK);
  ASSERT_EQ(c.Get(u"VariantValue", &second), S_OK);
  ASSERT_EQ(first.vt, VT_DISPATCH);
  ASSERT_EQ(second.vt, VT_DISPATCH);
  // Its IUnknown is the same pointer from each of them, as COM's identity rule has it.
  void* unk1 = nullptr;
  void* unk2 = nullptr;
  ASSERT_EQ(first.pdispVal->lpVtbl->QueryInterface(first.pdispVal, &IID_IUnknown, &unk1), S_OK);
  ASSERT_EQ(second.pdispVal->lpVtbl->QueryInterface(second.pdispVal, &IID_IUnknown, &unk2), S_OK);
  EXPECT_EQ(unk1, unk2);
  // The identity holds across routes: the pointer CreateChild returned, and those read back from
  // the property, lead to the same IUnknown. child keeps its reference meanwhile, so its address
  // cannot have been reused for another object.
  EXPECT_EQ(unk1, child.pdispVal);
  // The two pointers are equal, but each QueryInterface added a reference, so both are released.
  for (void* u : {unk1, unk2})
    static_cast<capi::IUnknown*>(u)->lpVtbl->Release(static_cast<capi::IUnknown*>(u));
  capi::VariantClear(&first);
  capi::VariantClear(&second);
  // Threads handing the object out and letting it go at once: a bridge whose
  // last reference is going is never handed out again.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([obj] {
      // Each thread has its own CCaller because Call writes argErr and excep; only the object is
      // shared. The threads hold no reference to it, so they are joined before obj is released.
      CCaller mine{obj};
      for (int i = 0; i < 200; ++i) {
        capi::VARIANT got = Value(VT_EMPTY, 0);
        EXPECT_EQ(mine.Get(u"VariantValue", &got), S_OK);
        capi::VariantClear(&got);
      }
    });
  for (std::thread& t : threads) t.join();
  // Every reference released, the object goes.
  capi::VariantClear(&child);
  // Overwriting the property drops the parent's reference to the child. The S_OK at the end then
  // needs all of the threads' 800 gets to have been matched by a clear.
  ASSERT_EQ(c.Put(u"VariantValue", Value(VT_EMPTY, 0)), S_OK);
  obj->lpVtbl->Release(obj);
  EXPECT_EQ(CanUnloadTestServer(), S_OK);
}

// A C++ object whose calls throw, as a faulty one may.
class TThrowingObject final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // The comma expression nulls the out-pointer first and then yields E_NOINTERFACE as the return
    // value.
    if (riid != IID_IUnknown && riid != IID_IDispatch) return *ppv = nullptr, E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The count is kept in a local because refs_ no longer exists after delete this.
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(uint32_t*) override { throw std::runtime_error("no count"); }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { throw std::bad_alloc(); }
  HRESULT GetIDsOfNames(REFIID, const std::string*, uint32_t, LCID, DISPID*) override {
    throw std::bad_alloc();
  }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, OleVariant*, EXCEPINFO*,
                 uint32_t*) override {
    throw std::runtime_error("Invoke failed");
  }

 private:
  // Starts at 1 for the creator, so the pointer from new has to go into ComPtr::Attach; the plain
  // ComPtr constructor would add a second reference that nobody releases.
  std::atomic<uint32_t> refs_{1};
};

TEST(CFormTest, NothingThrowsAcrossTheCBoundary) {
  ComPtr<IDispatch> object = ComPtr<IDispatch>::Attach(new TThrowingObject);
  void* p = nullptr;
  // The bridge comes with a reference the test owns and releases at the end, apart from the one
  // that object keeps on the C++ side.
  ASSERT_EQ(cform::MakeCForm(object.Get(), IID_IDispatch, &p), S_OK);
  auto* obj = static_cast<capi::IDispatch*>(p);
  std::u16string name = u"Anything";
  capi::OLECHAR* names[] = {name.data()};
  DISPID id = 0;
  capi::DISPPARAMS none{nullptr, nullptr, 0, 0};
  capi::VARIANT result = Value(VT_EMPTY, 0);
  // The exception type picks the code: bad_alloc becomes E_OUTOFMEMORY here, and the runtime_error
  // from Invoke becomes E_UNEXPECTED below. The arguments are valid, so the calls get past the
  // null checks and reach the throwing object.
  EXPECT_EQ(obj->lpVtbl->GetIDsOfNames(obj, &IID_NULL, names, 1, 0, &id), E_OUTOFMEMORY);
  EXPECT_EQ(
      obj->lpVtbl->Invoke(obj, 1, &IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
      E_UNEXPECTED);
  EXPECT_EQ(result.vt, VT_EMPTY);
  obj->lpVtbl->Release(obj);
}

// A typed C form of the test interface's first slots, as a library registers one.
struct TestObjectVtbl {
  // Has to stay the first member: lpVtbl points at this struct but is typed as the IDispatch
  // table, and the test casts it back to reach the slots behind it.
  capi::IDispatchVtbl dispatch;
  HRESULT (*Get_IntValue)(capi::IDispatch* This, int32_t* Value);
  HRESULT (*Set_IntValue)(capi::IDispatch* This, int32_t Value);
};
// The seven IDispatch slots are the bridge's shared functions, listed in table order. The typed
// slots are captureless lambdas, which convert to plain function pointers, and they reach the C++
// object through TargetAs.
const TestObjectVtbl kTestObjectVtbl = {
    {&cform::QueryInterface, &cform::AddRef, &cform::Release, &cform::GetTypeInfoCount,
     &cform::GetTypeInfo, &cform::GetIDsOfNames, &cform::Invoke},
    [](capi::IDispatch* This, int32_t* Value) {
      return cform::TargetAs<ITestObject2>(This)->Get_IntValue(Value);
    },
    [](capi::IDispatch* This, int32_t Value) {
      return cform::TargetAs<ITestObject2>(This)->Set_IntValue(Value);
    },
};
const IID kTestObjectIids[] = {ITestObject2::iid, ITestObject::iid};
// The 2 must match the length of kTestObjectIids. The form refers to the array and the table by
// address, so all three are namespace-scope constants that outlive any bridge using them.
const cform::TCForm kTestObjectForm{kTestObjectIids, 2, &kTestObjectVtbl};

TEST(CFormTest, ARegisteredTypedFormServesItsInterfacesAndIDispatch) {
  // Registered before the object is made, because the new bridge is expected to carry this table
  // from the start.
  cform::RegisterCForm(&kTestObjectForm);
  capi::IDispatch* obj = CreateCObject();
  ASSERT_TRUE(obj);
  ASSERT_EQ(static_cast<const void*>(obj->lpVtbl), &kTestObjectVtbl);
  for (const IID& iid : kTestObjectIids) {
    void* typed = nullptr;
    ASSERT_EQ(obj->lpVtbl->QueryInterface(obj, &iid, &typed), S_OK);
    EXPECT_EQ(typed, obj);
    // typed is the same pointer as obj, so the reference it brought is released through obj.
    obj->lpVtbl->Release(obj);
  }
  // The typed slot and the late-bound road reach the same object.
  auto* vtbl = reinterpret_cast<const TestObjectVtbl*>(obj->lpVtbl);
  ASSERT_EQ(vtbl->Set_IntValue(obj, 77), S_OK);
  capi::VARIANT got = Value(VT_EMPTY, 0);
  // The temporary CCaller owns nothing, so obj stays valid when it goes at the end of the
  // statement.
  ASSERT_EQ(CCaller{obj}.Get(u"IntValue", &got), S_OK);
  EXPECT_EQ(got.lVal, 77);
  int32_t read = 0;
  ASSERT_EQ(vtbl->Get_IntValue(obj, &read), S_OK);
  EXPECT_EQ(read, 77);
  obj->lpVtbl->Release(obj);
  EXPECT_EQ(CanUnloadTestServer(), S_OK);
}

}  // namespace
