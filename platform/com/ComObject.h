#pragma once
// Bases of COM classes: reference counting and QueryInterface over the
// class's interfaces (TComObject), and IDispatch through the type information
// of the default interface (TAutoObject).
//
//   class TCounter : public velkor::com::TAutoObject<TCounter, ICounter> {
//     HRESULT Get_Count(int32_t* Value) override { ... }
//   };
//
// The first template argument is the class itself: it keeps each library's
// object count in that library (see ThisModule in ComServer.h). Every
// interface names its IID (`iid`) and its base interface (`using Base`), so a
// QueryInterface for any interface of a chain returns the one pointer of it.

#include <atomic>
#include <exception>
#include <string>
#include <type_traits>

#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/Unknown.h"

namespace velkor::com {

class TComModule;

// The module (shared library or program) that the calling code belongs to.
// A library that serves classes defines it with VELKOR_COM_SERVER (ComServer.h);
// elsewhere it is absent and objects are not counted.
TComModule& ThisModule() __attribute__((weak, visibility("hidden")));

// Counts live objects of a module; exported from the shared library.
void ModuleObjectCreated(TComModule* module);
void ModuleObjectDestroyed(TComModule* module);

template <class I>
bool InterfaceMatches(REFIID riid) {
  if (riid == I::iid) return true;
  if constexpr (requires { typename I::Base; }) {
    if constexpr (!std::is_same_v<typename I::Base, I>)
      return InterfaceMatches<typename I::Base>(riid);
  }
  return false;
}

template <class Derived, class First, class... Rest>
class TComObject : public First, public Rest... {
 public:
  TComObject() {
    // ThisModule is weak: absent (null) outside a server library.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Waddress"
#ifdef __clang__
#pragma GCC diagnostic ignored "-Wpointer-bool-conversion"
#endif
    if (&ThisModule) {
#pragma GCC diagnostic pop
      module_ = &ThisModule();
      ModuleObjectCreated(module_);
    }
  }
  virtual ~TComObject() {
    if (module_) ModuleObjectDestroyed(module_);
  }
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = FindInterface(riid);
    if (!*ppv) return E_NOINTERFACE;
    static_cast<IUnknown*>(static_cast<First*>(this))->AddRef();
    return S_OK;
  }
  uint32_t AddRef() override {
    return ++refs_;
  }
  uint32_t Release() override {
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  uint32_t RefCount() const {
    return refs_;
  }

 protected:
  // The pointer for an IID, or nullptr; a derived class extends it for
  // interfaces served by other objects.
  virtual void* FindInterface(REFIID riid) {
    if (riid == IID_IUnknown) return static_cast<IUnknown*>(static_cast<First*>(this));
    if (InterfaceMatches<First>(riid)) return static_cast<First*>(this);
    void* r = nullptr;
    ((r = r ? r : (InterfaceMatches<Rest>(riid) ? static_cast<Rest*>(this) : nullptr)), ...);
    return r;
  }

 private:
  std::atomic<uint32_t> refs_{0};
  TComModule* module_ = nullptr;
};

// A class whose IDispatch runs on the type information of its default
// interface Default (Default::TypeInfo()), and which answers ISupportErrorInfo.
template <class Derived, class Default, class... Others>
class TAutoObject : public TComObject<Derived, Default, Others..., ISupportErrorInfo> {
 public:
  HRESULT GetTypeInfoCount(uint32_t* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t iTInfo, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0) return DISP_E_BADINDEX;
    TTypeInfo& info = Default::TypeInfo();
    info.AddRef();
    *ppTInfo = &info;
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, const std::string* rgszNames, uint32_t cNames, LCID,
                        DISPID* rgDispId) override {
    return Default::TypeInfo().GetIDsOfNames(rgszNames, cNames, rgDispId);
  }
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID, uint16_t wFlags, DISPPARAMS* pDispParams,
                 OleVariant* pVarResult, EXCEPINFO* pExcepInfo, uint32_t* puArgErr) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return Default::TypeInfo().Dispatch(static_cast<Default*>(this), dispIdMember, wFlags,
                                        pDispParams, pVarResult, pExcepInfo, puArgErr);
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    return this->FindInterface(riid) ? S_OK : S_FALSE;
  }

 protected:
  // The failure path of a member: error information with the default
  // interface's IID and the class's ProgID as source, and the HRESULT to return.
  HRESULT SafeCallException(std::exception_ptr e, const std::string& progID) {
    return HandleSafeCallException(e, Default::iid, progID);
  }
  // Error information for a failure the member detects itself; returns hr.
  HRESULT Error(HRESULT hr, const std::string& progID, const std::string& description) {
    SetOleErrorInfo(Default::iid, progID, description);
    return hr;
  }
};

}  // namespace velkor::com
