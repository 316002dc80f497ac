/*
 * Lets 1C reach an object's COM members by list index, working from the object's own type
 * information. InitializeAddin has to run first: it fills the property list, the method list and
 * the two name maps that the lookups read. A find call turns a name into an index, and the later
 * calls take that index, fetch the member id stored under it and go through
 * AddinDispatch()->Invoke. Lists and maps are rebuilt together, so an index holds only until the
 * next UpdateAddinLists.
 */
#include "automation/ActiveXControl1C.h"

#include <fmt/format.h>

#include <vector>

#include "platform/com/TypeInfo.h"

namespace velkor::automation {

namespace {

// Indexed by the type code itself, from VT_EMPTY = 0 to VT_DECIMAL = 14, so an entry added or
// moved would shift every name after it.
constexpr const char* kLowNames[] = {"VT_EMPTY",   "VT_NULL",     "VT_I2",     "VT_I4",
                                     "VT_R4",      "VT_R8",       "VT_CY",     "VT_DATE",
                                     "VT_BSTR",    "VT_DISPATCH", "VT_ERROR",  "VT_BOOL",
                                     "VT_VARIANT", "VT_UNKNOWN",  "VT_DECIMAL"};
// Codes 16 to 31, stored from index 0: VT_UI4 is 19 and sits at 19 - 16 = 3.
constexpr const char* kMidNames[] = {"VT_I1",     "VT_UI1",         "VT_UI2",   "VT_UI4",
                                     "VT_I8",     "VT_UI8",         "VT_INT",   "VT_UINT",
                                     "VT_VOID",   "VT_HRESULT",     "VT_PTR",   "VT_SAFEARRAY",
                                     "VT_CARRAY", "VT_USERDEFINED", "VT_LPSTR", "VT_LPWSTR"};
// Codes 64 to 72, stored from index 0: VT_CLSID is 72 and sits at 72 - 64 = 8.
constexpr const char* kHighNames[] = {
    "VT_FILETIME",      "VT_BLOB",        "VT_STREAM", "VT_STORAGE", "VT_STREAMED_OBJECT",
    "VT_STORED_OBJECT", "VT_BLOB_OBJECT", "VT_CF",     "VT_CLSID"};

// The key of a name in the lookup maps: case folded as 1C compares names.
std::string NameKey(std::string_view Name) {
  return velkor::LowerCase(Name);
}

// A value as text for the log; "" when it has no text form.
std::string ValueText(const OleVariant& Value) {
  // A conversion that throws is swallowed, so a value without a text form cannot break the call
  // that is being logged.
  try {
    return VarToStr(Value);
  } catch (...) {
    return {};
  }
}

bool ConvertsToTrue(const OleVariant& Value) {
  // A value that does not convert counts as false, which keeps the exception from leaving through
  // a COM method.
  try {
    return Value.AsBool();
  } catch (...) {
    return false;
  }
}

}  // namespace

TAddin1CCore::TAddin1CCore(std::string ClassName) : FClassName(std::move(ClassName)) {}

TAddin1CCore::~TAddin1CCore() {
  // This may create the logger just for the one line. FLogger is still usable here because members
  // are destroyed after the destructor body.
  GetLogger().Debug("Destroy");
}

TLogger& TAddin1CCore::GetLogger() {
  // Made at the first use and kept, so all later messages of the object go through the same
  // logger.
  if (!FLogger) FLogger = std::make_unique<TLogger>(FClassName);
  return *FLogger;
}

void TAddin1CCore::SetLanguage(const std::string& LangType) {
  (void)LangType;
}

bool TAddin1CCore::IsSecretParam(const std::string& Method, uint32_t Index,
                                 const OleVariant* Elements, uint32_t Count) {
  (void)Method;
  (void)Index;
  (void)Elements;
  (void)Count;
  // By default nothing is secret. A derived class that overrides this gets "**" in place of the
  // value in the log of DoCallAsFunc, while the type is still written.
  return false;
}

std::string TAddin1CCore::vtToStr(uint16_t vt) {
  // The low byte picks the base name and the top four bits the prefix: 0x4008 has low byte 8 and
  // flag 0x4000, which gives VT_BYREF+VT_BSTR. A code in a gap between the tables, such as 15, is
  // printed as the whole value in hex, 0x000f.
  const unsigned low = vt & 0xFF;
  std::string name;
  if (low <= 14)
    name = kLowNames[low];
  else if (low >= 16 && low <= 31)
    name = kMidNames[low - 16];
  else if (low >= 64 && low <= 72)
    name = kHighNames[low - 64];
  else
    name = fmt::format("Unknown type: 0x{:04x}", vt);
  // One flag is matched at a time. With two set, as in 0x6008, no case applies and the bare name,
  // here VT_BSTR, is returned.
  switch (vt & 0xF000) {
    case 0x1000:
      return "VT_VECTOR+" + name;
    case 0x2000:
      return "VT_ARRAY+" + name;
    case 0x4000:
      return "VT_BYREF+" + name;
    case 0x8000:
      return "VT_RESERVED+" + name;
    default:
      return name;
  }
}

void TAddin1CCore::InitializeAddin() {
  GetLogger().Debug("Initialize");
  FProps.Clear();
  FMethods.Clear();
  UpdateAddinLists();
}

void TAddin1CCore::UpdateAddinLists() {
  GetLogger().Debug("UpdateAddinLists");
  // The maps hold positions in these lists, so all four are emptied together; a map entry left
  // over would lead to the wrong member.
  FProps.Clear();
  FMethods.Clear();
  FPropIndex.clear();
  FMethodIndex.clear();
  IDispatch* self = AddinDispatch();
  ComPtr<ITypeInfo> info;
  // Without a dispatch or type information the lists stay empty: both counts are then 0 and every
  // name lookup misses.
  if (!self || FAILED(self->GetTypeInfo(0, 0, info.ReleaseAndGetAddressOf())) || !info) return;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) return;
  for (uint32_t i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* desc = nullptr;
    if (FAILED(info->GetFuncDesc(i, &desc)) || !desc) continue;
    std::string name;
    std::string help;
    // A member whose names cannot be read is left out, but its descriptor still has to be released
    // before the loop goes on.
    if (FAILED(info->GetDocumentation(desc->memid, &name, &help, nullptr, nullptr))) {
      info->ReleaseFuncDesc(desc);
      continue;
    }
    // The help string is the Russian name; the type information hands it
    // over as the UTF-8 text it was declared with.
    switch (desc->invkind) {
      case INVOKE_FUNC: {
        TAddinFunc& f = FMethods.Add();
        f.MemId = desc->memid;
        f.EngName = name;
        f.RusName = help;
        f.retType = desc->elemdescFunc.tdesc.vt;
        for (int16_t p = 0; p < desc->cParams; ++p) {
          const ELEMDESC& e = desc->lprgelemdescParam[p];
          TAddinParam& param = f.Params().Add();
          param.vt = e.tdesc.vt;
          param.isPtr = e.tdesc.vt == VT_PTR;
          // A pointer is replaced by the type it points to, one level deep: a BSTR* parameter gets
          // vt VT_BSTR with isPtr set. DoCallAsFunc compares this vt with the type of the element
          // 1C passed.
          if (param.isPtr) param.vt = e.tdesc.lptdesc ? e.tdesc.lptdesc->vt : uint16_t{VT_EMPTY};
          param.wParamFlags = e.paramdesc.wParamFlags;
          // The default value structure is meaningful only when the flag is set, so the flag is
          // tested before the pointer is followed.
          if ((param.wParamFlags & kParamHasDefault) && e.paramdesc.pparamdescex)
            param.DefVal = *e.paramdesc.pparamdescex;
        }
        break;
      }
      case INVOKE_PROPERTYGET: {
        TAddinProp& p = FProps.Add();
        p.MemId = desc->memid;
        p.EngName = name;
        p.RusName = help;
        p.IsReadable = true;
        p.vt = desc->elemdescFunc.tdesc.vt;
        break;
      }
      default:
        // A putter marks its property writable; a property without a getter
        // is not offered.
        for (int32_t k = FProps.GetCount() - 1; k >= 0; --k) {
          TAddinProp& p = FProps.GetItem(k);
          if (p.MemId == desc->memid) {
            p.IsWritable = true;
            break;
          }
        }
        break;
    }
    // All branches of the switch come through here, since their breaks leave the switch and not
    // the outer loop. The type information owns the descriptor and must get it back.
    info->ReleaseFuncDesc(desc);
  }
  info->ReleaseTypeAttr(attr);
  IndexNames();
}

