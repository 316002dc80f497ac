// The C entry points and the C form of objects (ComC.h, ComCForm.h).

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/com/ComCForm.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ScalarStorage.h"
#include "platform/text/Utf8.h"

namespace velkor::com::cform {
namespace {

// A bridge: the C client's pointer is its address, its first word the vtable.
struct TBridge {
  const void* lpVtbl;
  // Starts at 1: that first reference belongs to the client the new bridge is handed to.
  std::atomic<uint32_t> refs{1};
  ComPtr<IUnknown> target;  // the typed slots' interface; the IDispatch for the generic form
  ComPtr<IDispatch> dispatch;
  const TCForm* form;         // null for the generic form
  ComPtr<IUnknown> identity;  // the object's IUnknown: its key among the live bridges
};
// Self casts a client's pointer straight to TBridge and OwnBridge reads its first word as the
// vtable, so lpVtbl must stay the first member and the layout standard.
static_assert(std::is_standard_layout_v<TBridge> && offsetof(TBridge, lpVtbl) == 0);

// The live bridges by object and form, so that an object reaches a C client
// as one pointer however often it is handed out (COM's identity rule). The
// entries do not count: a bridge leaves when its last reference goes.
struct TBridgeTable {
  std::mutex mutex;
  // An object may have several bridges at once, one for each form; the generic form's key has a
  // null form pointer.
  std::map<std::pair<const void*, const TCForm*>, TBridge*> bridges;
};
TBridgeTable& Bridges() {
  static auto* table = new TBridgeTable;
  return *table;
}

// Unchecked cast: This must be a bridge. Where a pointer may be a client's own object, OwnBridge
// has to decide first.
TBridge* Self(const void* This) {
  return static_cast<TBridge*>(const_cast<void*>(This));
}

// The generic form's vtable. Its address is also the mark by which OwnBridge knows such a bridge,
// so there must be one instance of it.
const capi::IDispatchVtbl kDispatchVtbl = {
    &QueryInterface, &AddRef, &Release, &GetTypeInfoCount, &GetTypeInfo, &GetIDsOfNames, &Invoke};

struct TFormTable {
  std::mutex mutex;
  std::vector<const TCForm*> forms;
};
// Never destroyed: a library's objects may outlive this library's statics.
TFormTable& Forms() {
  static auto* table = new TFormTable;
  return *table;
}

// Returns a copy, so that callers walk the forms and call into objects without holding the lock.
std::vector<const TCForm*> FormsSnapshot() {
  std::lock_guard lock(Forms().mutex);
  return Forms().forms;
}

bool Serves(const TCForm& form, REFIID riid) {
  for (size_t i = 0; i < form.IidCount; ++i)
    if (form.Iids[i] == riid) return true;
  return false;
}

// Is p one of the bridges made here (and not a C object of the client's)?
TBridge* OwnBridge(const void* p) {
  if (!p) return nullptr;
  // The first word of a COM object in C is its vtable pointer, so it can be read from a foreign
  // object too; only the address is compared, nothing is called.
  const void* vtbl = *static_cast<const void* const*>(p);
  if (vtbl == &kDispatchVtbl) return Self(p);
  for (const TCForm* form : FormsSnapshot())
    if (vtbl == form->Vtbl) return Self(p);
  return nullptr;
}

// Lays out a BSTR: a 4-byte length in bytes, the text, a 2-byte terminator. For len 3 the prefix
// is 6, the block 4 + 6 + 2 = 12 bytes, and the pointer returned is block + 4. A null text gives
// len zero characters.
capi::BSTR AllocBSTR(const char16_t* text, size_t len) {
  // Keeps the byte count within the 32-bit prefix.
  if (len > (UINT32_MAX - 8) / 2) return nullptr;
  const size_t bytes = len * sizeof(char16_t);
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + 2));
  if (!block) return nullptr;
  const uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* s = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  if (text)
    std::memcpy(s, text, bytes);
  else
    std::memset(s, 0, bytes);
  s[len] = 0;
  return s;
}

