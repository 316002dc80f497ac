/*
 * Turns class ids and ProgIDs into live objects. CoCreateInstance gets a factory from
 * CoGetClassObject, which tries the process's class table, then the library and then the program
 * named in the registry, and asks that factory for the object. The class table and the map of
 * loaded libraries are shared by all threads, each behind its own lock. Failures travel as result
 * codes, with error text added when a library does not load; CreateOleObject turns them into
 * exceptions.
 */
#include "platform/com/ComObj.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/com/RemoteClient.h"
#include "platform/registry/Registry.h"

namespace {

// The process's class table: factories of the loaded libraries.
class ClassTable {
 public:
  // Cookies count up from 1, so a caller can keep 0 for "not registered". The same class may be
  // added twice; each entry has its own cookie.
  uint32_t Add(REFCLSID clsid, IUnknown* unk) {
    std::lock_guard lock(mutex_);
    entries_.push_back({clsid, unk, ++next_});
    return next_;
  }
  bool Remove(uint32_t cookie) {
    ComPtr<IUnknown> released;  // released after the lock
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->cookie == cookie) {
        // Emptied before the erase, so erasing runs no Release under the lock. A factory's
        // destructor that came back to this table would otherwise deadlock, since mutex_ is not
        // recursive.
        released = std::move(it->unk);
        entries_.erase(it);
        return true;
      }
    return false;
  }
  // The latest registration of a class wins until it is revoked.
  ComPtr<IUnknown> Find(REFCLSID clsid) {
    std::lock_guard lock(mutex_);
    // Walks from the newest entry: with cookies 1 and 2 for one class, 2 is found, and 1 again
    // once 2 is revoked. The returned pointer holds its own reference, so a revoke on another
    // thread cannot destroy the factory while the caller uses it.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->clsid == clsid) return it->unk;
    return nullptr;
  }

 private:
  struct Entry {
    CLSID clsid;
    ComPtr<IUnknown> unk;
    uint32_t cookie;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  uint32_t next_ = 0;
};

// Never destroyed: libraries revoke their factories from it in their own
// static destructors, which may run after this library's.
ClassTable& Table() {
  static ClassTable* table = new ClassTable;
  return *table;
}

// Libraries loaded for their classes; they stay loaded. Recursive: a
// library's initialisers, run by dlopen under the lock, may create objects.
std::recursive_mutex gLibrariesMutex;
// Keyed by the path text as registered. Hold gLibrariesMutex while using the map.
std::map<std::string, void*>& Libraries() {
  static auto* libraries = new std::map<std::string, void*>;
  return *libraries;
}

// The default value (or the named one) of a key under the merged classes
// view: HKEY_CURRENT_USER\Software\Classes first, then HKEY_CLASSES_ROOT.
std::optional<std::string> ReadClassesValue(const std::string& key, const std::string& name = "") {
  // The first root that has the value wins, even if the value is empty: an empty per-user value
  // hides the one in HKEY_CLASSES_ROOT.
  const std::pair<HKEY, std::string> roots[] = {{HKEY_CURRENT_USER, "Software\\Classes\\"},
                                                {HKEY_CLASSES_ROOT, ""}};
  for (const auto& [root, prefix] : roots) {
    try {
      TRegistry reg(root);
      if (reg.OpenKeyReadOnly(prefix + key) && reg.ValueExists(name)) return reg.ReadString(name);
    } catch (const ERegistryException&) {
      // an unreadable hive or a value of another type counts as absent
    }
  }
  return std::nullopt;
}

HRESULT LoadFailure(HRESULT hr, const std::string& text) {
  velkor::com::SetOleErrorInfo(GUID_NULL, "", text);
  return hr;
}

HRESULT ClassObjectFromLibrary(const std::string& path, REFCLSID rclsid, REFIID riid, void** ppv) {
  void* handle = nullptr;
  {
    // Held across the lookup and dlopen, so two threads cannot both load and enter one path. It is
    // released before the library's DllGetClassObject runs.
    std::lock_guard lock(gLibrariesMutex);
    auto it = Libraries().find(path);
    if (it != Libraries().end()) {
      handle = it->second;
    } else {
      struct stat st;
      // Checked apart from dlopen so that a missing file gets its own result code.
      if (stat(path.c_str(), &st) != 0)
        return LoadFailure(CO_E_DLLNOTFOUND, "The library " + path + " does not exist");
      // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at some later
      // call.
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* why = dlerror();
        return LoadFailure(CO_E_ERRORINDLL, why ? why : "The library " + path + " did not load");
      }
      // Looked up afresh because the library's initialisers may have added entries during dlopen.
      Libraries()[path] = handle;
    }
  }
  auto get =
      reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(handle, "DllGetClassObject"));
  if (!get)
    return LoadFailure(CO_E_ERRORINDLL, "The library " + path + " has no DllGetClassObject");
  return get(rclsid, riid, ppv);
}