void TAddin1CCore::IndexNames() {
  for (int32_t i = 0; i < FProps.GetCount(); ++i) {
    const TAddinProp& p = FProps.GetItem(i);
    // emplace leaves an existing key alone, so the lowest index wins when two members share a
    // name. Both languages go into one map and lead to the same index.
    FPropIndex.emplace(NameKey(p.EngName), i);
    FPropIndex.emplace(NameKey(p.RusName), i);
  }
  for (int32_t i = 0; i < FMethods.GetCount(); ++i) {
    const TAddinFunc& f = FMethods.GetItem(i);
    FMethodIndex.emplace(NameKey(f.EngName), i);
    FMethodIndex.emplace(NameKey(f.RusName), i);
  }
  // An empty help string is no name.
  FPropIndex.erase(std::string());
  FMethodIndex.erase(std::string());
}

// ---------------------------------------------------------- ILanguageExtender

HRESULT TAddin1CCore::DoRegisterExtensionAs(std::string* Name) {
  if (!Name) return E_POINTER;
  *Name = ExtensionName();
  return S_OK;
}

HRESULT TAddin1CCore::DoGetNProps(int32_t* Count) {
  GetLogger().Debug("TActiveXControl1C.GetNProps");
  if (!Count) return E_POINTER;
  *Count = FProps.GetCount();
  GetLogger().Debug(fmt::format("TActiveXControl1C.GetNProps({})={}", *Count, 0));
  return S_OK;
}

