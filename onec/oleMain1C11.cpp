/*
 * Carries the calls of equipment interface 1.1 to its own driver object. Settings are not passed
 * to Open or DeviceTest, so both give the driver nullptr in the place where 1.0 gives its values
 * array, and SetParameter has to come first. Open then yields the DeviceID that the check, report
 * and drawer members take. As in 1.0, out strings are emptied before AddinMember runs the lambda,
 * the HRESULT is separate from *Res, and logging sits either in a velkor::onec helper or around
 * the driver call. No payment amount is kept between calls.
 */
#include "onec/oleMain1C11.h"

#include <fmt/format.h>

#include "automation/oleMain.h"
#include "onec/AddinMember.h"

using velkor::onec::AddinMember;
using velkor::onec::BoolText;
using velkor::onec::ComBool;

// The second argument is the dotted name, server then class: Addin.Velkor1C11.
TVelkor1C11::TVelkor1C11()
    : TAddinObject("TVelkor1C11", std::string(kComServerName) + "." + kVelkor1C11ClassName) {}

// The members that take a DeviceID and nothing else.
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C11, Close)
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C11, CancelCheck)
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C11, PrintXReport)
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C11, PrintZReport)
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C11, OpenShift)
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C11, ContinuePrinting)
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C11, CheckPrintingStatus)

HRESULT TVelkor1C11::GetVersion(std::string* Res) {
  // Emptied before the driver is touched, so a failure on the way leaves an empty version, not
  // stale text.
  Res->clear();
  return AddinMember(*this, [&] { *Res = velkor::onec::GetVersion(GetLogger(), GetDriver()); });
}

HRESULT TVelkor1C11::GetDescription(std::string* Name, std::string* Description,
                                    std::string* EquipmentType, int32_t* InterfaceRevision,
                                    VARIANT_BOOL* IntegrationLibrary,
                                    VARIANT_BOOL* MainDriverInstalled, std::string* GetDownloadURL,
                                    VARIANT_BOOL* Res) {
  // The four constants line up with the first four out parameters, so 1005 belongs to
  // InterfaceRevision. The pointers go to Describe as they are, and with no driver involved this
  // can be answered before any SetParameter or Open.
  velkor::onec::Describe("Ostvel", "Ostvel", "ФискальныйРегистратор", 1005, Name, Description,
                         EquipmentType, InterfaceRevision, IntegrationLibrary, MainDriverInstalled,
                         GetDownloadURL, Res);
  return S_OK;
}

HRESULT TVelkor1C11::GetLastError(std::string* ErrorDescription, int32_t* Res) {
  ErrorDescription->clear();
  return AddinMember(*this, [&] {
    *Res = velkor::onec::GetLastError(GetLogger(), GetDriver(), *ErrorDescription);
  });
}

HRESULT TVelkor1C11::GetParameters(std::string* TableParameters, VARIANT_BOOL* Res) {
  TableParameters->clear();
  // The parameter table comes back as one string, filled by reference, while the helper's bool
  // becomes *Res.
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::GetParameters(GetLogger(), GetDriver(), *TableParameters));
  });
}

// Value stays a variant on its way down, so this level neither converts it nor limits its type. A
// setting given after Open is not part of that Open call.
HRESULT TVelkor1C11::SetParameter(const std::string& Name, const OleVariant& Value,
                                  VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::SetParameter(GetLogger(), GetDriver(), Name, Value));
  });
}

HRESULT TVelkor1C11::Open(std::string* DeviceID, VARIANT_BOOL* Res) {
  DeviceID->clear();
  // The helper and the inner lambda refer to the same string: the driver fills it inside the
  // callback, and the helper can log the new DeviceID afterwards. The nullptr stands where 1.0
  // passes the values array.
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::Open(GetLogger(), *DeviceID,
                                      [&] { return GetDriver().Open(nullptr, *DeviceID); }));
  });
}

