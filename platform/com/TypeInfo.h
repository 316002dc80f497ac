#pragma once
// Type information of an interface, declared from a static table of member
// descriptors, and the dispatch that it drives.
//
// A dispatchable interface declares its members as C++ calls that return an
// HRESULT, its value through a last pointer argument:
//
//   struct ICounter : IDispatch {
//     static constexpr IID iid = velkor::com::MakeGUID("{...}");
//     using Base = IDispatch;
//     static velkor::com::TTypeInfo& TypeInfo();           // defined with the table
//     virtual HRESULT Get_Count(int32_t* Value) = 0;
//     virtual HRESULT Set_Count(int32_t Value) = 0;
//     virtual HRESULT Add(int32_t Step, const std::string& Note, int32_t* Res) = 0;
//   };
//
// and its table, in declaration order, one row per get, put and method entry:
//
//   constexpr TParamInfo kAddParams[] = {{"Step", VT_I4}, {"Note", VT_BSTR, PARAMFLAG_FOPT}};
//   constexpr TMemberInfo kCounterMembers[] = {
//       PropGet<&ICounter::Get_Count>("Count", 1, VT_I4, "Счётчик"),
//       PropPut<&ICounter::Set_Count>("Count", 1, VT_I4),
//       Method<&ICounter::Add>("Add", 2, VT_I4, kAddParams, "Добавить"),
//   };
//   TTypeInfo& ICounter::TypeInfo() {
//     static TTypeInfo info(ICounter::iid, "ICounter", kCounterMembers);
//     return info;
//   }
//
// C++ argument types by declared type: VT_I1 int8_t, VT_UI1 uint8_t, VT_I2
// int16_t, VT_UI2 uint16_t, VT_BOOL VARIANT_BOOL, VT_I4/VT_INT int32_t (or a
// 32-bit enum), VT_UI4/VT_UINT uint32_t, VT_I8 int64_t, VT_UI8 uint64_t, VT_CY
// CY, VT_R4 float, VT_R8 double, VT_DATE DATE, VT_BSTR
// std::string (in: const std::string&), VT_VARIANT OleVariant (in: const
// OleVariant&), VT_DISPATCH IDispatch*, VT_UNKNOWN IUnknown*, VT_ARRAY|x
// SafeArray*. Out parameters and the value are pointers to these, holding
// the type's zero value when the member starts (an integer out may hold the
// caller's value instead, TOutStart); an IDispatch** or IUnknown**
// out takes a reference the member added, a SafeArray** out (null at first)
// takes an array the member made with new. The table is checked against the
// C++ signatures when the TTypeInfo is built.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/OleVariant.h"

// ------------------------------------------------------- ITypeInfo and its records

enum TYPEKIND : int32_t {
  TKIND_ENUM = 0,
  TKIND_RECORD,
  TKIND_MODULE,
  TKIND_INTERFACE,
  TKIND_DISPATCH,
  TKIND_COCLASS,
  TKIND_ALIAS,
  TKIND_UNION,
};

enum INVOKEKIND : int32_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

enum FUNCKIND : int32_t {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL,
  FUNC_NONVIRTUAL,
  FUNC_STATIC,
  FUNC_DISPATCH,
};

enum CALLCONV : int32_t { CC_STDCALL = 4 };

inline constexpr uint16_t PARAMFLAG_NONE = 0;
inline constexpr uint16_t PARAMFLAG_FIN = 0x1;
inline constexpr uint16_t PARAMFLAG_FOUT = 0x2;
inline constexpr uint16_t PARAMFLAG_FLCID = 0x4;
inline constexpr uint16_t PARAMFLAG_FRETVAL = 0x8;
inline constexpr uint16_t PARAMFLAG_FOPT = 0x10;
inline constexpr uint16_t PARAMFLAG_FHASDEFAULT = 0x20;

inline constexpr uint16_t TYPEFLAG_FDUAL = 0x40;
inline constexpr uint16_t TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr uint16_t TYPEFLAG_FDISPATCHABLE = 0x1000;

inline constexpr MEMBERID MEMBERID_NIL = -1;
using HREFTYPE = uint32_t;

struct TYPEDESC {
  const TYPEDESC* lptdesc = nullptr;  // for VT_PTR: the type pointed to
  VARTYPE vt = VT_EMPTY;
};

struct PARAMDESC {
  const OleVariant* pparamdescex = nullptr;  // the default value, with PARAMFLAG_FHASDEFAULT
  uint16_t wParamFlags = 0;
};

struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};

