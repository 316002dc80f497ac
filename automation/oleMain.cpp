#include "automation/oleMain.h"

#include <string>
#include <vector>

#include "automation/ActiveXControlFactory.h"
#include "foundation/DriverError.h"
#include "foundation/PasswordMask.h"
#include "foundation/ResultCodes.h"
#include "link/XmlDriverParams.h"
#include "platform/com/ComObj.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/HResult.h"
#include "platform/com/PropertyFrame.h"
#include "settings/VelkorDialogs.h"

namespace {

// The engine's settings and its own member lists, where the engine offers
// them.
template <class TEngine>
void LoadEngineParams(TEngine& Engine) {
  if constexpr (requires(TEngine & e) { e.LoadParams(true); }) (void)Engine.LoadParams(true);
}

template <class TEngine>
void UpdateEngineAddinLists(TEngine& Engine, IDispatch* Dispatch) {
  if constexpr (requires(TEngine & e, IDispatch * d) { e.UpdateAddinLists(d); })
    Engine.UpdateAddinLists(Dispatch);
}

}  // namespace

TVelkor::TVelkor() : TActiveXControl1C("TVelkor") {}

TVelkor::~TVelkor() {
  FDriver.reset();
  FLogger.reset();
}

void TVelkor::Initialize() {
  TActiveXControl1C::Initialize();
  try {
    TFiscalPrinter& driver = GetDriver();
    UpdateEngineAddinLists(driver, static_cast<IDispatch*>(static_cast<IVelkor49*>(this)));
  } catch (const std::exception& e) {
    GetLogger().Error(std::string("TVelkor.Initialize: ") + e.what());
  }
}

void TVelkor::DefinePropertyPages(const std::function<void(REFCLSID)>& DefinePropertyPage) {
  DefinePropertyPage(CLSID_VelkorPropertyPage);
}

TFiscalPrinter& TVelkor::GetDriver() {
  if (!FDriver) {
    FDriver = std::make_unique<TFiscalPrinter>(static_cast<IVelkor49*>(this));
    LoadEngineParams(*FDriver);
  }
  return *FDriver;
}

TLogger& TVelkor::GetLogger() {
  if (!FLogger) FLogger = std::make_unique<TLogger>("TVelkor");
  return *FLogger;
}

void TVelkor::LogMethodName(const std::string& AMethodName) {
  GetLogger().WriteMethodName(AMethodName);
}

void TVelkor::LogMethodValue(const std::string& AMethodName, const OleVariant& AValue) {
  // Every property access comes here: no value text is made for a log that
  // is off.
  if (!TLogger::Enabled()) return;
  // The operator passwords and the WiFi password.
  const bool tableValue =
      AMethodName.ends_with("_ValueOfFieldString") || AMethodName.ends_with("_ValueOfFieldInteger");
  if (tableValue && FDriver && IsSecretTableField(FDriver->TableNumber, FDriver->FieldNumber)) {
    GetLogger().WriteMethodValue(AMethodName, TLogValue("**"));
    return;
  }
  GetLogger().WriteMethodValue(AMethodName, TLogValue(AValue));
}

HRESULT TVelkor::MemberFailed(std::exception_ptr E) {
  return SafeCallException(E, kVelkorProgID);
}

void TVelkor::StdShowProperties() {
  std::vector<CLSID> pages;
  DefinePropertyPages([&](REFCLSID Clsid) { pages.push_back(Clsid); });
  if (pages.empty()) return;
  IUnknown* object = SelfUnknown();
  const HRESULT hr = OleCreatePropertyFrame(GetActiveWindow(), 16, 16, nullptr, 1, &object,
                                            static_cast<uint32_t>(pages.size()), pages.data(),
                                            LOCALE_SYSTEM_DEFAULT, 0, nullptr);
  if (SUCCEEDED(hr)) return;
  // A page that failed says why in its error info; the code alone would
  // read "Catastrophic failure".
  ComPtr<IErrorInfo> info;
  std::string reason;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info)
    (void)info->GetDescription(&reason);
  // A page of ours that failed on a driver call has left that call's result
  // behind: the cause is the driver's, not a link between COM objects.
  if (hr == E_UNEXPECTED && !reason.empty()) {
    const TFiscalPrinter& driver = GetDriver();
    RaiseError(driver.ResultCode != 0 && driver.ResultCodeDescription == reason ? driver.ResultCode
                                                                                : E_UNKNOWN,
               reason);
  }
  if (reason.empty()) reason = SysErrorMessage(hr);
  throw EOleSysError(reason, hr);
}