HRESULT TVelkor1C11::DeviceTest(std::string* Description, std::string* DemoModeIsActivated,
                                VARIANT_BOOL* Res) {
  Description->clear();
  // Demo mode is a real output in this interface, so it needs the same clearing as the
  // description; 1.0 drops it.
  DemoModeIsActivated->clear();
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::DeviceTest(GetLogger(), *Description, *DemoModeIsActivated, [&] {
      // The inner lambda captures this call's parameters by reference, so it must run before the
      // member returns and must not be stored.
      return GetDriver().DeviceTest(nullptr, *Description, *DemoModeIsActivated);
    }));
  });
}

HRESULT TVelkor1C11::GetAdditionalActions(std::string* TableActions, VARIANT_BOOL* Res) {
  TableActions->clear();
  // The table is returned as text; one of its actions is then started by name through
  // DoAdditionalAction.
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::GetAdditionalActions(GetLogger(), GetDriver(), *TableActions));
  });
}

HRESULT TVelkor1C11::DoAdditionalAction(const std::string& ActionName, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::DoAdditionalAction(GetLogger(), GetDriver(), ActionName));
  });
}

// Three flags of the same type follow one another, so a swapped pair would compile and open a
// different kind of check. CheckNumber and SessionNumber are not preset before the call.
HRESULT TVelkor1C11::OpenCheck(const std::string& DeviceID, VARIANT_BOOL IsFiscalCheck,
                               VARIANT_BOOL IsReturnCheck, VARIANT_BOOL CancelOpenedCheck,
                               int32_t* CheckNumber, int32_t* SessionNumber, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::OpenCheck(GetLogger(), GetDriver(), DeviceID, IsFiscalCheck,
                                           IsReturnCheck, CancelOpenedCheck, *CheckNumber,
                                           *SessionNumber));
  });
}

HRESULT TVelkor1C11::PrintFiscalString(const std::string& DeviceID, const std::string& Name,
                                       double Quantity, double Price, double Amount,
                                       int32_t Department, float Tax, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::PrintFiscalString(GetLogger(), GetDriver(), DeviceID, Name,
                                                   Quantity, Price, Amount, Department, Tax));
  });
}

HRESULT TVelkor1C11::PrintNonFiscalString(const std::string& DeviceID,
                                          const std::string& TextString, VARIANT_BOOL* Res) {
  // Here the last argument is true, against false in 1.0; the helper is shared, so a change to it
  // affects both interfaces.
  return AddinMember(*this, [&] {
    *Res = ComBool(
        velkor::onec::PrintNonFiscalString(GetLogger(), GetDriver(), DeviceID, TextString, true));
  });
}

HRESULT TVelkor1C11::PrintBarCode(const std::string& DeviceID, const std::string& BarcodeType,
                                  const std::string& BarCode, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    GetLogger().Debug(fmt::format("PrintBarCode({}, {}, {})", DeviceID, BarcodeType, BarCode));
    // Type and code are passed as plain strings; an unsuitable pair is not caught at this level
    // but shows in the driver's result.
    const bool ok = GetDriver().PrintBarCode(DeviceID, BarcodeType, BarCode);
    *Res = ComBool(ok);
    GetLogger().Debug(fmt::format("PrintBarCode: {}", BoolText(ok)));
  });
}

HRESULT TVelkor1C11::CloseCheck(const std::string& DeviceID, double Cash, double PayByCard,
                                double PayByCredit, double PayByCertificate, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    GetLogger().Debug(
        fmt::format("{}(DeviceID: {}, Cash: {:.2f}, PayByCard: {:.2f}, PayByCredit: {:.2f}, "
                    "PayBySertificate: {:.2f})",
                    "CloseCheck", DeviceID, Cash, PayByCard, PayByCredit, PayByCertificate));
    // The fourth amount is an argument, not a stored value as in 1.0: a certificate payment of 50
    // applies to this check alone, and the next call brings its own.
    const bool ok =
        GetDriver().CloseCheck(DeviceID, Cash, PayByCard, PayByCredit, PayByCertificate);
    *Res = ComBool(ok);
    GetLogger().Debug(fmt::format("{}: {}", "CloseCheck", BoolText(ok)));
  });
}