HRESULT TAddin1CCore::DoFindProp(const std::string& Name, int32_t* Index) {
  if (!Index) return E_POINTER;
  auto it = FPropIndex.find(NameKey(Name));
  *Index = it == FPropIndex.end() ? -1 : it->second;
  // A miss is reported twice, as index -1 and as S_FALSE, which is still a success code to the
  // FAILED macro.
  HRESULT hr = *Index < 0 ? S_FALSE : S_OK;
  GetLogger().Debug(fmt::format("FindProp({}, {})={}", Name, *Index, hr));
  return hr;
}

HRESULT TAddin1CCore::DoGetPropName(int32_t Index, int32_t Alias, std::string* Name) {
  GetLogger().Debug("TActiveXControl1C.GetPropName");
  if (!Name) return E_POINTER;
  if (!FProps.ValidIndex(Index)) {
    // Cleared so that the caller is not left with the name from an earlier call.
    Name->clear();
    return S_FALSE;
  }
  // Alias 0 selects the English name and any other value the Russian one.
  const TAddinProp& p = FProps.GetItem(Index);
  *Name = Alias == 0 ? p.EngName : p.RusName;
  return S_OK;
}

HRESULT TAddin1CCore::DoGetPropVal(int32_t Index, OleVariant* Value) {
  GetLogger().Debug("TActiveXControl1C.GetPropVal");
  if (!Value) return E_POINTER;
  // Emptied before the index check, so an index out of range yields an empty value and not the
  // caller's old one.
  Value->Clear();
  // 1C asks with an index FindProp gave; anything else reads nothing.
  if (!FProps.ValidIndex(Index)) return S_FALSE;
  const TAddinProp& p = FProps.GetItem(Index);
  DISPPARAMS none;
  HRESULT hr = AddinDispatch()->Invoke(p.MemId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, Value,
                                       nullptr, nullptr);
  // The result is reshaped whatever Invoke returned: a Boolean becomes the integer 1 or 0 and a
  // currency a double. The code in hr is passed on unchanged, so a failed read of a Boolean gives
  // 0 together with the error.
  if (p.vt == VT_BOOL) {
    *Value = OleVariant(int32_t{ConvertsToTrue(*Value) ? 1 : 0});
  } else if (p.vt == VT_CY) {
    double d = 0;
    try {
      // An empty value counts as 0 without a conversion being tried.
      d = Value->IsEmpty() ? 0.0 : Value->AsDouble();
    } catch (...) {
      d = 0;
    }
    *Value = OleVariant(d);
  }
  return hr;
}

HRESULT TAddin1CCore::DoSetPropVal(int32_t Index, OleVariant* Value) {
  GetLogger().Debug("TActiveXControl1C.SetPropVal");
  if (!Value) return E_POINTER;
  if (!FProps.ValidIndex(Index)) return S_FALSE;
  const TAddinProp& p = FProps.GetItem(Index);
  // IDispatch expects the new value of a property put as a named argument with this id; hence one
  // argument, of which one is named.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{Value, &named, 1, 1};
  return AddinDispatch()->Invoke(p.MemId, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                                 nullptr, nullptr);
}

HRESULT TAddin1CCore::DoIsPropReadable(int32_t Index, int32_t* Value) {
  GetLogger().Debug("TActiveXControl1C.IsPropReadable");
  if (!Value) return E_POINTER;
  if (!FProps.ValidIndex(Index)) return S_FALSE;
  *Value = FProps.GetItem(Index).IsReadable ? 1 : 0;
  return S_OK;
}

HRESULT TAddin1CCore::DoIsPropWritable(int32_t Index, int32_t* Value) {
  GetLogger().Debug("TActiveXControl1C.IsPropWritable");
  if (!Value) return E_POINTER;
  if (!FProps.ValidIndex(Index)) return S_FALSE;
  *Value = FProps.GetItem(Index).IsWritable ? 1 : 0;
  return S_OK;
}

