#pragma once
// The class factory of an ActiveX control: the COM class factory's entries
// plus what a container reads to offer the control (control flag, status
// bits, toolbox bitmap, verbs).

#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComServer.h"

namespace velkor::automation {

struct TControlVerb {
  std::string Name;
  int MenuFlags = 0;
  int Attributes = 0;
};

struct TControlInfo {
  int ToolboxBitmapId = 1;
  // The class's own status bits; the factory adds its fixed ones.
  uint32_t MiscStatus = 0;
  std::vector<TControlVerb> Verbs;
};

// Status bits every control of this factory carries (recompose on resize,
// cannot link inside, inside-out, activate when visible, set client site
// first).
inline constexpr uint32_t kControlFactoryMiscStatus = 0x20191;

class TActiveXControlFactoryBase : public velkor::com::TComClassFactory {
 public:
  TActiveXControlFactoryBase(velkor::com::TComModule& Module, velkor::com::TClassInfo Info,
                             TControlInfo Control)
      : TComClassFactory(Module, std::move(Info)), FControl(std::move(Control)) {}

  const TControlInfo& Control() const { return FControl; }
  // The value of MiscStatus\1.
  uint32_t MiscStatus() const { return FControl.MiscStatus | kControlFactoryMiscStatus; }

  void UpdateRegistry(bool Register, velkor::com::TClassRegistrar& Registrar) override;

 private:
  TControlInfo FControl;
};

template <class T>
class TActiveXControlFactory : public TActiveXControlFactoryBase {
 public:
  using TActiveXControlFactoryBase::TActiveXControlFactoryBase;

 protected:
  HRESULT CreateObject(REFIID riid, void** ppv) override {
    ComPtr<T> obj(new T());
    obj->SetFactory(this);
    obj->Initialize();
    return obj->QueryInterface(riid, ppv);
  }
};

// Registers the control class T (made by Factory) in the module of the
// calling library when it loads; Info's ProgID is the server name, a dot and
// the class name.
template <class T, class Factory = TActiveXControlFactory<T>>
bool RegisterControlClass(velkor::com::TClassInfo Info, TControlInfo Control) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Waddress"
#ifdef __clang__
#pragma GCC diagnostic ignored "-Wpointer-bool-conversion"
#endif
  velkor::com::TComModule& module =
      &velkor::com::ThisModule ? velkor::com::ThisModule() : velkor::com::ProcessModule();
#pragma GCC diagnostic pop
  module.AddFactory(new Factory(module, std::move(Info), std::move(Control)));
  return true;
}

}  // namespace velkor::automation
