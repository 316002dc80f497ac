#pragma once
// The in-process server side: a library's module (its factories, object and
// lock counts, registration) and the entry points it exports.
//
// A library that serves classes:
//
//   VELKOR_COM_SERVER()   // once, in one .cpp: defines ThisModule() and the Dll* exports
//
//   // per class, at namespace scope (runs when the library loads):
//   static const bool registered = velkor::com::RegisterComClass<TCounter>({
//       .Clsid = CLSID_Counter, .ClassName = "Counter", .ProgID = "Addin.Counter",
//       .Description = "Counter"});
//
// A class with a `SetFactory(TComClassFactory*)` member is told its factory
// (class name, ProgID, error IID: Info()), and one with an `Initialize()`
// member has it called, both right after construction. A factory that writes more registry entries
// derives from TComObjectFactory<T> and overrides UpdateRegistry.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ComObj.h"
#include "platform/com/ComObject.h"

namespace velkor::com {

class TComClassFactory;

// What a class's registration writes.
struct TClassInfo {
  CLSID Clsid = GUID_NULL;
  std::string ClassName = {};
  std::string ProgID = {};
  std::string VersionIndependentProgID = {};  // written when not empty
  std::string Description = {};
  std::string ThreadingModel = "Apartment";
  GUID TypeLib = GUID_NULL;  // TypeLib value written when not null
  std::string Version = {};  // Version key written when not empty
  IID ErrorIID = IID_NULL;
};

// Writes and removes a class's entries under the classes root chosen by the
// registration (HKEY_CLASSES_ROOT, or HKEY_CURRENT_USER\Software\Classes).
class TClassRegistrar {
 public:
  TClassRegistrar(bool perUser, std::string libraryPath);
  bool PerUser() const { return perUser_; }
  const std::string& LibraryPath() const { return libraryPath_; }
  // Key below the classes root; name "" is the default value. Raises
  // ERegistryException when the hive cannot be written.
  void WriteString(const std::string& key, const std::string& name, const std::string& value);
  void CreateKey(const std::string& key);
  // Removes the key with its subkeys; nothing when it is missing.
  void DeleteKey(const std::string& key);

 private:
  std::string Path(const std::string& key) const;
  bool perUser_;
  std::string libraryPath_;
};

class TComModule {
 public:
  // anchor: any address inside the module, to find its file.
  explicit TComModule(const void* anchor);
  ~TComModule();
  TComModule(const TComModule&) = delete;
  TComModule& operator=(const TComModule&) = delete;

  void ObjectCreated() { ++objects_; }
  void ObjectDestroyed() { --objects_; }
  void Lock(bool lock) { lock ? ++locks_ : --locks_; }
  int ObjectCount() const { return objects_; }
  int LockCount() const { return locks_; }
  // S_OK when no object and no lock is alive, else S_FALSE.
  HRESULT CanUnloadNow() const;

  // Takes a reference and enters the factory in the process's class table.
  void AddFactory(TComClassFactory* factory);
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
  // S_OK, or SELFREG_E_CLASS / E_FAIL when an entry cannot be written.
  HRESULT RegisterServer(bool perUser);
  HRESULT UnregisterServer(bool perUser);
  // "user" (any case) registers per user; installing unregisters again when registering fails.
  HRESULT Install(bool install, std::string_view cmdLine);

  // The module's file, full path.
  const std::string& LibraryPath() const { return libraryPath_; }

 private:
  std::atomic<int> objects_{0};
  std::atomic<int> locks_{0};
  std::string libraryPath_;
  std::mutex mutex_;
  std::vector<ComPtr<TComClassFactory>> factories_;
  std::vector<uint32_t> cookies_;
};

class TComClassFactory : public IClassFactory {
 public:
  TComClassFactory(TComModule& module, TClassInfo info);
  virtual ~TComClassFactory() = default;

  const TClassInfo& Info() const { return info_; }
  TComModule& Module() const { return module_; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override;
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
  HRESULT LockServer(bool fLock) override;

  // Writes (Register) or removes the class's entries: CLSID\{...} with the
  // description, InprocServer32 with the library path and ThreadingModel,
  // ProgID, VersionIndependentProgID, TypeLib, Version; the ProgID key with
  // CLSID, the version-independent one with CLSID and CurVer. Raises on failure.
  virtual void UpdateRegistry(bool Register, TClassRegistrar& registrar);

 protected:
  // Makes one object and asks it for riid.
  virtual HRESULT CreateObject(REFIID riid, void** ppv) = 0;

 private:
  TComModule& module_;
  TClassInfo info_;
  std::atomic<uint32_t> refs_{0};
};

template <class T>
class TComObjectFactory : public TComClassFactory {
 public:
  using TComClassFactory::TComClassFactory;

 protected:
  HRESULT CreateObject(REFIID riid, void** ppv) override {
    ComPtr<T> obj(new T());
    if constexpr (requires(T & t) { t.SetFactory(this); }) obj->SetFactory(this);
    if constexpr (requires(T & t) { t.Initialize(); }) obj->Initialize();
    return obj->QueryInterface(riid, ppv);
  }
};

// The module of classes registered by code that is not in a server library
// (a program or a test linking the classes' folder directly): found in the
// process like any other; never unloaded.
TComModule& ProcessModule();

// Creates the factory of class T (or Factory) in this library's module. A
// library's classes are registered at load time, from a namespace-scope
// initialiser. (A translation unit of a static library that holds nothing
// else but such an initialiser is dropped by the linker unless something
// refers to it.)
template <class T, class Factory = TComObjectFactory<T>>
bool RegisterComClass(TClassInfo info) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Waddress"
#ifdef __clang__
#pragma GCC diagnostic ignored "-Wpointer-bool-conversion"
#endif
  TComModule& module = &ThisModule ? ThisModule() : ProcessModule();
#pragma GCC diagnostic pop
  module.AddFactory(new Factory(module, std::move(info)));
  return true;
}

}  // namespace velkor::com

#define VELKOR_COM_SERVER()                                                                   \
  ::velkor::com::TComModule& ::velkor::com::ThisModule() {                                    \
    static ::velkor::com::TComModule module(reinterpret_cast<const void*>(&ThisModule));      \
    return module;                                                                            \
  }                                                                                           \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(                \
      REFCLSID rclsid, REFIID riid, void** ppv) {                                             \
    return ::velkor::com::ThisModule().GetClassObject(rclsid, riid, ppv);                     \
  }                                                                                           \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {               \
    return ::velkor::com::ThisModule().CanUnloadNow();                                        \
  }                                                                                           \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {             \
    return ::velkor::com::ThisModule().RegisterServer(false);                                 \
  }                                                                                           \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {           \
    return ::velkor::com::ThisModule().UnregisterServer(false);                               \
  }                                                                                           \
  extern "C" __attribute__((visibility("default"))) HRESULT DllInstall(bool bInstall,         \
                                                                       const char* cmdLine) { \
    return ::velkor::com::ThisModule().Install(bInstall, cmdLine ? cmdLine : "");             \
  }                                                                                           \
  static_assert(true)

// The entry points' types, for callers that look them up.
using DllGetClassObjectFunc = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFunc = HRESULT (*)();
using DllRegisterServerFunc = HRESULT (*)();
using DllInstallFunc = HRESULT (*)(bool, const char*);