HRESULT TAddin1CCore::DoGetNMethods(int32_t* Count) {
  GetLogger().Debug("TActiveXControl1C.GetNMethods");
  if (!Count) return E_POINTER;
  *Count = FMethods.GetCount();
  GetLogger().Debug(fmt::format("TActiveXControl1C.GetNMethods({})={}", *Count, 0));
  return S_OK;
}

HRESULT TAddin1CCore::DoFindMethod(const std::string& Name, int32_t* Index) {
  if (!Index) return E_POINTER;
  auto it = FMethodIndex.find(NameKey(Name));
  *Index = it == FMethodIndex.end() ? -1 : it->second;
  HRESULT hr = *Index < 0 ? S_FALSE : S_OK;
  GetLogger().Debug(fmt::format("FindMethod({}, {})={}", Name, *Index, hr));
  return hr;
}

HRESULT TAddin1CCore::DoGetMethodName(int32_t Index, int32_t Alias, std::string* Name) {
  if (!Name) return E_POINTER;
  HRESULT hr = S_FALSE;
  // Cleared first because the log line below prints the name on both paths.
  Name->clear();
  if (FMethods.ValidIndex(Index)) {
    const TAddinFunc& f = FMethods.GetItem(Index);
    *Name = Alias == 0 ? f.EngName : f.RusName;
    hr = S_OK;
  }
  GetLogger().Debug(
      fmt::format("TActiveXControl1C.GetMethodName({},{},{})={}", Index, Alias, *Name, hr));
  return hr;
}

HRESULT TAddin1CCore::DoGetNParams(int32_t Index, int32_t* Count) {
  GetLogger().Debug("TActiveXControl1C.GetNParams");
  if (!Count) return E_POINTER;
  HRESULT hr = S_FALSE;
  if (FMethods.ValidIndex(Index)) {
    *Count = FMethods.GetItem(Index).Params().GetCount();
    hr = S_OK;
  }
  GetLogger().Debug(fmt::format("TActiveXControl1C.GetNParams({}, {})={}", Index, *Count, hr));
  return hr;
}

HRESULT TAddin1CCore::DoGetParamDefValue(int32_t Index, int32_t ParamIndex, OleVariant* Value) {
  GetLogger().Debug("TActiveXControl1C.GetParamDefValue");
  (void)Value;
  // No member declares a default value: the value stays as the host gave it.
  if (FMethods.ValidIndex(Index)) (void)FMethods.GetItem(Index).Params().ValidIndex(ParamIndex);
  return S_OK;
}

HRESULT TAddin1CCore::DoHasRetVal(int32_t Index, int32_t* Value) {
  GetLogger().Debug("TActiveXControl1C.HasRetVal");
  if (!Value) return E_POINTER;
  // Only VT_VOID counts as no return value; a method declared to return VT_HRESULT answers 1.
  if (FMethods.ValidIndex(Index)) *Value = FMethods.GetItem(Index).retType == VT_VOID ? 0 : 1;
  return S_OK;
}

HRESULT TAddin1CCore::DoCallAsProc(int32_t Index, SafeArray** Params) {
  // A throwaway result, needed because DoCallAsFunc refuses a null RetValue. Whatever the method
  // returns is dropped here.
  OleVariant ret(uint8_t{0});
  HRESULT hr = DoCallAsFunc(Index, &ret, Params);
  GetLogger().Debug(fmt::format("TActiveXControl1C.CallAsProc({})={}", Index, hr));
  return hr;
}