// Counts UTF-16 units from the prefix and not up to a terminator, so zeros inside the text count;
// a null string has length 0.
uint32_t BSTRLength(const char16_t* s) {
  if (!s) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(s) - sizeof bytes, sizeof bytes);
  return bytes / 2;
}

// The value a by-reference C variant points to, as a plain C variant
// (borrowing its BSTR or object).
HRESULT ReadByRef(const capi::VARIANT& ref, capi::VARIANT& out) {
  // The bits are copied without a new reference or string, so the caller must not clear out. A
  // pointer to a whole VARIANT is refused here; Invoke handles that case itself.
  out = capi::VARIANT{};
  out.vt = ref.vt & ~VT_BYREF;
  if (out.vt == VT_BSTR)
    out.bstrVal = *ref.pbstrVal;
  else if (out.vt == VT_DISPATCH)
    out.pdispVal = *ref.ppdispVal;
  else if (const size_t size = ScalarSize(out.vt))
    std::memcpy(&out.llVal, ref.byref, size);
  else
    return DISP_E_BADVARTYPE;
  return S_OK;
}

// Stores a value through a by-reference C variant, converted to its type;
// the BSTR or object it held is freed. Only types ReadByRef takes come here.
HRESULT WriteByRef(const capi::VARIANT& ref, const OleVariant& value) {
  const VARTYPE vt = ref.vt & ~VT_BYREF;
  // A number is stored in C as in C++, so OleVariant writes it.
  if (ScalarSize(vt)) return OleVariant::ByRef(vt, ref.byref).WriteByRef(value);
  if (vt == VT_VARIANT) {
    capi::VARIANT v;
    HRESULT hr = ToCVariant(value, &v);
    if (FAILED(hr)) return hr;
    // The old value is cleared only once the new one exists, so a failed conversion leaves the
    // client's variable as it was.
    capi::VariantClear(ref.pvarVal);
    *ref.pvarVal = v;
    return S_OK;
  }
  OleVariant typed;
  HRESULT hr = VariantChangeType(typed, value, 0, vt);
  if (FAILED(hr)) return hr;
  capi::VARIANT v;
  hr = ToCVariant(typed, &v);
  if (FAILED(hr)) return hr;
  if (vt == VT_BSTR) {
    capi::SysFreeString(*ref.pbstrVal);
    *ref.pbstrVal = v.bstrVal;
  } else {
    // The new pointer already carries its own reference. If it is the same bridge as the old one,
    // the count goes from 1 to 2 in ToCVariant and back to 1 here, so the bridge stays alive.
    if (*ref.ppdispVal) (*ref.ppdispVal)->lpVtbl->Release(*ref.ppdispVal);
    *ref.ppdispVal = v.pdispVal;
  }
  return S_OK;
}

// The texts are newly allocated BSTRs that pass to the client. An empty help file becomes a null
// pointer, while an empty source or description becomes a BSTR of length 0.
void ToCExcepInfo(const ::EXCEPINFO& in, capi::EXCEPINFO* out) {
  *out = capi::EXCEPINFO{};
  out->wCode = in.wCode;
  out->bstrSource = ToBSTR(in.bstrSource);
  out->bstrDescription = ToBSTR(in.bstrDescription);
  out->bstrHelpFile = in.bstrHelpFile.empty() ? nullptr : ToBSTR(in.bstrHelpFile);
  out->dwHelpContext = in.dwHelpContext;
  out->scode = in.scode;
}

// The object's live bridge of this form with one more reference, else a new
// one entered in the table.
void* Bridge(const TCForm* form, ComPtr<IUnknown> target, ComPtr<IDispatch> dispatch) {
  // QueryInterface for IUnknown gives the same pointer for an object whichever interface is asked,
  // which makes it fit for a key.
  ComPtr<IUnknown> identity;
  if (FAILED(target->QueryInterface(IID_IUnknown, identity.PutVoid())) || !identity)
    identity = target;
  TBridgeTable& table = Bridges();
  // Held from the lookup to the insertion, so that two threads can't make two bridges for one key.
  std::lock_guard lock(table.mutex);
  // A key not yet in the map gets a null entry, which the check below treats as no bridge.
  TBridge*& entry = table.bridges[{identity.Get(), form}];
  // One whose count reached 0 is on its way out: it is replaced, not revived.
  if (entry)
    for (uint32_t n = entry->refs.load(); n != 0;)
      if (entry->refs.compare_exchange_weak(n, n + 1)) return entry;
  // Overwrites the entry of a dying bridge, if there was one; Release notices that the entry is no
  // longer its own and leaves it alone.
  entry = new TBridge{form ? form->Vtbl : &kDispatchVtbl,
                      {1},
                      std::move(target),
                      std::move(dispatch),
                      form,
                      std::move(identity)};
  return entry;
}

}  // namespace

