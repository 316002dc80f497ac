#pragma once
// The smallest object the remote-dispatch server can host, for the fuzz
// targets and the benchmark: "FileVersion" (a text property) and "Echo"
// (gives its first argument back and writes it through every by-reference
// argument), with no registry and no library behind it.

#include <atomic>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/OleVariant.h"

namespace velkor::com::testing {

class TEchoObject final : public IDispatch {
 public:
  static constexpr DISPID kFileVersion = 7;
  static constexpr DISPID kEcho = 1;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return *ppv = nullptr, E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override {
    uint32_t r = --FRefs;
    if (r == 0) delete this;
    return r;
  }
  HRESULT GetTypeInfoCount(uint32_t* n) override { return n ? (*n = 0, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const std::string* names, uint32_t count, LCID,
                        DISPID* ids) override {
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < count; ++i) {
      ids[i] = names[i] == "FileVersion" ? kFileVersion
               : names[i] == "Echo"      ? kEcho
                                         : DISPID_UNKNOWN;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, OleVariant* result,
                 EXCEPINFO* excep, uint32_t*) override {
    if (id == kFileVersion) {
      if (result) *result = OleVariant("5.17.0.42");
      return S_OK;
    }
    if (id != kEcho) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs == 0) {
      if (excep) excep->bstrDescription = "Echo of nothing";
      return DISP_E_EXCEPTION;
    }
    const OleVariant first = params->rgvarg[params->cArgs - 1].Deref();
    for (uint32_t i = 0; i < params->cArgs; ++i)
      if (params->rgvarg[i].IsByRef()) params->rgvarg[i].WriteByRef(first);
    if (result) *result = first;
    return S_OK;
  }

 private:
  std::atomic<uint32_t> FRefs{0};
};

}  // namespace velkor::com::testing
