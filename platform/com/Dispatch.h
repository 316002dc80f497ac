#pragma once
// IDispatch: late-bound calls by name and dispid.

#include <cstdint>
#include <string>

#include "platform/com/Unknown.h"

class OleVariant;
struct ITypeInfo;

// Invoke kinds (wFlags).
inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;

// Arguments in reverse order: rgvarg[cArgs - 1] is the first positional one.
// Named arguments come first in rgvarg, in the order of rgdispidNamedArgs.
struct DISPPARAMS {
  OleVariant* rgvarg = nullptr;
  DISPID* rgdispidNamedArgs = nullptr;
  uint32_t cArgs = 0;
  uint32_t cNamedArgs = 0;
};

struct EXCEPINFO {
  uint16_t wCode = 0;
  std::string bstrSource;
  std::string bstrDescription;
  std::string bstrHelpFile;
  uint32_t dwHelpContext = 0;
  SCODE scode = S_OK;
};

struct IDispatch : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{00020400-0000-0000-C000-000000000046}");
  virtual HRESULT GetTypeInfoCount(uint32_t* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  // Names are UTF-8; the first is the member, the others its parameters.
  virtual HRESULT GetIDsOfNames(REFIID riid, const std::string* rgszNames, uint32_t cNames,
                                LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags,
                         DISPPARAMS* pDispParams, OleVariant* pVarResult, EXCEPINFO* pExcepInfo,
                         uint32_t* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};

inline constexpr IID IID_IDispatch = IDispatch::iid;
