/*
 * Carries the details of a failed call to its caller through one error slot per thread.
 * SetOleErrorInfo fills a new TErrorInfo through ICreateErrorInfo and stores its IErrorInfo side
 * in the slot, and HandleSafeCallException does this from an exception. GetErrorInfo then takes
 * the object out, so an error is read once.
 */
#include "platform/com/ErrorInfo.h"

#include <atomic>

namespace {

class TErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both bases derive from IUnknown; answering IID_IUnknown through IErrorInfo gives the same
    // pointer each time, as COM identity requires.
    if (riid == IID_IUnknown || riid == IID_IErrorInfo)
      *ppv = static_cast<IErrorInfo*>(this);
    else if (riid == IID_ICreateErrorInfo)
      *ppv = static_cast<ICreateErrorInfo*>(this);
    else
      return *ppv = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // Kept in a local because refs_ is gone after the delete.
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  HRESULT GetGUID(GUID* p) override { return p ? (*p = guid_, S_OK) : E_POINTER; }
  HRESULT GetSource(std::string* p) override { return p ? (*p = source_, S_OK) : E_POINTER; }
  HRESULT GetDescription(std::string* p) override { return p ? (*p = desc_, S_OK) : E_POINTER; }
  HRESULT GetHelpFile(std::string* p) override { return p ? (*p = helpFile_, S_OK) : E_POINTER; }
  HRESULT GetHelpContext(uint32_t* p) override { return p ? (*p = helpCtx_, S_OK) : E_POINTER; }

  HRESULT SetGUID(REFGUID g) override { return guid_ = g, S_OK; }
  HRESULT SetSource(const std::string& s) override { return source_ = s, S_OK; }
  HRESULT SetDescription(const std::string& s) override { return desc_ = s, S_OK; }
  HRESULT SetHelpFile(const std::string& s) override { return helpFile_ = s, S_OK; }
  HRESULT SetHelpContext(uint32_t c) override { return helpCtx_ = c, S_OK; }

 private:
  ~TErrorInfo() = default;
  std::atomic<uint32_t> refs_{0};
  GUID guid_;
  std::string source_, desc_, helpFile_;
  uint32_t helpCtx_ = 0;
};

thread_local ComPtr<IErrorInfo> tErrorInfo;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_POINTER;
  auto* e = new TErrorInfo();
  // The object starts at zero references, and QueryInterface adds the one the caller must release.
  return e->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(pperrinfo));
}

HRESULT SetErrorInfo(uint32_t, IErrorInfo* perrinfo) {
  tErrorInfo = perrinfo;
  return S_OK;
}

HRESULT GetErrorInfo(uint32_t, IErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_POINTER;
  *pperrinfo = tErrorInfo.Detach();
  return *pperrinfo ? S_OK : S_FALSE;
}

namespace velkor::com {

void SetOleErrorInfo(REFGUID guid, const std::string& source, const std::string& description,
                     const std::string& helpFile, uint32_t helpContext) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.ReleaseAndGetAddressOf()))) return;
  create->SetGUID(guid);
  create->SetSource(source);
  create->SetDescription(description);
  create->SetHelpFile(helpFile);
  create->SetHelpContext(helpContext);
  ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
  SetErrorInfo(0, info.Get());
}

HRESULT HandleSafeCallException(std::exception_ptr e, REFIID errorIID, const std::string& progID,
                                const std::string& helpFile) {
  // Stays the result for a null pointer, for exceptions other than EOleSysError, and for an
  // EOleSysError whose code is a success, such as S_FALSE, so this function never returns success.
  HRESULT hr = E_UNEXPECTED;
  std::string message;
  try {
    if (e) std::rethrow_exception(e);
  } catch (const EOleSysError& x) {
    if (FAILED(x.ErrorCode)) hr = x.ErrorCode;
    message = x.what();
  } catch (const std::exception& x) {
    message = x.what();
  } catch (...) {
  }
  // Runs even when the message is empty, as for a null pointer or an exception of another type, so
  // the caller does not read an older error.
  SetOleErrorInfo(errorIID, progID, message, helpFile, 0);
  return hr;
}

}  // namespace velkor::com
