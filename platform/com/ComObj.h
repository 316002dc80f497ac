#pragma once
// Creating objects: class factories, CoCreateInstance and the class ids and
// ProgIDs of the registry.
//
// A class is found in the process first (the factories that loaded libraries
// registered), then through the registry: CLSID\{...}\InprocServer32 names the
// library, which is loaded and asked for its class object (DllGetClassObject).
// Keys are read from HKEY_CURRENT_USER\Software\Classes first and then from
// HKEY_CLASSES_ROOT, so a per-user registration is found. A loaded library
// stays loaded for the life of the process.

#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

struct IClassFactory : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{00000001-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT LockServer(bool fLock) = 0;

 protected:
  ~IClassFactory() = default;
};

inline constexpr IID IID_IClassFactory = IClassFactory::iid;

inline constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr uint32_t CLSCTX_ALL = 0x17;

inline constexpr uint32_t COINIT_APARTMENTTHREADED = 0x2;
inline constexpr uint32_t COINIT_MULTITHREADED = 0x0;

// Calls run on the caller's thread; these only keep the calling convention.
// Their types are C's, so C clients call the same entry points.
extern "C" {
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, uint32_t coInit);
void CoUninitialize();
}

// REGDB_E_CLASSNOTREG for a class neither in the process nor registered,
// CO_E_DLLNOTFOUND / CO_E_ERRORINDLL when its library does not load or
// exports no DllGetClassObject, CLASS_E_NOAGGREGATION for an outer object.
HRESULT CoGetClassObject(REFCLSID rclsid, uint32_t dwClsContext, void* pvReserved, REFIID riid,
                         void** ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, uint32_t dwClsContext, REFIID riid,
                         void** ppv);

// The class id of a ProgID (a version-independent one follows CurVer);
// CO_E_CLASSSTRING when no such ProgID is registered.
HRESULT CLSIDFromProgID(const std::string& progID, CLSID* pclsid);
// The ProgID registered for a class id; REGDB_E_CLASSNOTREG when there is none.
HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progID);
// "{...}" or a ProgID; CO_E_CLASSSTRING when neither.
HRESULT CLSIDFromString(const std::string& text, CLSID* pclsid);

// Registers a factory in the process's class table (the library's own
// factories are registered so when it loads); the cookie revokes it.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, uint32_t dwClsContext,
                              uint32_t flags, uint32_t* lpdwRegister);
HRESULT CoRevokeClassObject(uint32_t dwRegister);

// The default interface of the object a ProgID or "{class id}" names; raises EOleSysError.
ComPtr<IDispatch> CreateOleObject(const std::string& className);
