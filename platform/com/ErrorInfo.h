#pragma once
// Per-thread error information: what a failed member tells its caller beyond
// the HRESULT. One slot per thread per process, kept in this shared library.

#include <exception>
#include <string>

#include "platform/com/Unknown.h"

struct IErrorInfo : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{1CF2B120-547D-101B-8E65-08002B2BD119}");
  using Base = IUnknown;
  virtual HRESULT GetGUID(GUID* pGUID) = 0;
  virtual HRESULT GetSource(std::string* pBstrSource) = 0;
  virtual HRESULT GetDescription(std::string* pBstrDescription) = 0;
  virtual HRESULT GetHelpFile(std::string* pBstrHelpFile) = 0;
  virtual HRESULT GetHelpContext(uint32_t* pdwHelpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{22F03340-547D-101B-8E65-08002B2BD119}");
  using Base = IUnknown;
  virtual HRESULT SetGUID(REFGUID rguid) = 0;
  virtual HRESULT SetSource(const std::string& szSource) = 0;
  virtual HRESULT SetDescription(const std::string& szDescription) = 0;
  virtual HRESULT SetHelpFile(const std::string& szHelpFile) = 0;
  virtual HRESULT SetHelpContext(uint32_t dwHelpContext) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
  using Base = IUnknown;
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

inline constexpr IID IID_IErrorInfo = IErrorInfo::iid;
inline constexpr IID IID_ICreateErrorInfo = ICreateErrorInfo::iid;
inline constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::iid;

// A new, empty error object.
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
// Replaces the calling thread's error object (nullptr clears it).
HRESULT SetErrorInfo(uint32_t dwReserved, IErrorInfo* perrinfo);
// Hands the thread's error object to the caller and clears the slot; S_FALSE
// and nullptr when there is none.
HRESULT GetErrorInfo(uint32_t dwReserved, IErrorInfo** pperrinfo);

namespace velkor::com {

// Creates an error object with these fields and sets it for the thread.
void SetOleErrorInfo(REFGUID guid, const std::string& source, const std::string& description,
                     const std::string& helpFile = "", uint32_t helpContext = 0);

// The failure path of a member: sets the thread's error information from the
// exception (description = its message) and returns the member's HRESULT:
// an EOleSysError's code, otherwise E_UNEXPECTED.
HRESULT HandleSafeCallException(std::exception_ptr e, REFIID errorIID, const std::string& progID,
                                const std::string& helpFile = "");

}  // namespace velkor::com
