#pragma once
// The automation object of the driver: the one COM class that clients create
// to drive a device. Every member of the interface chain IVelkor ...
// IVelkor49 logs its name, hands the call to the same-named operation or
// property of the object's one command engine, logs the value and returns;
// the table editor sees the same members through ITableWriter, and 1C
// through the add-in interfaces of the base class.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "automation/ActiveXControl1C.h"
#include "automation/VelkorInterfaces.h"
#include "engine/FiscalPrinter.h"
#include "foundation/DispItem.h"
#include "foundation/untLogger.h"

inline constexpr CLSID CLSID_Velkor =
    velkor::com::MakeGUID("{3DDE3967-CFEB-451E-A6EA-E42327678307}");
inline constexpr GUID LIBID_VelkorLib =
    velkor::com::MakeGUID("{21E5BD71-21FF-4E79-B435-0ACF1E382A93}");
// Every ProgID of the library begins with the server name.
inline constexpr const char* kComServerName = "Addin";
inline constexpr const char* kVelkorClassName = "Velkor";
inline constexpr const char* kVelkorProgID = "Addin.Velkor";
inline constexpr const char* kVelkorDescription = "Korvath: Ostvel";
inline constexpr const char* kVelkorLibVersion = "5.20";

class TVelkor final : public TActiveXControl1C<TVelkor, IVelkor49, ITableWriter> {
 public:
  TVelkor();
  // Frees the command engine, then the member logger, then the base.
  ~TVelkor() override;

  // Called once by the class factory: the 1C lists, then the engine with its
  // settings and its member lists. A failure of the engine is logged and the
  // object is made all the same; the next GetDriver tries again.
  void Initialize() override;
  void DefinePropertyPages(const std::function<void(REFCLSID)>& DefinePropertyPage) override;

  // The command engine, made on first use with the object's newest interface
  // (kept without a reference) and its settings loaded.
  TFiscalPrinter& GetDriver();
  bool HasDriver() const { return FDriver != nullptr; }
  // The member logger, named after the class.
  TLogger& GetLogger();
  // The engine's member lists; reading them makes the engine.
  TDispItems& GetMethods() { return GetDriver().GetMethods(); }
  TDispItems& GetProps() { return GetDriver().GetProps(); }

  void LogMethodName(const std::string& AMethodName);
  void LogMethodValue(const std::string& AMethodName, const OleVariant& AValue);

  // Shows the property frame of the object's pages; raises on an OLE failure.
  void StdShowProperties();
  // The body of ShowProperties: the OFD exchange rests while the frame is open.
  int32_t DoShowProperties();
  // The body of ShowTablesDlg: the object's own Disconnect, then the table
  // editor over its own ITableWriter, owned by the window ParentWnd.
  int32_t DoShowTablesDlg();
  // The body of ShowAdditionalParams: the additional-settings dialog over the
  // object's own interface, owned by the window ParentWnd.
  int32_t DoShowAdditionalParams();

  // Late-bound calls of members that have no target yet end as they do
  // through the vtable.
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags,
                 DISPPARAMS* pDispParams, OleVariant* pVarResult, EXCEPINFO* pExcepInfo,
                 uint32_t* puArgErr) override;

  // What the member bodies need besides the above.
  HRESULT MemberFailed(std::exception_ptr E);
  IUnknown* SelfUnknown() { return static_cast<IUnknown*>(static_cast<IVelkor49*>(this)); }
  // The engine is not made for two calls at once: a call from another thread
  // waits for the one in progress; the same thread may call again inside it.
  std::unique_lock<std::recursive_mutex> TakeTurn() {
    return std::unique_lock<std::recursive_mutex>(FCallLock);
  }

#include "automation/VelkorMembers.inc"

 private:
  std::unique_ptr<TLogger> FLogger;
  std::unique_ptr<TFiscalPrinter> FDriver;
  std::recursive_mutex FCallLock;
};

// True once the class factory of TVelkor is in the library's class table
// (it is entered when the library loads; referring to this keeps the unit in
// a library linked from the static archive).
bool VelkorClassRegistered();
// True once the C form of the interfaces (the bridge C clients get) is
// registered with the COM layer; the library does it when it loads.
bool VelkorCFormRegistered();