// Only the pointer is kept, so the form must outlive its use here. The order of registration is
// the order in which MakeCForm tries the forms.
void RegisterCForm(const TCForm* form) {
  std::lock_guard lock(Forms().mutex);
  Forms().forms.push_back(form);
}

// Picks a form for the object and returns its bridge with one reference for the caller. A request
// for a specific interface needs a registered form that lists it; IUnknown and IDispatch take the
// first form the object supports, else the generic one.
HRESULT MakeCForm(IUnknown* object, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!object) return E_POINTER;
  const bool generic = riid == IID_IUnknown || riid == IID_IDispatch;
  for (const TCForm* form : FormsSnapshot()) {
    if (!generic && !Serves(*form, riid)) continue;
    void* typed = nullptr;
    // Whichever listed interface was asked for, the object must give the form's first one, since
    // that is what the typed slots call.
    if (FAILED(object->QueryInterface(form->Iids[0], &typed)) || !typed) continue;
    ComPtr<IUnknown> target = ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(typed));
    ComPtr<IDispatch> dispatch;
    // The bridge's GetIDsOfNames and Invoke go through this pointer, so an object without
    // IDispatch gets no bridge of this form.
    if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.PutVoid()))) continue;
    *ppv = Bridge(form, std::move(target), std::move(dispatch));
    return S_OK;
  }
  if (!generic) return E_NOINTERFACE;
  ComPtr<IDispatch> dispatch;
  if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.PutVoid())) || !dispatch)
    return E_NOINTERFACE;
  ComPtr<IUnknown> target(dispatch.Get());
  *ppv = Bridge(nullptr, std::move(target), std::move(dispatch));
  return S_OK;
}

// Turns a caught exception into an HRESULT, because none may cross into C. Lack of memory is
// answered first, without the further work of HandleSafeCallException; if that call itself throws,
// the result is E_UNEXPECTED.
HRESULT Escaped(std::exception_ptr e) noexcept {
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
  }
  try {
    return HandleSafeCallException(e, GUID_NULL, "", "");
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The pointer is borrowed: the bridge keeps the reference, so it is valid only while the bridge
// lives.
IUnknown* Target(const void* This) {
  return Self(This)->target.Get();
}

HRESULT QueryInterface(capi::IDispatch* This, const capi::IID* riid, void** ppv) {
  return Guarded([&]() -> HRESULT {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!riid) return E_INVALIDARG;
    TBridge* self = Self(This);
    // IUnknown is the object's one pointer, whichever bridge is asked.
    if (*riid != IID_IUnknown &&
        (*riid == IID_IDispatch || (self->form && Serves(*self->form, *riid)))) {
      // The caller holds a reference, so the count is at least 1 and a plain increment is enough,
      // unlike in Bridge.
      ++self->refs;
      *ppv = This;
      return S_OK;
    }
    // Works on the target object, so a request for IUnknown leads through the table to a shared
    // bridge instead of returning This.
    return MakeCForm(self->target.Get(), *riid, ppv);
  });
}

uint32_t AddRef(capi::IDispatch* This) {
  return ++Self(This)->refs;
}

uint32_t Release(capi::IDispatch* This) {
  TBridge* self = Self(This);
  // The value is kept in a local because self may be gone by the return.
  const uint32_t left = --self->refs;
  if (left == 0) {
    {
      TBridgeTable& table = Bridges();
      std::lock_guard lock(table.mutex);
      auto it = table.bridges.find({self->identity.Get(), self->form});
      // Between the decrement and the lock another thread may have put a new bridge under this
      // key; erasing without the comparison would drop a live one.
      if (it != table.bridges.end() && it->second == self) table.bridges.erase(it);
    }
    // Done outside the lock: it releases the target, whose destructor may release other bridges
    // and so need the same mutex, which is not recursive.
    delete self;
  }
  return left;
}