HRESULT TAddin1CCore::DoCallAsFunc(int32_t Index, OleVariant* RetValue, SafeArray** Params) {
  GetLogger().Debug(fmt::format("{}({})", "TActiveXControl1C.CallAsFunc", Index));
  if (!RetValue) return E_POINTER;
  // 1C calls with an index FindMethod gave; anything else runs nothing.
  if (!FMethods.ValidIndex(Index)) return S_FALSE;
  const TAddinFunc& f = FMethods.GetItem(Index);
  // A missing array is the same as a call without arguments.
  SafeArray* array = Params ? *Params : nullptr;
  // The elements are used in place as OleVariant below, so an array of any other element type has
  // to be turned away first.
  if (array && array->ElemType() != VT_VARIANT) return E_INVALIDARG;

  const uint32_t n = array ? array->Count() : 0;
  std::vector<OleVariant> args(n);
  enum class TTemp : uint8_t { kNone, kString, kInteger };
  std::vector<TTemp> temps(n, TTemp::kNone);
  // The arguments may point into strings and integers, so both get their full size here and must
  // not grow before Invoke has returned.
  std::vector<std::string> strings(n);
  std::vector<int32_t> integers(n, 0);
  auto element = [&](uint32_t i) {
    // Counts from 0 whatever the lower bound: in an array starting at 1, i = 0 is element 1.
    return static_cast<OleVariant*>(array->ElementPtr(array->LBound() + static_cast<int32_t>(i)));
  };

  std::string text;
  if (array) text = fmt::format("CallAsFunc params ({}):", n);
  for (uint32_t i = 0; i < n; ++i) {
    OleVariant& e = *element(i);
    const bool secret = IsSecretParam(f.EngName, i, element(0), n);
    text = fmt::format("{} {}:{},", text, vtToStr(e.vt()), secret ? "**" : ValueText(e));
    // Extra elements beyond the declared parameters go in as plain
    // arguments; the dispatch refuses their count.
    const TAddinParam* p = static_cast<int32_t>(i) < f.Params().GetCount()
                               ? &f.Params().GetItem(static_cast<int32_t>(i))
                               : nullptr;
    // Invoke expects the arguments last to first: with n = 3, element 0 goes to args[2] and
    // element 2 to args[0].
    OleVariant& slot = args[n - 1 - i];
    if (p && (p->wParamFlags & kParamOut) && p->vt != VT_VARIANT) {
      // An empty element has no storage of the declared type to refer to, so the member writes
      // into a temporary, which is copied to the element after the call.
      if (e.IsEmpty() && p->vt == VT_BSTR) {
        slot = OleVariant::ByRef(VT_BSTR, &strings[i]);
        temps[i] = TTemp::kString;
      } else if (e.IsEmpty() && p->vt == VT_I4) {
        slot = OleVariant::ByRef(VT_I4, &integers[i]);
        temps[i] = TTemp::kInteger;
      } else if (e.IsByRef() || e.vt() == p->vt) {
        // The member writes its value straight into the array element.
        slot = e.IsByRef() ? e : e.RefTo();
      } else {
        // An element of another type (a string where a number goes out, or
        // an empty Boolean) takes the value whole.
        slot = OleVariant::ByRef(&e);
      }
    } else {
      slot = OleVariant::ByRef(&e);
    }
  }
  // Drops the comma after the last parameter, or the colon when the array has no elements.
  if (!text.empty()) text.pop_back();
  GetLogger().Debug(text);
  GetLogger().Debug(fmt::format("{} {} {}", "Invoke ", f.EngName, f.RusName));

  EXCEPINFO excep;
  RetValue->Clear();
  DISPPARAMS dp{args.empty() ? nullptr : args.data(), nullptr, n, 0};
  HRESULT hr = AddinDispatch()->Invoke(f.MemId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp,
                                       RetValue, &excep, nullptr);
  // The temporaries go back even when the call failed, so an element that was empty then holds the
  // text or number left in them, "" or 0 if the member wrote nothing.
  for (uint32_t i = 0; i < n; ++i) {
    if (temps[i] == TTemp::kString) *element(i) = OleVariant(strings[i]);
    if (temps[i] == TTemp::kInteger) *element(i) = OleVariant(integers[i]);
  }
  // Here the result is made from a bool, where DoGetPropVal makes an int32_t.
  if (f.retType == VT_BOOL) *RetValue = OleVariant(ConvertsToTrue(*RetValue));
  GetLogger().Debug("RetValue:" + ValueText(*RetValue));
  const std::string result =
      fmt::format("Invoke: 0x{:08x} ({})", static_cast<uint32_t>(hr), SysErrorMessage(hr));
  // Anything but S_OK is logged as an error, other success codes such as S_FALSE included.
  if (hr == S_OK)
    GetLogger().Debug(result);
  else
    GetLogger().Error(result);
  return hr;
}

HRESULT TAddin1CCore::DoSetLocale(const std::string& Locale) {
  SetLanguage(Locale);
  return S_OK;
}

// ------------------------------------------------------------------ IInitDone

HRESULT TAddin1CCore::DoInit(IDispatch* Connection) {
  (void)Connection;
  return S_OK;
}

HRESULT TAddin1CCore::DoDone() {
  return S_OK;
}

HRESULT TAddin1CCore::DoGetInfo(SafeArray** Info) {
  // Only element 0 is written, and the caller has to supply the array. A failed write is ignored
  // and S_OK returned.
  if (Info && *Info) (void)(*Info)->PutElement(0, OleVariant("1000"));
  return S_OK;
}

}  // namespace velkor::automation