int32_t TVelkor::DoShowProperties() {
  TFiscalPrinter& driver = GetDriver();
  // The background exchange leaves the device alone while the pages are
  // open; the flag has its old value again on every way out.
  struct TRestore {
    TFiscalPrinter& Driver;
    const bool Saved;
    ~TRestore() { Driver.Set_OFDExchangeSuspended(Saved); }
  } restore{driver, driver.Get_OFDExchangeSuspended()};
  driver.Set_OFDExchangeSuspended(true);
  try {
    StdShowProperties();
  } catch (const std::exception&) {
    return driver.HandleException(std::current_exception());
  }
  return driver.ClearResult();
}

int32_t TVelkor::DoShowTablesDlg() {
  TFiscalPrinter& driver = GetDriver();
  try {
    int32_t res = 0;
    OleCheck(static_cast<IVelkor49*>(this)->Disconnect(&res));
    ::ShowTablesDlg(static_cast<IUnknown*>(static_cast<ITableWriter*>(this)),
                    static_cast<uint64_t>(driver.ParentWnd));
  } catch (const std::exception&) {
    return driver.HandleException(std::current_exception());
  }
  return driver.ClearResult();
}

int32_t TVelkor::DoShowAdditionalParams() {
  TFiscalPrinter& driver = GetDriver();
  try {
    TDialogResult result;
    try {
      result = ::ShowAdditionalParamsDlg(static_cast<IUnknown*>(static_cast<IVelkor49*>(this)),
                                         static_cast<uint64_t>(driver.ParentWnd));
    } catch (const EOleSysError& e) {
      RaiseDialogLibraryError(e);
    }
    // An error of a page reading its values, or of a save that failed:
    // its own code and text.
    if (result.Code != 0) RaiseError(result.Code, result.Text);
  } catch (const std::exception&) {
    return driver.HandleException(std::current_exception());
  }
  return driver.ClearResult();
}

#define VELKOR_MEMBER_CLASS TVelkor
#define VELKOR_FORWARD_ENGINE 1
#include "automation/VelkorForwarding.inc"
#undef VELKOR_MEMBER_CLASS

HRESULT TVelkor::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, uint16_t wFlags,
                        DISPPARAMS* pDispParams, OleVariant* pVarResult, EXCEPINFO* pExcepInfo,
                        uint32_t* puArgErr) {
  if (IVelkor49::TypeInfo().HasMember(dispIdMember) && !VelkorMemberWired(dispIdMember, wFlags))
    return DISP_E_MEMBERNOTFOUND;
  return TActiveXControl1C::Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult,
                                   pExcepInfo, puArgErr);
}

// The class factory, made when the library loads. Registering the class
// also writes the storage type's file where none is yet, so that the first
// process after an installation reads it instead of logging its absence.
namespace {
class TVelkorFactory : public velkor::automation::TActiveXControlFactory<TVelkor> {
 public:
  using TActiveXControlFactory::TActiveXControlFactory;
  void UpdateRegistry(bool Register, velkor::com::TClassRegistrar& Registrar) override {
    TActiveXControlFactory::UpdateRegistry(Register, Registrar);
    if (Register) SaveDefaultStorageTypeIfMissing();
  }
};

const bool kVelkorRegistered = velkor::automation::RegisterControlClass<TVelkor, TVelkorFactory>(
    {.Clsid = CLSID_Velkor,
     .ClassName = kVelkorClassName,
     .ProgID = std::string(kComServerName) + "." + kVelkorClassName,
     .Description = kVelkorDescription,
     .ThreadingModel = "Apartment",
     .TypeLib = LIBID_VelkorLib,
     .Version = kVelkorLibVersion,
     .ErrorIID = IVelkor49::iid},
    {.ToolboxBitmapId = 1,
     .MiscStatus = 0x400,  // invisible at run time
     .Verbs = {{"Properties", 0, 2}}});
}  // namespace

bool VelkorClassRegistered() {
  return kVelkorRegistered;
}
