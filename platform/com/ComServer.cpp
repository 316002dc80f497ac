/*
 * Runs the server side of COM for one module: it keeps the class factories, answers requests for
 * them and writes or removes their registry entries. A factory enters through AddFactory, which
 * lists it here and in the process's class table; GetClassObject then finds it by CLSID, and its
 * CreateInstance makes the objects. Registration goes from Install or RegisterServer through each
 * factory's UpdateRegistry to a TClassRegistrar, which picks the root and key path. A mutex guards
 * the factory list, while atomic object and lock counts decide whether the module may unload.
 */
#include "platform/com/ComServer.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/registry/Registry.h"

namespace velkor::com {

void ModuleObjectCreated(TComModule* module) {
  if (module) module->ObjectCreated();
}

void ModuleObjectDestroyed(TComModule* module) {
  if (module) module->ObjectDestroyed();
}

// ------------------------------------------------------------ TClassRegistrar

namespace {

HKEY ClassesRoot(bool perUser) {
  return perUser ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT;
}

}  // namespace

TClassRegistrar::TClassRegistrar(bool perUser, std::string libraryPath)
    : perUser_(perUser), libraryPath_(std::move(libraryPath)) {}

// Per user, CLSID\X becomes Software\Classes\CLSID\X under HKEY_CURRENT_USER; otherwise the key
// goes unchanged below HKEY_CLASSES_ROOT.
std::string TClassRegistrar::Path(const std::string& key) const {
  return perUser_ ? "Software\\Classes\\" + key : key;
}

void TClassRegistrar::WriteString(const std::string& key, const std::string& name,
                                  const std::string& value) {
  TRegistry reg(ClassesRoot(perUser_));
  if (!reg.OpenKey(Path(key), true)) throw ERegistryException("Cannot create the key " + key);
  reg.WriteString(name, value);
}

void TClassRegistrar::CreateKey(const std::string& key) {
  TRegistry reg(ClassesRoot(perUser_));
  reg.CreateKey(Path(key));
}

void TClassRegistrar::DeleteKey(const std::string& key) {
  TRegistry reg(ClassesRoot(perUser_));
  // The check lets unregistering be repeated, or run after a registration that wrote only some
  // keys.
  if (reg.KeyExists(Path(key))) reg.DeleteKey(Path(key));
}

// ----------------------------------------------------------------- TComModule

TComModule& ProcessModule() {
  // Never destroyed: its classes stay registered until the process ends.
  static TComModule* module = new TComModule(nullptr);
  return *module;
}

namespace {

std::string ModuleFile(const void* anchor) {
  Dl_info info{};
  if (!anchor || !dladdr(anchor, &info) || !info.dli_fname) info.dli_fname = "/proc/self/exe";
  std::string name = info.dli_fname;
  // A bare name, such as app for a program started through PATH, would make realpath look in the
  // current directory, so the running executable's link is resolved instead.
  if (name.empty() || name.find('/') == std::string::npos) name = "/proc/self/exe";
  char full[PATH_MAX];
  if (realpath(name.c_str(), full)) return full;
  return name;
}

bool IsUserSwitch(std::string_view cmdLine) {
  if (cmdLine.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char c = cmdLine[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "user"[i]) return false;
  }
  return true;
}

}  // namespace

TComModule::TComModule(const void* anchor) : libraryPath_(ModuleFile(anchor)) {}

TComModule::~TComModule() {
  // Revoked first, so the class table stops offering these factories before the module drops its
  // own references.
  for (uint32_t cookie : cookies_) CoRevokeClassObject(cookie);
  factories_.clear();
}

HRESULT TComModule::CanUnloadNow() const {
  return objects_ == 0 && locks_ == 0 ? S_OK : S_FALSE;
}

void TComModule::AddFactory(TComClassFactory* factory) {
  // A new factory starts with a count of zero; holding it here first keeps an AddRef and Release
  // pair during registration from deleting it.
  ComPtr<TComClassFactory> f(factory);
  uint32_t cookie = 0;
  CoRegisterClassObject(f->Info().Clsid, static_cast<IClassFactory*>(f.Get()), CLSCTX_INPROC_SERVER,
                        0, &cookie);
  std::lock_guard lock(mutex_);
  factories_.push_back(f);
  cookies_.push_back(cookie);
}

HRESULT TComModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<TComClassFactory> found;
  {
    // The loop does not stop at a match, so with a duplicate CLSID the factory added last wins.
    // The reference in found keeps it alive once the mutex is released.
    std::lock_guard lock(mutex_);
    for (const auto& f : factories_)
      if (f->Info().Clsid == rclsid) found = f;
  }
  if (!found) return CLASS_E_CLASSNOTAVAILABLE;
  return found->QueryInterface(riid, ppv);
}