// The class factory of a class served by a program on its local endpoint.
class TLocalServerFactory final : public IClassFactory {
 public:
  // Just stores the class and program; the program is first involved in CreateInstance, so getting
  // this factory does not prove that the program can be reached.
  TLocalServerFactory(REFCLSID clsid, std::string program)
      : clsid_(clsid), program_(std::move(program)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return *ppv = nullptr, E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The count is copied because refs_ is gone after the delete.
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    return velkor::com::LocalServerCreateInstance(clsid_, program_, riid, ppvObject);
  }
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  CLSID clsid_;
  std::string program_;
  // Starts at 0: the ComPtr in CoGetClassObject that receives the new object takes the first
  // reference.
  std::atomic<uint32_t> refs_{0};
};

}  // namespace

HRESULT CoInitialize(void*) {
  return S_OK;
}
HRESULT CoInitializeEx(void*, uint32_t) {
  return S_OK;
}
void CoUninitialize() {}

HRESULT CoGetClassObject(REFCLSID rclsid, uint32_t dwClsContext, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // CLSCTX_ALL (0x17) enables both the in-process and the program lookup; CLSCTX_LOCAL_SERVER
  // (0x4) alone skips the table as well as InprocServer32.
  const bool inproc = dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER);
  // The process's table holds the factories of loaded libraries: in-process ones.
  if (inproc)
    if (ComPtr<IUnknown> factory = Table().Find(rclsid)) return factory->QueryInterface(riid, ppv);
  const std::string key = "CLSID\\" + GUIDToString(rclsid);
  if (inproc) {
    std::optional<std::string> path = ReadClassesValue(key + "\\InprocServer32");
    // A registered library's answer is final: if it fails to load, LocalServer32 is not tried.
    if (path && !path->empty()) return ClassObjectFromLibrary(*path, rclsid, riid, ppv);
  }
  if (dwClsContext & CLSCTX_LOCAL_SERVER) {
    std::optional<std::string> program = ReadClassesValue(key + "\\LocalServer32");
    if (program && !program->empty()) {
      ComPtr<IClassFactory> factory(new TLocalServerFactory(rclsid, *program));
      return factory->QueryInterface(riid, ppv);
    }
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, uint32_t dwClsContext, REFIID riid,
                         void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  ComPtr<IClassFactory> factory;
  HRESULT hr =
      CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, riid, ppv);
}

HRESULT CLSIDFromProgID(const std::string& progID, CLSID* pclsid) {
  if (!pclsid) return E_POINTER;
  *pclsid = GUID_NULL;
  // The text becomes part of a key path, so a backslash would reach some other key below the root.
  if (progID.empty() || progID.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  std::optional<std::string> clsid = ReadClassesValue(progID + "\\CLSID");
  // One step is followed: for "Lib.App" whose CurVer is "Lib.App.2", the id comes from
  // Lib.App.2\CLSID, and a CurVer there is not read. A CLSID value that is present but malformed
  // fails without trying CurVer.
  if (!clsid) {
    // A version-independent ProgID names its current version.
    std::optional<std::string> current = ReadClassesValue(progID + "\\CurVer");
    if (current && !current->empty() && current->find('\\') == std::string::npos)
      clsid = ReadClassesValue(*current + "\\CLSID");
  }
  if (!clsid || !velkor::com::ParseGUID(*clsid, *pclsid)) return CO_E_CLASSSTRING;
  return S_OK;
}

// On failure progID keeps its old text.
HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progID) {
  if (!progID) return E_POINTER;
  std::optional<std::string> value = ReadClassesValue("CLSID\\" + GUIDToString(clsid) + "\\ProgID");
  if (!value || value->empty()) return REGDB_E_CLASSNOTREG;
  *progID = *value;
  return S_OK;
}

HRESULT CLSIDFromString(const std::string& text, CLSID* pclsid) {
  if (!pclsid) return E_POINTER;
  // The first character decides: a malformed "{...}" is refused, not retried as a ProgID.
  if (!text.empty() && text.front() == '{')
    return velkor::com::ParseGUID(text, *pclsid) ? S_OK : CO_E_CLASSSTRING;
  return CLSIDFromProgID(text, pclsid);
}

// The context and flags are ignored; the entry serves in-process requests until it is revoked.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, uint32_t, uint32_t,
                              uint32_t* lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = Table().Add(rclsid, pUnk);
  return S_OK;
}

HRESULT CoRevokeClassObject(uint32_t dwRegister) {
  // A second revoke of the same cookie finds no entry and gives E_INVALIDARG.
  return Table().Remove(dwRegister) ? S_OK : E_INVALIDARG;
}

ComPtr<IDispatch> CreateOleObject(const std::string& className) {
  CLSID clsid;
  OleCheck(CLSIDFromString(className, &clsid));
  ComPtr<IDispatch> d;
  // Asks for in-process servers alone, so a class registered with just LocalServer32 raises here.
  OleCheck(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, d.PutVoid()));
  return d;
}
