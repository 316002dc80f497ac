/*
 * Turns a static table of member descriptors into a queryable description of a dispatch interface
 * and runs late-bound calls through it. The constructor copies the base's entries first, then its
 * own, and AddMember checks each against the C++ signature captured in the table before indexing
 * it by dispid and by folded name. Dispatch looks an entry up, converts the caller's arguments
 * into a row of variants of the declared types, lets the entry's call thunk read them from there,
 * and copies out values back only after success. The tables are written during construction alone,
 * and the description calls hand out pointers into them, so the object must outlive its users.
 */
#include "platform/com/TypeInfo.h"

#include <fmt/format.h>

#include <new>
#include <stdexcept>

#include "platform/com/ErrorInfo.h"
#include "platform/text/Utf8.h"

namespace velkor::com {

namespace {

// One UTF-8 code point folded to lower case for Latin, Cyrillic and Ё.
uint32_t FoldCodePoint(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;             // А..Я
  if (c >= 0x400 && c <= 0x40F) return c + 80;             // Ѐ..Џ, Ё
  // 0xD7 is the multiplication sign, sitting among the capitals; adding 32 would turn it into the
  // division sign 0xF7.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;  // Latin-1 capitals
  return c;
}

// Maps a declared type to the way its C++ argument is held. Signedness is ignored, so int32_t,
// uint32_t and a 32-bit enum all match VT_I4. The array flag is tested first because an array of
// any element type is held as one SafeArray pointer. A type without a C++ counterpart here,
// VT_VOID included, throws, which stops the construction of the type information.
TStorage StorageOf(VARTYPE vt) {
  if (vt & VT_ARRAY) return TStorage::kArr;
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return TStorage::kS8;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return TStorage::kS16;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_HRESULT:
      return TStorage::kS32;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
      return TStorage::kS64;
    case VT_R4:
      return TStorage::kF32;
    case VT_R8:
    case VT_DATE:
      return TStorage::kF64;
    case VT_BSTR:
      return TStorage::kStr;
    case VT_VARIANT:
      return TStorage::kVar;
    case VT_DISPATCH:
      return TStorage::kDisp;
    case VT_UNKNOWN:
      return TStorage::kUnk;
    default:
      throw std::logic_error(fmt::format("variant type {} cannot be declared", vt));
  }
}

// Tells whether a slot for the value follows the parameter slots. A put entry also carries a Type,
// but there it is the type of its argument, so puts are excluded.
bool HasValue(const TMemberInfo& m) {
  return (m.Kind == INVOKE_FUNC || m.Kind == INVOKE_PROPERTYGET) && m.Type != VT_VOID &&
         m.Type != VT_EMPTY;
}

bool IsPut(const TMemberInfo& m) {
  return m.Kind == INVOKE_PROPERTYPUT || m.Kind == INVOKE_PROPERTYPUTREF;
}

// PropPut and PropPutRef leave Params null and ParamCount 0, so the single parameter of a put is
// supplied here and in DeclaredParam. Code that handles any kind of entry must use these two
// rather than read Params directly.
uint16_t DeclaredCount(const TMemberInfo& m) {
  return IsPut(m) ? 1 : m.ParamCount;
}

TParamInfo DeclaredParam(const TMemberInfo& m, size_t i) {
  if (IsPut(m)) return TParamInfo{"Value", m.Type, PARAMFLAG_FIN};
  return m.Params[i];
}

// Bounds both the argument map and the slot buffer in Dispatch. Seven parameters and a value fill
// the eight local slots; with eight parameters and a value the map is still local but the slots go
// to the heap.
constexpr size_t kLocalSlots = 8;

// The missing-argument marker, also behind a reference to a variant.
bool IsMissingArg(const OleVariant& v) {
  if (v.vt() == (VT_BYREF | VT_VARIANT) && v.byref())
    return IsMissingArg(*static_cast<const OleVariant*>(v.byref()));
  if (v.vt() == (VT_BYREF | VT_ERROR) && v.byref())
    return *static_cast<const SCODE*>(v.byref()) == DISP_E_PARAMNOTFOUND;
  return v.IsMissing();
}

// The call's slots: on the stack for the usual few, constructed only as many as used.
class SlotBuffer {
 public:
  // made_ counts just the variants built in raw_. On the heap path it stays 0, so the destructor
  // leaves those elements to the vector and nothing is destroyed twice.
  explicit SlotBuffer(size_t count) {
    if (count <= kLocalSlots) {
      slots_ = reinterpret_cast<OleVariant*>(raw_);
      for (; made_ < count; ++made_) new (slots_ + made_) OleVariant();
    } else {
      heap_.resize(count);
      slots_ = heap_.data();
    }
  }
  ~SlotBuffer() {
    for (size_t i = 0; i < made_; ++i) slots_[i].~OleVariant();
  }
  // slots_ may point into the object's own raw_, so a copy would refer to the storage of its
  // source.
  SlotBuffer(const SlotBuffer&) = delete;
  SlotBuffer& operator=(const SlotBuffer&) = delete;
  OleVariant* get() { return slots_; }