// Reports no type information, in keeping with GetTypeInfo, which refuses every index.
HRESULT GetTypeInfoCount(capi::IDispatch*, uint32_t* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

HRESULT GetTypeInfo(capi::IDispatch*, uint32_t, capi::LCID, capi::ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  return DISP_E_BADINDEX;
}

// Converts the names to UTF-8 and passes them on in one call, since the first names the member and
// the rest its parameters. The client's interface ID is ignored and IID_NULL sent instead.
HRESULT GetIDsOfNames(capi::IDispatch* This, const capi::IID*, capi::OLECHAR** rgszNames,
                      uint32_t cNames, capi::LCID lcid, capi::DISPID* rgDispId) {
  return Guarded([&]() -> HRESULT {
    if (!rgszNames || !rgDispId) return E_POINTER;
    if (cNames == 0) return E_INVALIDARG;
    std::vector<std::string> names;
    names.reserve(cNames);
    for (uint32_t i = 0; i < cNames; ++i) {
      if (!rgszNames[i]) return E_POINTER;
      names.push_back(ToUtf8(rgszNames[i]));
    }
    return Self(This)->dispatch->GetIDsOfNames(IID_NULL, names.data(), cNames, lcid, rgDispId);
  });
}

HRESULT Invoke(capi::IDispatch* This, capi::DISPID dispIdMember, const capi::IID*, capi::LCID lcid,
               uint16_t wFlags, capi::DISPPARAMS* pDispParams, capi::VARIANT* pVarResult,
               capi::EXCEPINFO* pExcepInfo, uint32_t* puArgErr) {
  // The result is VT_EMPTY whatever fails, so that the caller may clear it.
  capi::VariantInit(pVarResult);
  return Guarded([&]() -> HRESULT {
    if (!pDispParams) return E_POINTER;
    const capi::DISPPARAMS& params = *pDispParams;
    if ((params.cArgs && !params.rgvarg) || (params.cNamedArgs && !params.rgdispidNamedArgs))
      return E_POINTER;
    // Named arguments are part of cArgs and not added to it, so there can't be more of them.
    if (params.cNamedArgs > params.cArgs) return E_INVALIDARG;
    // A by-reference argument points into values, written back after the call.
    std::vector<OleVariant> args(params.cArgs), values(params.cArgs);
    // From here on values must not be resized, as the by-reference arguments hold the addresses of
    // its elements.
    for (uint32_t i = 0; i < params.cArgs; ++i) {
      const capi::VARIANT& a = params.rgvarg[i];
      HRESULT hr = S_OK;
      if (!(a.vt & VT_BYREF)) {
        hr = FromCVariant(a, args[i]);
      } else if (!a.byref) {
        hr = E_POINTER;
      } else if ((a.vt & ~VT_BYREF) == VT_VARIANT) {
        hr = FromCVariant(*a.pvarVal, values[i]);
        args[i] = OleVariant::ByRef(&values[i]);
      } else {
        capi::VARIANT pointee;
        hr = ReadByRef(a, pointee);
        if (SUCCEEDED(hr)) hr = FromCVariant(pointee, values[i]);
        // For a pointer to a 32-bit 17, values[i] becomes 17 and the argument refers to that copy.
        // If the member doesn't assign it, 17 is what gets written back.
        if (SUCCEEDED(hr)) args[i] = values[i].RefTo();
      }
      if (FAILED(hr)) {
        // The index is the position in rgvarg, where COM keeps the arguments in reverse order.
        if (puArgErr) *puArgErr = i;
        return hr;
      }
    }
    ::DISPPARAMS cxx;
    cxx.rgvarg = args.data();
    cxx.cArgs = params.cArgs;
    cxx.rgdispidNamedArgs = params.rgdispidNamedArgs;
    cxx.cNamedArgs = params.cNamedArgs;
    OleVariant result;
    ::EXCEPINFO excep;
    HRESULT hr = Self(This)->dispatch->Invoke(dispIdMember, IID_NULL, lcid, wFlags, &cxx,
                                              pVarResult ? &result : nullptr, &excep, puArgErr);
    // Only a successful call changes the client's variables. A failed write doesn't stop the
    // remaining ones, but its code becomes the result, and the return value is then left VT_EMPTY.
    if (SUCCEEDED(hr))
      for (uint32_t i = 0; i < params.cArgs; ++i)
        if (params.rgvarg[i].vt & VT_BYREF) {
          HRESULT written = WriteByRef(params.rgvarg[i], values[i]);
          if (FAILED(written)) hr = written;
        }
    if (pVarResult && SUCCEEDED(hr)) hr = ToCVariant(result, pVarResult);
    // For other failures the client's structure stays untouched, so it should look at it only
    // after DISP_E_EXCEPTION.
    if (hr == DISP_E_EXCEPTION && pExcepInfo) ToCExcepInfo(excep, pExcepInfo);
    return hr;
  });
}

std::u16string ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  ForEachCodePoint(s, [&](char32_t cp) {
    // Code points beyond 16 bits become a surrogate pair. U+1F600 less 0x10000 is 0xF600: its
    // upper bits 0x3D give 0xD83D, its lower ten bits 0x200 give 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  });
  return out;
}

std::string ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // Joins a pair, and ++i consumes its second half: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. The bound on i + 1 covers a text that ends in a high surrogate.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    AppendUtf8(out, cp);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

// Null means that the allocation failed; an empty text still gives a real BSTR of length 0. The
// caller owns the result.
capi::BSTR ToBSTR(std::string_view utf8) {
  const std::u16string text = ToUtf16(utf8);
  return AllocBSTR(text.data(), text.size());
}

std::string FromBSTR(capi::BSTR s) {
  return s ? ToUtf8(std::u16string_view(s, BSTRLength(s))) : std::string();
}

// Reads src without taking over its string or reference, so the client still clears its own
// variant.
HRESULT FromCVariant(const capi::VARIANT& src, OleVariant& dest) {
  switch (src.vt) {
    case VT_EMPTY:
      dest = OleVariant();
      return S_OK;
    case VT_NULL:
      dest = OleVariant::Null();
      return S_OK;
    case VT_BOOL:
      // Any nonzero C boolean is true.
      dest = OleVariant(src.boolVal != VARIANT_FALSE);
      return S_OK;
    case VT_BSTR:
      dest = OleVariant(FromBSTR(src.bstrVal));
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      if (!src.punkVal) {
        // A null object keeps its variant type instead of turning into VT_EMPTY.
        dest = src.vt == VT_DISPATCH ? OleVariant(static_cast<IDispatch*>(nullptr))
                                     : OleVariant(static_cast<IUnknown*>(nullptr));
        return S_OK;
      }
      // Only objects that came from here have a C++ object behind them.
      TBridge* bridge = OwnBridge(src.punkVal);
      if (!bridge) return DISP_E_TYPEMISMATCH;
      // A VT_UNKNOWN source comes out as an IDispatch as well, since that is the interface each
      // bridge holds.
      dest = OleVariant(bridge->dispatch.Get());
      return S_OK;
    }
    default: {
      const size_t size = ScalarSize(src.vt);
      if (!size) return DISP_E_BADVARTYPE;
      // Sets the type first, so that DataPtr points to storage for that type before the raw bytes
      // are copied in.
      OleVariant v = OleVariant::ZeroOf(src.vt);
      std::memcpy(v.DataPtr(), &src.llVal, size);
      dest = std::move(v);
      return S_OK;
    }
  }
}

HRESULT ToCVariant(const OleVariant& value, capi::VARIANT* dest) {
  OleVariant src = value.Deref();
  // Overwrites dest without freeing anything, so it must not hold a value that still needs
  // clearing.
  capi::VariantInit(dest);
  switch (src.vt()) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_BSTR:
      dest->bstrVal = ToBSTR(src.bstrVal());
      if (!dest->bstrVal) return E_OUTOFMEMORY;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (src.punkVal()) {
        void* form = nullptr;
        IUnknown* object = src.vt() == VT_DISPATCH ? src.pdispVal() : src.punkVal();
        HRESULT hr =
            MakeCForm(object, src.vt() == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &form);
        if (FAILED(hr)) return hr;
        // The reference MakeCForm added passes to dest, and VariantClear gives it back.
        dest->punkVal = static_cast<capi::IUnknown*>(form);
      }
      break;
    default: {
      const size_t size = ScalarSize(src.vt());
      if (!size) return DISP_E_BADVARTYPE;
      std::memcpy(&dest->llVal, src.DataPtr(), size);
      break;
    }
  }
  // Set last, so that after an early return dest is still VT_EMPTY and harmless to clear.
  dest->vt = src.vt();
  return S_OK;
}

}  // namespace velkor::com::cform