struct FUNCDESC {
  MEMBERID memid = 0;
  FUNCKIND funckind = FUNC_DISPATCH;
  INVOKEKIND invkind = INVOKE_FUNC;
  CALLCONV callconv = CC_STDCALL;
  int16_t cParams = 0;
  int16_t cParamsOpt = 0;
  int16_t oVft = 0;
  const ELEMDESC* lprgelemdescParam = nullptr;
  ELEMDESC elemdescFunc;  // the value: VT_VOID when there is none
  uint16_t wFuncFlags = 0;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid = 0;
  MEMBERID memidConstructor = MEMBERID_NIL;
  MEMBERID memidDestructor = MEMBERID_NIL;
  TYPEKIND typekind = TKIND_DISPATCH;
  uint16_t cFuncs = 0;
  uint16_t cVars = 0;
  uint16_t cImplTypes = 0;
  uint16_t cbSizeVft = 0;
  uint16_t wTypeFlags = 0;
  uint16_t wMajorVerNum = 0;
  uint16_t wMinorVerNum = 0;
};

// The dispatch view of an interface: its functions with those of its bases,
// base first, in declaration order.
struct ITypeInfo : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{00020401-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
  virtual HRESULT GetFuncDesc(uint32_t index, FUNCDESC** ppFuncDesc) = 0;
  // The member's name, then its parameters' names.
  virtual HRESULT GetNames(MEMBERID memid, std::string* rgBstrNames, uint32_t cMaxNames,
                           uint32_t* pcNames) = 0;
  virtual HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* pRefType) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(const std::string* rgszNames, uint32_t cNames,
                                MEMBERID* pMemId) = 0;
  virtual HRESULT Invoke(void* pvInstance, MEMBERID memid, uint16_t wFlags, DISPPARAMS* pDispParams,
                         OleVariant* pVarResult, EXCEPINFO* pExcepInfo, uint32_t* puArgErr) = 0;
  // MEMBERID_NIL documents the interface itself. Any out-pointer may be null.
  virtual HRESULT GetDocumentation(MEMBERID memid, std::string* pBstrName,
                                   std::string* pBstrDocString, uint32_t* pdwHelpContext,
                                   std::string* pBstrHelpFile) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;

 protected:
  ~ITypeInfo() = default;
};

inline constexpr IID IID_ITypeInfo = ITypeInfo::iid;

namespace velkor::com {

// Case-insensitive comparison of member names (Latin and Cyrillic letters), as OLE compares them.
bool SameName(std::string_view a, std::string_view b);
// The name folded to lower case, for lookups.
std::string FoldName(std::string_view name);

// ----------------------------------------------------------- member descriptors

struct TParamInfo {
  const char* Name;
  VARTYPE Type;
  uint16_t Flags = PARAMFLAG_FIN;  // PARAMFLAG_FOUT for out parameters, FOPT for optional ones
};

// How a C++ argument is held, for checking a table against the signatures.
enum class TStorage : uint8_t { kS8, kS16, kS32, kS64, kF32, kF64, kStr, kVar, kDisp, kUnk, kArr };
struct TArgKind {
  TStorage Storage;
  bool Pointer;
};

// slots: one variant per declared parameter, then the value (when there is one),
// each already of its declared type.
using TMemberCall = HRESULT (*)(void* self, OleVariant* slots);

struct TMemberInfo {
  const char* Name;
  const char* HelpString;
  DISPID DispId;
  INVOKEKIND Kind;
  VARTYPE Type;  // the value; for a put entry the property's type
  const TParamInfo* Params;
  uint16_t ParamCount;
  TMemberCall Call;
  const TArgKind* CallArgs;
  uint16_t CallArgCount;
};

namespace detail {

template <class T>
struct ArgTraits;

template <class T>
constexpr TStorage IntStorage() {
  if constexpr (sizeof(T) == 1) return TStorage::kS8;
  if constexpr (sizeof(T) == 2) return TStorage::kS16;
  if constexpr (sizeof(T) == 4) return TStorage::kS32;
  return TStorage::kS64;
}

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) ||
    std::is_enum_v<T> struct ArgTraits<T> {
  static constexpr TArgKind kind{IntStorage<T>(), false};
  static T Get(OleVariant& s) { return *static_cast<T*>(s.DataPtr()); }
};
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) ||
    std::is_enum_v<T> struct ArgTraits<T*> {
  static constexpr TArgKind kind{IntStorage<T>(), true};
  static T* Get(OleVariant& s) { return static_cast<T*>(s.DataPtr()); }
};
template <>
struct ArgTraits<float> {
  static constexpr TArgKind kind{TStorage::kF32, false};
  static float Get(OleVariant& s) { return s.fltVal(); }
};
template <>
struct ArgTraits<float*> {
  static constexpr TArgKind kind{TStorage::kF32, true};
  static float* Get(OleVariant& s) { return static_cast<float*>(s.DataPtr()); }
};
template <>
struct ArgTraits<double> {
  static constexpr TArgKind kind{TStorage::kF64, false};
  static double Get(OleVariant& s) { return s.dblVal(); }
};
template <>
struct ArgTraits<double*> {
  static constexpr TArgKind kind{TStorage::kF64, true};
  static double* Get(OleVariant& s) { return static_cast<double*>(s.DataPtr()); }
};
template <>
struct ArgTraits<const std::string&> {
  static constexpr TArgKind kind{TStorage::kStr, false};
  static const std::string& Get(OleVariant& s) { return s.bstrVal(); }
};
template <>
struct ArgTraits<std::string> : ArgTraits<const std::string&> {};
template <>
struct ArgTraits<std::string*> {
  static constexpr TArgKind kind{TStorage::kStr, true};
  static std::string* Get(OleVariant& s) { return static_cast<std::string*>(s.DataPtr()); }
};
template <>
struct ArgTraits<const OleVariant&> {
  static constexpr TArgKind kind{TStorage::kVar, false};
  static const OleVariant& Get(OleVariant& s) { return s; }
};
template <>
struct ArgTraits<OleVariant*> {
  static constexpr TArgKind kind{TStorage::kVar, true};
  static OleVariant* Get(OleVariant& s) { return &s; }
};
template <>
struct ArgTraits<IDispatch*> {
  static constexpr TArgKind kind{TStorage::kDisp, false};
  static IDispatch* Get(OleVariant& s) { return s.pdispVal(); }
};
template <>
struct ArgTraits<IDispatch**> {
  static constexpr TArgKind kind{TStorage::kDisp, true};
  static IDispatch** Get(OleVariant& s) { return static_cast<IDispatch**>(s.DataPtr()); }
};
template <>
struct ArgTraits<IUnknown*> {
  static constexpr TArgKind kind{TStorage::kUnk, false};
  static IUnknown* Get(OleVariant& s) { return s.punkVal(); }
};
template <>
struct ArgTraits<IUnknown**> {
  static constexpr TArgKind kind{TStorage::kUnk, true};
  static IUnknown** Get(OleVariant& s) { return static_cast<IUnknown**>(s.DataPtr()); }
};
template <>
struct ArgTraits<SafeArray*> {
  static constexpr TArgKind kind{TStorage::kArr, false};
  static SafeArray* Get(OleVariant& s) { return s.parray(); }
};
template <>
struct ArgTraits<SafeArray**> {
  static constexpr TArgKind kind{TStorage::kArr, true};
  static SafeArray** Get(OleVariant& s) { return static_cast<SafeArray**>(s.DataPtr()); }
};

