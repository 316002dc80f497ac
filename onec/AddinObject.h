#pragma once
// The frame of every 1C add-in object of the library: its own logger and its
// one driver object, both made on first use; the error result of an escaped
// exception; the parameters its log leaves out.

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "automation/ActiveXControl1C.h"
#include "automation/ActiveXControlFactory.h"
#include "automation/oleMain.h"
#include "foundation/untLogger.h"
#include "onec/AddinMember.h"

template <class Derived, class Default, class TDriver>
class TAddinObject : public TActiveXControl1C<Derived, Default> {
 public:
  // ClassName names the logger; ProgID the source of the error information.
  TAddinObject(std::string ClassName, std::string ProgID)
      : TActiveXControl1C<Derived, Default>(ClassName),
        FClassName(std::move(ClassName)),
        FProgID(std::move(ProgID)) {}
  // Frees the logger, then the driver object (its devices and its
  // automation object), then the base.
  ~TAddinObject() override {
    FLogger.reset();
    FDriver.reset();
  }

  TLogger& GetLogger() {
    if (!FLogger) FLogger = std::make_unique<TLogger>(FClassName);
    return *FLogger;
  }
  TDriver& GetDriver() {
    if (!FDriver) FDriver = std::make_unique<TDriver>();
    return *FDriver;
  }
  bool HasDriver() const { return FDriver != nullptr; }

  HRESULT MemberFailed(std::exception_ptr E) { return this->SafeCallException(E, FProgID); }

 protected:
  bool IsSecretParam(const std::string& Method, uint32_t Index, const OleVariant* Elements,
                     uint32_t Count) override {
    return velkor::onec::IsSecretAddinParam(Method, Index, Elements, Count);
  }

 private:
  std::string FClassName;
  std::string FProgID;
  std::unique_ptr<TLogger> FLogger;
  std::unique_ptr<TDriver> FDriver;
};

// Registers the add-in class T in the library's class table when the
// library loads: a control invisible at run time, apartment-threaded, with
// no verbs; its ProgID is the server name, a dot and the class name.
template <class T>
bool RegisterAddinClass(REFCLSID Clsid, const std::string& ClassName,
                        const std::string& Description, REFIID ErrorIID) {
  return velkor::automation::RegisterControlClass<T>(
      {.Clsid = Clsid,
       .ClassName = ClassName,
       .ProgID = std::string(kComServerName) + "." + ClassName,
       .Description = Description,
       .ThreadingModel = "Apartment",
       .TypeLib = LIBID_VelkorLib,
       .Version = kVelkorLibVersion,
       .ErrorIID = ErrorIID},
      {.ToolboxBitmapId = 1, .MiscStatus = 0x400 /* invisible at run time */, .Verbs = {}});
}

// A member of CLASS that takes a DeviceID and nothing else: the driver's
// operation of the same name between its two debug lines.
#define VELKOR_ADDIN_DEVICE_MEMBER(CLASS, NAME)                                           \
  HRESULT CLASS::NAME(const std::string& DeviceID, VARIANT_BOOL* Res) {                   \
    return velkor::onec::AddinMember(*this, [&] {                                         \
      *Res = velkor::onec::ComBool(velkor::onec::DeviceMember(                            \
          GetLogger(), #NAME, DeviceID,                                                   \
          [&](const std::string& Id) { return GetDriver().NAME(Id) != VARIANT_FALSE; })); \
    });                                                                                   \
  }