HRESULT TVelkor1C11::CashInOutcome(const std::string& DeviceID, double Amount, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::CashInOutcome(GetLogger(), GetDriver(), DeviceID, Amount));
  });
}

HRESULT TVelkor1C11::OpenCashDrawer(const std::string& DeviceID, VARIANT_BOOL* Res) {
  // This interface has no drawer parameter, so the shared helper is always given drawer 0.
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::OpenCashDrawer(GetLogger(), GetDriver(), DeviceID, 0));
  });
}

HRESULT TVelkor1C11::GetLineLength(const std::string& DeviceID, int32_t* LineLength,
                                   VARIANT_BOOL* Res) {
  // LineLength is written through the reference and not zeroed first, so read it only when *Res
  // reports success.
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::GetLineLength(GetLogger(), GetDriver(), DeviceID, *LineLength));
  });
}

HRESULT TVelkor1C11::SetLang(int32_t LangID) {
  // The call takes neither logger nor driver, so the language is not tied to this object. There is
  // no *Res; the HRESULT is the only answer.
  return AddinMember(*this, [&] { velkor::onec::SetLang(LangID); });
}

HRESULT TVelkor1C11::PrintFiscalString2(const std::string& DeviceID, const std::string& Name,
                                        double Quantity, double Price, double Amount,
                                        int32_t Department, int32_t Tax1, int32_t Tax2,
                                        int32_t Tax3, int32_t Tax4, VARIANT_BOOL* Rex) {
  return AddinMember(*this, [&] {
    GetLogger().Debug(
        fmt::format("{}(DeviceID: {}, Name: {}, Quantity: {:.3f}, Price: {:.2f},Amount: {:.2f}, "
                    "Department: {}, Tax1: {}, Tax2: {}, Tax3: {}, Tax4: {})",
                    "PrintFiscalString2", DeviceID, Name, Quantity, Price, Amount, Department, Tax1,
                    Tax2, Tax3, Tax4));
    // Four whole-number taxes replace the single float of PrintFiscalString, and their order
    // matters because the types do not tell them apart. The log rounds and the driver does not: a
    // quantity of 1.2346 is logged as 1.235 and passed on in full. *Rex has the role *Res has
    // elsewhere.
    const bool ok = GetDriver().PrintFiscalString2(DeviceID, Name, Quantity, Price, Amount,
                                                   Department, Tax1, Tax2, Tax3, Tax4);
    *Rex = ComBool(ok);
    GetLogger().Debug(fmt::format("{}: {}", "PrintFiscalString2", BoolText(ok)));
  });
}

HRESULT TVelkor1C11::DeviceControlHEX(const std::string& DeviceID, const std::string& TxData,
                                      std::string* RxData, VARIANT_BOOL* Res) {
  // An answer from an earlier call must not pass for this one if the exchange fails.
  RxData->clear();
  return AddinMember(*this, [&] {
    *Res = ComBool(
        velkor::onec::DeviceControlHex(GetLogger(), GetDriver(), DeviceID, TxData, *RxData));
  });
}

// The class factory, made when the library loads.
namespace {
// The CLSID, class name and interface id must belong to the same class as the template argument;
// the compiler does not check that they match.
const bool kVelkor1C11Registered = RegisterAddinClass<TVelkor1C11>(
    CLSID_Velkor1C11, kVelkor1C11ClassName, kVelkor1C11Description, IVelkor1C11::iid);
}  // namespace

// Reads the stored result and registers nothing itself, so calling it repeatedly changes nothing.
bool Velkor1C11ClassRegistered() {
  return kVelkor1C11Registered;
}