template <class F>
struct FnTraits;
template <class C, class... A>
struct FnTraits<HRESULT (C::*)(A...)> {
  using Class = C;
  using Args = std::tuple<A...>;
  static constexpr size_t N = sizeof...(A);
  static constexpr TArgKind kinds[N + 1] = {ArgTraits<A>::kind..., {}};
};
template <class C, class... A>
struct FnTraits<HRESULT (C::*)(A...) noexcept> : FnTraits<HRESULT (C::*)(A...)> {};

template <auto Fn, size_t... I>
HRESULT CallMemberWith(void* self, OleVariant* slots, std::index_sequence<I...>) {
  using T = FnTraits<decltype(Fn)>;
  auto* obj = static_cast<typename T::Class*>(self);
  return (obj->*Fn)(ArgTraits<std::tuple_element_t<I, typename T::Args>>::Get(slots[I])...);
}

template <auto Fn>
HRESULT CallMember(void* self, OleVariant* slots) {
  return CallMemberWith<Fn>(self, slots, std::make_index_sequence<FnTraits<decltype(Fn)>::N>{});
}

template <auto Fn>
constexpr TMemberInfo Make(const char* name, const char* help, DISPID id, INVOKEKIND kind,
                           VARTYPE type, const TParamInfo* params, uint16_t count) {
  using T = FnTraits<decltype(Fn)>;
  return TMemberInfo{name,     help,
                     id,       kind,
                     type,     params,
                     count,    &CallMember<Fn>,
                     T::kinds, static_cast<uint16_t>(T::N)};
}

}  // namespace detail