 private:
  alignas(OleVariant) unsigned char raw_[kLocalSlots * sizeof(OleVariant)];
  std::vector<OleVariant> heap_;
  OleVariant* slots_;
  size_t made_ = 0;
};

}  // namespace

std::string FoldName(std::string_view s) {
  return velkor::MapCodePoints(s,
                               [](char32_t c) { return static_cast<char32_t>(FoldCodePoint(c)); });
}

bool SameName(std::string_view a, std::string_view b) {
  return FoldName(a) == FoldName(b);
}

// ------------------------------------------------------------------ TTypeInfo

TTypeInfo::TTypeInfo(REFIID iid, std::string name, std::span<const TMemberInfo> members,
                     TTypeInfo* base, std::string helpString, TOutStart outStart)
    : iid_(iid),
      name_(std::move(name)),
      help_(std::move(helpString)),
      base_(base),
      outStart_(outStart) {
  size_t total = members.size() + (base ? base->Count() : 0);
  funcs_.reserve(total);
  int16_t slot = 0;
  // Base entries take the first slots, so a derived member's table offset follows those of its
  // base. The base must therefore be fully built before this constructor runs.
  if (base)
    for (size_t i = 0; i < base->Count(); ++i) AddMember(base->Member(i), slot++);
  for (const TMemberInfo& m : members) AddMember(m, slot++);
  attr_.guid = iid_;
  attr_.typekind = TKIND_DISPATCH;
  attr_.cFuncs = static_cast<uint16_t>(funcs_.size());
  attr_.cImplTypes = base ? 1 : 0;
  // Seven pointers are the IDispatch part of the table: three entries of IUnknown and four of
  // IDispatch.
  attr_.cbSizeVft = static_cast<uint16_t>(7 * sizeof(void*));
  attr_.wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
}

TTypeInfo::~TTypeInfo() = default;