HRESULT TComModule::RegisterServer(bool perUser) {
  TClassRegistrar registrar(perUser, libraryPath_);
  std::vector<ComPtr<TComClassFactory>> factories;
  {
    std::lock_guard lock(mutex_);
    // The copy holds references, so UpdateRegistry, which a derived factory may override, runs
    // without the mutex held.
    factories = factories_;
  }
  try {
    // One transaction: the classes land together or not at all, and the hive
    // is opened and synced once instead of twice a key.
    TRegistryTransaction transaction(ClassesRoot(perUser));
    for (const auto& f : factories) f->UpdateRegistry(true, registrar);
    transaction.Commit();
  } catch (const std::exception& e) {
    SetOleErrorInfo(GUID_NULL, "", e.what());
    return E_FAIL;
  }
  return S_OK;
}

HRESULT TComModule::UnregisterServer(bool perUser) {
  TClassRegistrar registrar(perUser, libraryPath_);
  std::vector<ComPtr<TComClassFactory>> factories;
  {
    std::lock_guard lock(mutex_);
    factories = factories_;
  }
  try {
    // No transaction spans this loop: an exception stops it, and the factories after the failing
    // one keep their entries.
    for (const auto& f : factories) f->UpdateRegistry(false, registrar);
  } catch (const std::exception& e) {
    SetOleErrorInfo(GUID_NULL, "", e.what());
    return E_FAIL;
  }
  return S_OK;
}

HRESULT TComModule::Install(bool install, std::string_view cmdLine) {
  bool perUser = IsUserSwitch(cmdLine);
  if (!install) return UnregisterServer(perUser);
  HRESULT hr = RegisterServer(perUser);
  // UnregisterServer may set error information of its own, so the first error is taken out of the
  // thread's slot and put back after the cleanup, whose result is ignored.
  if (hr == E_FAIL) {
    // Keep the error of the registration for the caller.
    ComPtr<IErrorInfo> error;
    GetErrorInfo(0, error.ReleaseAndGetAddressOf());
    UnregisterServer(perUser);
    SetErrorInfo(0, error.Get());
  }
  return hr;
}

// ----------------------------------------------------------- TComClassFactory

TComClassFactory::TComClassFactory(TComModule& module, TClassInfo info)
    : module_(module), info_(std::move(info)) {}

HRESULT TComClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

uint32_t TComClassFactory::Release() {
  uint32_t r = --refs_;
  if (r == 0) delete this;
  return r;
}

HRESULT TComClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  try {
    return CreateObject(riid, ppvObject);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return HandleSafeCallException(std::current_exception(), info_.ErrorIID, info_.ProgID);
  }
}

// Factories are not in the object count, so a client that keeps only a factory needs this lock to
// make CanUnloadNow answer S_FALSE.
HRESULT TComClassFactory::LockServer(bool fLock) {
  module_.Lock(fLock);
  return S_OK;
}

void TComClassFactory::UpdateRegistry(bool Register, TClassRegistrar& r) {
  const std::string clsid = GUIDToString(info_.Clsid);
  const std::string key = "CLSID\\" + clsid;
  if (!Register) {
    if (!info_.ProgID.empty()) r.DeleteKey(info_.ProgID);
    if (!info_.VersionIndependentProgID.empty()) r.DeleteKey(info_.VersionIndependentProgID);
    r.DeleteKey(key);
    return;
  }
  r.WriteString(key, "", info_.Description);
  r.WriteString(key + "\\InprocServer32", "", r.LibraryPath());
  r.WriteString(key + "\\InprocServer32", "ThreadingModel", info_.ThreadingModel);
  // With the ProgID Addin.Counter, the CLSID key gets a ProgID subkey naming it and
  // Addin.Counter\CLSID gets the CLSID, so lookups work both ways.
  if (!info_.ProgID.empty()) {
    r.WriteString(key + "\\ProgID", "", info_.ProgID);
    r.WriteString(info_.ProgID, "", info_.Description);
    r.WriteString(info_.ProgID + "\\CLSID", "", clsid);
  }
  if (!info_.VersionIndependentProgID.empty()) {
    r.WriteString(key + "\\VersionIndependentProgID", "", info_.VersionIndependentProgID);
    r.WriteString(info_.VersionIndependentProgID, "", info_.Description);
    r.WriteString(info_.VersionIndependentProgID + "\\CLSID", "", clsid);
    if (!info_.ProgID.empty())
      r.WriteString(info_.VersionIndependentProgID + "\\CurVer", "", info_.ProgID);
  }
  if (info_.TypeLib != GUID_NULL) r.WriteString(key + "\\TypeLib", "", GUIDToString(info_.TypeLib));
  if (!info_.Version.empty()) r.WriteString(key + "\\Version", "", info_.Version);
}

}  // namespace velkor::com