// A method without parameters other than its value (VT_VOID: no value).
template <auto Fn>
constexpr TMemberInfo Method(const char* name, DISPID id, VARTYPE type, const char* help = "") {
  return detail::Make<Fn>(name, help, id, INVOKE_FUNC, type, nullptr, 0);
}
template <auto Fn, size_t N>
constexpr TMemberInfo Method(const char* name, DISPID id, VARTYPE type,
                             const TParamInfo (&params)[N], const char* help = "") {
  return detail::Make<Fn>(name, help, id, INVOKE_FUNC, type, params, N);
}
template <auto Fn>
constexpr TMemberInfo PropGet(const char* name, DISPID id, VARTYPE type, const char* help = "") {
  return detail::Make<Fn>(name, help, id, INVOKE_PROPERTYGET, type, nullptr, 0);
}
// The put entry takes one [in] value of the property's type.
template <auto Fn>
constexpr TMemberInfo PropPut(const char* name, DISPID id, VARTYPE type, const char* help = "") {
  return detail::Make<Fn>(name, help, id, INVOKE_PROPERTYPUT, type, nullptr, 0);
}
template <auto Fn>
constexpr TMemberInfo PropPutRef(const char* name, DISPID id, VARTYPE type, const char* help = "") {
  return detail::Make<Fn>(name, help, id, INVOKE_PROPERTYPUTREF, type, nullptr, 0);
}

// ------------------------------------------------------------------ TTypeInfo

// Type information built from a member table. It lives as long as the module
// (a static object): its reference count is kept but never frees it.
// What an out parameter (not in-out) holds when the member starts.
enum class TOutStart : uint8_t {
  Zero,              // its type's zero value
  IntegersAsPassed,  // an integer out holds the caller's value (zero when it has none)
};

class TTypeInfo final : public ITypeInfo {
 public:
  // Throws std::logic_error when the table does not match its C++ signatures
  // or repeats an entry.
  TTypeInfo(REFIID iid, std::string name, std::span<const TMemberInfo> members,
            TTypeInfo* base = nullptr, std::string helpString = "",
            TOutStart outStart = TOutStart::Zero);
  ~TTypeInfo();
  TTypeInfo(const TTypeInfo&) = delete;
  TTypeInfo& operator=(const TTypeInfo&) = delete;

  REFIID Guid() const { return iid_; }
  const std::string& Name() const { return name_; }
  // Entries of the dispatch view, base first.
  size_t Count() const { return funcs_.size(); }
  const TMemberInfo& Member(size_t index) const { return *funcs_[index].member; }
  // The dispid of a member name (case-insensitive), DISPID_UNKNOWN if none.
  DISPID FindName(std::string_view name) const;
  // The entry for a dispid and an invoke kind (INVOKEKIND bits), nullptr if none.
  const TMemberInfo* Find(DISPID id, uint16_t invokeKinds) const;
  bool HasMember(DISPID id) const { return byId_.count(id) != 0; }

  // Dispatches a call on self, the pointer of the interface this type
  // information describes: finds the entry, converts the arguments to the
  // declared types, calls it and writes the value and out arguments back. A
  // failing member gives DISP_E_EXCEPTION with pExcepInfo filled from the
  // thread's error information.
  HRESULT Dispatch(void* self, DISPID id, uint16_t wFlags, DISPPARAMS* params, OleVariant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) const;

  // ITypeInfo
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }
  HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  HRESULT GetFuncDesc(uint32_t index, FUNCDESC** ppFuncDesc) override;
  HRESULT GetNames(MEMBERID memid, std::string* rgBstrNames, uint32_t cMaxNames,
                   uint32_t* pcNames) override;
  HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* pRefType) override;
  HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(const std::string* rgszNames, uint32_t cNames, MEMBERID* pMemId) override;
  HRESULT Invoke(void* pvInstance, MEMBERID memid, uint16_t wFlags, DISPPARAMS* pDispParams,
                 OleVariant* pVarResult, EXCEPINFO* pExcepInfo, uint32_t* puArgErr) override {
    return Dispatch(pvInstance, memid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
  }
  HRESULT GetDocumentation(MEMBERID memid, std::string* pBstrName, std::string* pBstrDocString,
                           uint32_t* pdwHelpContext, std::string* pBstrHelpFile) override;
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}

 private:
  struct Func {
    const TMemberInfo* member;
    FUNCDESC desc;
    std::vector<ELEMDESC> params;
    std::vector<TYPEDESC> pointed;  // targets of VT_PTR parameter types
    std::vector<std::string> paramNames;
  };
  void AddMember(const TMemberInfo& m, int16_t slot);

  IID iid_;
  std::string name_;
  std::string help_;
  TTypeInfo* base_;
  TOutStart outStart_;
  std::vector<Func> funcs_;
  std::unordered_map<DISPID, std::vector<size_t>> byId_;
  std::unordered_map<std::string, DISPID> byName_;
  TYPEATTR attr_;
  std::atomic<uint32_t> refs_{1};
};

// IDispatch::GetIDsOfNames over a type information: the member's dispid, then
// the positions of the named parameters; DISP_E_UNKNOWNNAME when one is unknown.
HRESULT DispGetIDsOfNames(ITypeInfo* info, const std::string* names, uint32_t count, DISPID* ids);

}  // namespace velkor::com
