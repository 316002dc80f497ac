#pragma once
// The host's values array of interface 1.0 as a small automation object:
// methods "Get" (index) and "Set" (index, value), names matched without
// regard to case as automation does. An element given as Unreadable makes
// "Get" fail for it; every index asked for is recorded.

#include <map>
#include <string>
#include <vector>

#include "foundation/TextCase.h"
#include "platform/com/Dispatch.h"
#include "platform/com/OleVariant.h"

namespace onectest {

class TTestValuesArray : public IDispatch {
 public:
  static constexpr DISPID kGet = 1;
  static constexpr DISPID kSet = 2;

  std::map<int32_t, OleVariant> Values;
  std::vector<int32_t> Asked;

  void Unreadable(int32_t Index) { Values.erase(Index); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IDispatch) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  // Lives on the test's stack; references are counted only to be checked.
  uint32_t AddRef() override { return ++Refs; }
  uint32_t Release() override { return --Refs; }
  HRESULT GetTypeInfoCount(uint32_t* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const std::string* Names, uint32_t Count, LCID,
                        DISPID* Ids) override {
    if (Count < 1) return E_INVALIDARG;
    if (velkor::SameText(Names[0], "Get")) {
      Ids[0] = kGet;
    } else if (velkor::SameText(Names[0], "Set")) {
      Ids[0] = kSet;
    } else {
      Ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }
  HRESULT Invoke(DISPID Id, REFIID, LCID, uint16_t Flags, DISPPARAMS* Params, OleVariant* Result,
                 EXCEPINFO*, uint32_t*) override {
    if (!(Flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
    if (Id == kGet) {
      if (!Params || Params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      const int32_t index = Params->rgvarg[0].Deref().AsInteger();
      Asked.push_back(index);
      auto it = Values.find(index);
      if (it == Values.end()) return DISP_E_BADINDEX;
      if (Result) *Result = it->second;
      return S_OK;
    }
    if (Id == kSet) {
      if (!Params || Params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
      Values[Params->rgvarg[1].Deref().AsInteger()] = Params->rgvarg[0].Deref();
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  uint32_t Refs = 0;
};

// The main array of an interface-1.0 open call, every element readable.
inline void FillMainArray(TTestValuesArray& A) {
  const OleVariant values[] = {OleVariant(int32_t(3)),   OleVariant(int32_t(115200)),
                               OleVariant("30"),         OleVariant("ADMIN-SECRET"),
                               OleVariant(int32_t(150)), OleVariant(""),
                               OleVariant(20.0f),        OleVariant(10.0),
                               OleVariant("0"),          OleVariant(int32_t(18)),
                               OleVariant(true),         OleVariant(false),
                               OleVariant("Карта"),      OleVariant("Кредит"),
                               OleVariant(true),         OleVariant(int32_t(2)),
                               OleVariant(int32_t(1)),   OleVariant("host"),
                               OleVariant("192.0.2.5"),  OleVariant(int32_t(7778)),
                               OleVariant(int32_t(1)),   OleVariant(true)};
  for (int32_t i = 0; i < 22; ++i) A.Values[i] = values[i];
}

}  // namespace onectest