// Checks one entry and adds it to the function list and both indexes. Any mismatch throws out of
// the constructor, so a half-filled object is never seen.
void TTypeInfo::AddMember(const TMemberInfo& m, int16_t slot) {
  // The table must match the C++ call it names.
  std::vector<TArgKind> expected;
  for (size_t i = 0; i < DeclaredCount(m); ++i) {
    TParamInfo p = DeclaredParam(m, i);
    // An out parameter is a pointer in the C++ signature.
    expected.push_back({StorageOf(p.Type), (p.Flags & PARAMFLAG_FOUT) != 0});
  }
  // The value is the last pointer argument. An Add(Step, Note) with an int32_t value expects kS32,
  // kStr and a pointer to kS32, three in all.
  if (HasValue(m)) expected.push_back({StorageOf(m.Type), true});
  // The counts are compared first so that the loop can't read past the end of CallArgs.
  bool match = expected.size() == m.CallArgCount;
  for (size_t i = 0; match && i < expected.size(); ++i)
    match = expected[i].Storage == m.CallArgs[i].Storage &&
            expected[i].Pointer == m.CallArgs[i].Pointer;
  if (!match)
    throw std::logic_error(
        fmt::format("{}.{}: the declared types do not match the C++ member", name_, m.Name));

  std::string key = FoldName(m.Name);
  // A get and a put of one property may repeat the name, but only with the same dispid; otherwise
  // a lookup by name would be ambiguous.
  auto named = byName_.find(key);
  if (named != byName_.end() && named->second != m.DispId)
    throw std::logic_error(fmt::format("{}.{}: the name has two dispids", name_, m.Name));
  // Since base entries are already present, a derived table that repeats a base's dispid with the
  // same kind is refused too.
  auto& same = byId_[m.DispId];
  for (size_t index : same) {
    const TMemberInfo& other = *funcs_[index].member;
    // Only the get and put entries of one property share a dispid.
    if (other.Kind == m.Kind || other.Kind == INVOKE_FUNC || m.Kind == INVOKE_FUNC ||
        !SameName(other.Name, m.Name))
      throw std::logic_error(
          fmt::format("{}.{}: dispid {} is declared twice", name_, m.Name, m.DispId));
  }
  byName_.emplace(std::move(key), m.DispId);

  Func f;
  // Only the address is kept, so the member table must live as long as this object. For base
  // entries it points into the base's table.
  f.member = &m;
  uint16_t n = DeclaredCount(m);
  f.params.resize(n);
  f.pointed.resize(n);
  int16_t optional = 0;
  for (uint16_t i = 0; i < n; ++i) {
    TParamInfo p = DeclaredParam(m, i);
    f.paramNames.emplace_back(p.Name ? p.Name : "");
    ELEMDESC& e = f.params[i];
    e.paramdesc.wParamFlags = p.Flags;
    // An out parameter is described as a VT_PTR whose target, kept in pointed, has the declared
    // type.
    if (p.Flags & PARAMFLAG_FOUT) {
      f.pointed[i].vt = p.Type;
      e.tdesc.vt = VT_PTR;
      e.tdesc.lptdesc = nullptr;  // set below, once the vector stops moving
    } else {
      e.tdesc.vt = p.Type;
    }
    if (p.Flags & PARAMFLAG_FOPT) ++optional;
  }
  f.desc.memid = m.DispId;
  f.desc.funckind = FUNC_DISPATCH;
  f.desc.invkind = m.Kind;
  f.desc.cParams = static_cast<int16_t>(n);
  f.desc.cParamsOpt = optional;
  // Byte offset in the virtual table after the seven IDispatch entries: with 8-byte pointers, slot
  // 2 gives (7 + 2) * 8 = 72.
  f.desc.oVft = static_cast<int16_t>((7 + slot) * static_cast<int>(sizeof(void*)));
  f.desc.elemdescFunc.tdesc.vt = HasValue(m) ? m.Type : static_cast<VARTYPE>(VT_VOID);
  // The size before the push is the index the new entry is about to get.
  same.push_back(funcs_.size());
  funcs_.push_back(std::move(f));
  // The descriptor's pointers refer to the stored vectors' buffers, which a later move of the Func
  // hands over unchanged.
  Func& stored = funcs_.back();
  stored.desc.lprgelemdescParam = stored.params.empty() ? nullptr : stored.params.data();
  for (size_t i = 0; i < stored.params.size(); ++i)
    if (stored.params[i].tdesc.vt == VT_PTR) stored.params[i].tdesc.lptdesc = &stored.pointed[i];
}

DISPID TTypeInfo::FindName(std::string_view name) const {
  auto it = byName_.find(FoldName(name));
  return it == byName_.end() ? DISPID_UNKNOWN : it->second;
}

// Picks the entry for a dispid by the DISPATCH_ bits of the call. Put bits win over the others,
// and a call flagged as both method and get finds whichever is declared. AddMember lets each kind
// occur once per dispid, so no entry found in the loop overwrites another.
const TMemberInfo* TTypeInfo::Find(DISPID id, uint16_t kinds) const {
  auto it = byId_.find(id);
  if (it == byId_.end()) return nullptr;
  const TMemberInfo* put = nullptr;
  const TMemberInfo* putRef = nullptr;
  const TMemberInfo* get = nullptr;
  const TMemberInfo* method = nullptr;
  for (size_t index : it->second) {
    const TMemberInfo* m = funcs_[index].member;
    switch (m->Kind) {
      case INVOKE_PROPERTYPUT:
        put = m;
        break;
      case INVOKE_PROPERTYPUTREF:
        putRef = m;
        break;
      case INVOKE_PROPERTYGET:
        get = m;
        break;
      case INVOKE_FUNC:
        method = m;
        break;
    }
  }
  // A put and a put by reference are served alike when only one is declared.
  if (kinds & DISPATCH_PROPERTYPUT) return put ? put : putRef;
  if (kinds & DISPATCH_PROPERTYPUTREF) return putRef ? putRef : put;
  if ((kinds & DISPATCH_METHOD) && method) return method;
  if ((kinds & DISPATCH_PROPERTYGET) && get) return get;
  return nullptr;
}