namespace capi = velkor::capi;
namespace cform = velkor::com::cform;

HRESULT capi::CoCreateInstance(const CLSID* rclsid, void* pUnkOuter, uint32_t dwClsContext,
                               const IID* riid, void** ppv) {
  return cform::Guarded([&]() -> HRESULT {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!rclsid || !riid) return E_INVALIDARG;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    ComPtr<::IUnknown> object;
    // Asks for IUnknown and not for riid: the C++ interface pointer can't go to a C client, so
    // MakeCForm finds the form that serves riid.
    HRESULT hr = ::CoCreateInstance(*rclsid, nullptr, dwClsContext, IID_IUnknown, object.PutVoid());
    if (FAILED(hr)) return hr;
    return cform::MakeCForm(object.Get(), *riid, ppv);
  });
}

HRESULT capi::CLSIDFromProgID(const OLECHAR* lpszProgID, CLSID* lpclsid) {
  return cform::Guarded([&]() -> HRESULT {
    if (!lpclsid) return E_POINTER;
    if (!lpszProgID) return E_INVALIDARG;
    return ::CLSIDFromProgID(cform::ToUtf8(lpszProgID), lpclsid);
  });
}

capi::BSTR capi::SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return cform::AllocBSTR(psz, std::char_traits<char16_t>::length(psz));
}

