#pragma once
// The C form of C++ objects: what the C entry points (ComC.h) hand out.
//
// A C client gets a bridge: one pointer whose first word is a C vtable. Its
// IUnknown and IDispatch slots are the ones below (Invoke converting C
// VARIANTs and BSTRs to OleVariant and UTF-8 and back); the slots after them,
// when a library registered a typed C form for the object's interface, call
// the C++ interface's slots. A library registers its forms when it loads, so
// this layer knows no interface of its own.

#include <exception>
#include <string>
#include <string_view>

#include "platform/com/ComC.h"
#include "platform/com/Dispatch.h"
#include "platform/com/OleVariant.h"

namespace velkor::com::cform {

namespace capi = velkor::capi;

// A typed C form: the interfaces its vtable serves, the first being the one
// the typed slots call (a chain's newest, whose slots begin with the others').
struct TCForm {
  const IID* Iids = nullptr;
  size_t IidCount = 0;
  const void* Vtbl = nullptr;
};
// Enters a form in the process's table; the arrays stay alive with the library.
void RegisterCForm(const TCForm* form);

// The C form of an object for riid, with one reference: a typed form that
// serves riid (for IUnknown and IDispatch, a typed form of an interface the
// object has), else the generic IDispatch form; E_NOINTERFACE when none fits.
HRESULT MakeCForm(IUnknown* object, REFIID riid, void** ppv);

// Runs the body of a C entry point or slot: no exception may cross into C,
// so one that escapes becomes a result code (E_OUTOFMEMORY, or the error's
// own with the thread's error information set).
HRESULT Escaped(std::exception_ptr e) noexcept;
template <class F>
HRESULT Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return Escaped(std::current_exception());
  }
}

// The C++ interface behind a typed bridge (This is the C client's pointer).
IUnknown* Target(const void* This);
template <class I>
I* TargetAs(const void* This) {
  return static_cast<I*>(Target(This));
}

// The generic slots, shared by every form.
HRESULT QueryInterface(capi::IDispatch* This, const capi::IID* riid, void** ppv);
uint32_t AddRef(capi::IDispatch* This);
uint32_t Release(capi::IDispatch* This);
HRESULT GetTypeInfoCount(capi::IDispatch* This, uint32_t* pctinfo);
HRESULT GetTypeInfo(capi::IDispatch* This, uint32_t iTInfo, capi::LCID lcid,
                    capi::ITypeInfo** ppTInfo);
HRESULT GetIDsOfNames(capi::IDispatch* This, const capi::IID* riid, capi::OLECHAR** rgszNames,
                      uint32_t cNames, capi::LCID lcid, capi::DISPID* rgDispId);
HRESULT Invoke(capi::IDispatch* This, capi::DISPID dispIdMember, const capi::IID* riid,
               capi::LCID lcid, uint16_t wFlags, capi::DISPPARAMS* pDispParams,
               capi::VARIANT* pVarResult, capi::EXCEPINFO* pExcepInfo, uint32_t* puArgErr);

// Text between UTF-8 and UTF-16; a malformed sequence becomes U+FFFD.
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
// A new BSTR of the text (null when out of memory); the text of a BSTR
// (its length from the prefix, "" for null).
capi::BSTR ToBSTR(std::string_view utf8);
std::string FromBSTR(capi::BSTR s);

// A C value as an OleVariant (a BSTR copied, an object wrapped in its C++
// form's stand-in) and back (dest is overwritten, not cleared). Arrays and
// by-reference values do not convert: DISP_E_BADVARTYPE.
HRESULT FromCVariant(const capi::VARIANT& src, OleVariant& dest);
HRESULT ToCVariant(const OleVariant& src, capi::VARIANT* dest);

}  // namespace velkor::com::cform