// Runs in fixed stages: validate, map arguments to parameters, convert, call, write back. The
// member is not entered until every argument has converted, and result is left untouched on any
// failure.
HRESULT TTypeInfo::Dispatch(void* self, DISPID id, uint16_t wFlags, DISPPARAMS* params,
                            OleVariant* result, EXCEPINFO* excepInfo, uint32_t* argErr) const {
  DISPPARAMS none;
  if (!params) params = &none;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  // With no more named arguments than arguments, the subtraction that yields the positional count
  // can't wrap around.
  if (params->cNamedArgs > params->cArgs || (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  const TMemberInfo* m = Find(id, wFlags);
  if (!m) return DISP_E_MEMBERNOTFOUND;

  const uint32_t nArgs = params->cArgs;
  const uint32_t nNamed = params->cNamedArgs;
  const uint16_t nParams = DeclaredCount(*m);
  // Reports the offending argument by its index in rgvarg, not by its declared position, except
  // for a bad name, where k is the same in both argument arrays. Count errors leave argErr as it
  // was.
  auto fail = [&](HRESULT hr, uint32_t index) {
    if (argErr) *argErr = index;
    return hr;
  };

  // Which argument (index into rgvarg) feeds each declared parameter.
  constexpr uint32_t kNone = UINT32_MAX;
  uint32_t localMap[kLocalSlots];
  std::vector<uint32_t> heapMap;
  uint32_t* source = nParams <= kLocalSlots ? localMap : (heapMap.resize(nParams), heapMap.data());
  for (uint16_t i = 0; i < nParams; ++i) source[i] = kNone;

  // A put must bring exactly one argument, named DISPID_PROPERTYPUT; properties with index
  // arguments are not served.
  if (IsPut(*m)) {
    if (nNamed != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTFOUND;
    if (nArgs != 1) return DISP_E_BADPARAMCOUNT;
    source[0] = 0;
  } else {
    if (nArgs > nParams) return DISP_E_BADPARAMCOUNT;
    uint32_t positional = nArgs - nNamed;
    // rgvarg holds positional arguments last to first, after the named ones. With two positional
    // arguments, parameter 0 reads rgvarg[1] and parameter 1 reads rgvarg[0].
    for (uint32_t i = 0; i < positional; ++i) source[i] = nArgs - 1 - i;
    for (uint32_t k = 0; k < nNamed; ++k) {
      // A named argument's dispid is the parameter position that GetIDsOfNames gave. It is refused
      // when out of range or when that parameter is already fed, by position or by another name.
      DISPID p = params->rgdispidNamedArgs[k];
      if (p < 0 || p >= nParams || source[p] != kNone) return fail(DISP_E_PARAMNOTFOUND, k);
      source[p] = k;
    }
    for (uint16_t i = 0; i < nParams; ++i) {
      const TParamInfo& p = m->Params[i];
      if (p.Flags & PARAMFLAG_FOPT) continue;
      if (source[i] == kNone) return nNamed ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
      // A required VT_VARIANT parameter accepts the missing marker as an ordinary value and leaves
      // its meaning to the member.
      if (IsMissingArg(params->rgvarg[source[i]]) && p.Type != VT_VARIANT)
        return fail(DISP_E_PARAMNOTOPTIONAL, source[i]);
    }
  }

  const bool hasValue = HasValue(*m);
  const size_t nSlots = nParams + (hasValue ? 1 : 0);
  SlotBuffer buffer(nSlots);
  OleVariant* slots = buffer.get();

  for (uint16_t i = 0; i < nParams; ++i) {
    TParamInfo p = DeclaredParam(*m, i);
    OleVariant* arg = source[i] == kNone ? nullptr : &params->rgvarg[source[i]];
    // From here on the marker counts as no argument, except for a variant parameter, which
    // receives it.
    if (arg && IsMissingArg(*arg) && p.Type != VT_VARIANT) arg = nullptr;
    if (p.Flags & PARAMFLAG_FOUT) {
      // An out parameter gets a typed slot even when the caller left it out, since the member
      // needs somewhere to write.
      slots[i] = OleVariant::ZeroOf(p.Type);
      if (!arg) continue;
      // The caller must pass a reference either to exactly the declared type or to a variant; a
      // reference to another number type is a mismatch, not a conversion.
      VARTYPE target = arg->vt() & static_cast<VARTYPE>(~VT_BYREF);
      if (!arg->IsByRef() || !arg->byref() || (target != p.Type && target != VT_VARIANT))
        return fail(DISP_E_TYPEMISMATCH, source[i]);
      if (p.Flags & PARAMFLAG_FIN) {
        HRESULT hr = VariantChangeType(slots[i], *arg, 0, p.Type);
        if (FAILED(hr)) return fail(hr, source[i]);
      } else if (outStart_ == TOutStart::IntegersAsPassed && IsIntegerType(p.Type)) {
        // The member may leave it as it came; a value that is no number
        // starts it at zero rather than failing the call.
        OleVariant passed;
        if (SUCCEEDED(VariantChangeType(passed, *arg, 0, p.Type))) slots[i] = std::move(passed);
      }
      continue;
    }
    if (!arg) {
      // Only a variant parameter lets the member see that the argument was omitted; an omitted
      // integer looks the same as a passed 0.
      slots[i] = p.Type == VT_VARIANT ? OleVariant::Missing() : OleVariant::ZeroOf(p.Type);
      continue;
    }
    HRESULT hr = VariantChangeType(slots[i], *arg, 0, p.Type);
    if (FAILED(hr)) return fail(hr, source[i]);
  }
  if (hasValue) slots[nParams] = OleVariant::ZeroOf(m->Type);

  // Clears the thread's error information first, so that a failure below can't be reported with
  // the text of an earlier one.
  SetErrorInfo(0, nullptr);
  HRESULT hr;
  try {
    // The thunk casts self straight to the class that declares the member. For inherited entries
    // the base interface must therefore begin at the same address as the derived one.
    hr = m->Call(self, slots);
  } catch (...) {
    // Turns an exception into an HRESULT, so that none passes through to a caller that expects
    // only result codes.
    hr = HandleSafeCallException(std::current_exception(), iid_, "");
  }
  if (FAILED(hr)) {
    if (excepInfo) {
      *excepInfo = EXCEPINFO();
      // The member's own code survives only here, as the function itself returns DISP_E_EXCEPTION
      // for every failing member.
      excepInfo->scode = hr;
      ComPtr<IErrorInfo> info;
      if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
        info->GetSource(&excepInfo->bstrSource);
        info->GetDescription(&excepInfo->bstrDescription);
        info->GetHelpFile(&excepInfo->bstrHelpFile);
        info->GetHelpContext(&excepInfo->dwHelpContext);
      } else {
        // Without error information from the member, the system's text for the code is the
        // description.
        excepInfo->bstrDescription = SysErrorMessage(hr);
      }
    }
    return DISP_E_EXCEPTION;
  }

  // Out arguments are written only after success, so a failed member leaves the caller's variables
  // alone. If a write fails midway, those already written stay written.
  for (uint16_t i = 0; i < nParams; ++i) {
    TParamInfo p = DeclaredParam(*m, i);
    if (!(p.Flags & PARAMFLAG_FOUT) || source[i] == kNone) continue;
    OleVariant& arg = params->rgvarg[source[i]];
    // An out argument passed as a plain missing marker has a source but no place to write to.
    if (!arg.IsByRef()) continue;
    HRESULT w = arg.WriteByRef(slots[i]);
    if (FAILED(w)) return fail(w, source[i]);
  }
  // A member without a value clears result, so that an old content isn't taken for one. With a
  // null result the value is released with the slots.
  if (result) {
    if (hasValue)
      *result = std::move(slots[nParams]);
    else
      result->Clear();
  }
  return S_OK;
}

HRESULT TTypeInfo::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
    *ppv = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// Lends a pointer to the object's own record. ReleaseTypeAttr does nothing, so the caller must
// neither free nor change it.
HRESULT TTypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (!ppTypeAttr) return E_POINTER;
  *ppTypeAttr = &attr_;
  return S_OK;
}

HRESULT TTypeInfo::GetFuncDesc(uint32_t index, FUNCDESC** ppFuncDesc) {
  if (!ppFuncDesc) return E_POINTER;
  if (index >= funcs_.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ppFuncDesc = &funcs_[index].desc;
  return S_OK;
}

HRESULT TTypeInfo::GetNames(MEMBERID memid, std::string* names, uint32_t cMaxNames,
                            uint32_t* pcNames) {
  if (!pcNames || (cMaxNames && !names)) return E_POINTER;
  auto it = byId_.find(memid);
  if (it == byId_.end()) return TYPE_E_ELEMENTNOTFOUND;
  // The entry with the most parameters names them all (the put entry of a property).
  const Func* best = nullptr;
  // The strict comparison keeps the first entry on a tie. For a get and put of Count the put wins
  // with its one parameter, giving "Count", "Value".
  for (size_t index : it->second)
    if (!best || funcs_[index].paramNames.size() > best->paramNames.size()) best = &funcs_[index];
  // Names beyond cMaxNames are dropped without an error, and the count returned is that of the
  // names written.
  uint32_t n = 0;
  if (n < cMaxNames) names[n++] = best->member->Name;
  for (const std::string& p : best->paramNames)
    if (n < cMaxNames) names[n++] = p;
  *pcNames = n;
  return S_OK;
}

// The only implemented type is the base, at index 0. Its handle is the fixed number 1, the one
// value GetRefTypeInfo accepts.
HRESULT TTypeInfo::GetRefTypeOfImplType(uint32_t index, HREFTYPE* pRefType) {
  if (!pRefType) return E_POINTER;
  if (index != 0 || !base_) return TYPE_E_ELEMENTNOTFOUND;
  *pRefType = 1;
  return S_OK;
}

HRESULT TTypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  if (hRefType != 1 || !base_) return TYPE_E_ELEMENTNOTFOUND;
  // The caller receives its own reference and releases it.
  base_->AddRef();
  *ppTInfo = base_;
  return S_OK;
}

// The first name is the member, the rest are its parameters, whose ids are their positions from 0,
// as Dispatch expects for named arguments. An unknown name doesn't stop the loop: every id is
// filled, with DISPID_UNKNOWN for the ones not found.
HRESULT TTypeInfo::GetIDsOfNames(const std::string* names, uint32_t count, MEMBERID* ids) {
  if (!count) return S_OK;
  if (!names || !ids) return E_POINTER;
  DISPID id = FindName(names[0]);
  HRESULT hr = S_OK;
  ids[0] = id;
  if (id == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  // Parameter names come from the entry that has the most of them, so those of a put are found
  // although its get has none.
  const Func* withParams = nullptr;
  if (id != DISPID_UNKNOWN)
    for (size_t index : byId_[id])
      if (!withParams || funcs_[index].paramNames.size() > withParams->paramNames.size())
        withParams = &funcs_[index];
  for (uint32_t i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (withParams)
      for (size_t k = 0; k < withParams->paramNames.size(); ++k)
        if (SameName(withParams->paramNames[k], names[i])) ids[i] = static_cast<DISPID>(k);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT TTypeInfo::GetDocumentation(MEMBERID memid, std::string* name, std::string* doc,
                                    uint32_t* helpContext, std::string* helpFile) {
  // No help context or file is kept, so these are reset up front, even when the member turns out
  // to be unknown.
  if (helpContext) *helpContext = 0;
  if (helpFile) helpFile->clear();
  if (memid == MEMBERID_NIL) {
    if (name) *name = name_;
    if (doc) *doc = help_;
    return S_OK;
  }
  auto it = byId_.find(memid);
  if (it == byId_.end()) return TYPE_E_ELEMENTNOTFOUND;
  // The list can't be empty, because AddMember either adds an index to it or throws.
  const TMemberInfo* m = funcs_[it->second.front()].member;
  // The help string of a property is that of its first entry that has one.
  const char* help = "";
  for (size_t index : it->second)
    if (funcs_[index].member->HelpString && *funcs_[index].member->HelpString) {
      help = funcs_[index].member->HelpString;
      break;
    }
  if (name) *name = m->Name;
  if (doc) *doc = help;
  return S_OK;
}

HRESULT DispGetIDsOfNames(ITypeInfo* info, const std::string* names, uint32_t count, DISPID* ids) {
  if (!info) return E_INVALIDARG;
  return info->GetIDsOfNames(names, count, ids);
}

}  // namespace velkor::com