// Unlike SysAllocString, which stops at the first zero, this takes len units as they are, zeros
// included.
capi::BSTR capi::SysAllocStringLen(const OLECHAR* strIn, uint32_t len) {
  return cform::AllocBSTR(strIn, len);
}

void capi::SysFreeString(BSTR bstrString) {
  // The block malloc returned begins 4 bytes before the text, at the length prefix, so only
  // strings made by AllocBSTR may come here.
  if (bstrString) std::free(reinterpret_cast<unsigned char*>(bstrString) - sizeof(uint32_t));
}

uint32_t capi::SysStringLen(BSTR pbstr) {
  return cform::BSTRLength(pbstr);
}

// Drops the old contents without freeing them; a variant that owns something needs VariantClear.
void capi::VariantInit(VARIANT* pvarg) {
  if (pvarg) *pvarg = VARIANT{};
}

// Frees only what the variant owns. A by-reference type such as VT_BYREF | VT_BSTR matches no
// case, so the variable it points to is left alone.
HRESULT capi::VariantClear(VARIANT* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (pvarg->punkVal) pvarg->punkVal->lpVtbl->Release(pvarg->punkVal);
      break;
    default:
      break;
  }
  *pvarg = VARIANT{};
  return S_OK;
}

HRESULT capi::VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  // The copy is finished before the destination is cleared: a failed allocation leaves the
  // destination intact, and an object held by both gains its reference before losing the old one.
  VARIANT copy = *pvargSrc;
  if (copy.vt == VT_BSTR && copy.bstrVal) {
    copy.bstrVal = SysAllocStringLen(copy.bstrVal, SysStringLen(copy.bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) && copy.punkVal) {
    copy.punkVal->lpVtbl->AddRef(copy.punkVal);
  }
  VariantClear(pvargDest);
  *pvargDest = copy;
  return S_OK;
}
