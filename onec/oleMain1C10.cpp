/*
 * Carries the calls of equipment interface 1.0 to a driver object, writes a log line around the
 * work and turns the driver's bool results into VARIANT_BOOL. Out strings are emptied first, then
 * a lambda run by AddinMember does the rest; the HRESULT comes from AddinMember, while the outcome
 * of the operation itself travels in *Res. Some members leave logging and driver call to helpers
 * in velkor::onec, others do both in place. The one value kept here is the PayType4 amount, which
 * must be set before the CloseCheck meant to use it.
 */
#include "onec/oleMain1C10.h"

#include <fmt/format.h>

#include "automation/oleMain.h"
#include "foundation/TextEncoding.h"
#include "onec/AddinMember.h"
#include "onec/Params1C.h"

using velkor::onec::AddinMember;
using velkor::onec::BoolText;
using velkor::onec::ComBool;

// Wrapping the server name in std::string makes both + signs string concatenation; the result is
// the dotted name, Addin.Velkor1C.
TVelkor1C::TVelkor1C()
    : TAddinObject("TVelkor1C", std::string(kComServerName) + "." + kVelkor1CClassName) {}

void TVelkor1C::Initialize() {
  TAddinObject::Initialize();
  // The initialiser in the class covers construction only; this line keeps an object that is
  // initialised again from carrying an old amount into its next check.
  FPayType4 = 0;
}

// The members that take a DeviceID and nothing else.
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C, Close)
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C, PrintXReport)
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C, PrintZReport)
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C, CancelCheck)
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C, CheckPrintingStatus)
VELKOR_ADDIN_DEVICE_MEMBER(TVelkor1C, ContinuePrinting)

HRESULT TVelkor1C::GetVersion(std::string* Res) {
  // Cleared outside the lambda, so the caller finds an empty string, not its old content, if the
  // lambda stops before the assignment.
  Res->clear();
  return AddinMember(*this, [&] { *Res = velkor::onec::GetVersion(GetLogger(), GetDriver()); });
}

HRESULT TVelkor1C::GetLastError(std::string* ErrorDescription, int32_t* Res) {
  ErrorDescription->clear();
  // *Res is a number here, not a success flag, so it skips ComBool; the text is filled through the
  // reference in the same call.
  return AddinMember(*this, [&] {
    *Res = velkor::onec::GetLastError(GetLogger(), GetDriver(), *ErrorDescription);
  });
}

// Amount is passed on as received, sign included; nothing at this level checks or rounds it.
HRESULT TVelkor1C::CashInOutcome(const std::string& DeviceID, double Amount, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::CashInOutcome(GetLogger(), GetDriver(), DeviceID, Amount));
  });
}

// The two numbers go down as references and are not preset here, so they keep the caller's values
// unless the helper writes them.
HRESULT TVelkor1C::OpenCheck(const std::string& DeviceID, VARIANT_BOOL IsFiscalCheck,
                             VARIANT_BOOL IsReturnCheck, VARIANT_BOOL CancelOpenedCheck,
                             int32_t* CheckNumber, int32_t* SessionNumber, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::OpenCheck(GetLogger(), GetDriver(), DeviceID, IsFiscalCheck,
                                           IsReturnCheck, CancelOpenedCheck, *CheckNumber,
                                           *SessionNumber));
  });
}

// Quantity, Price and Amount are all double and stand side by side: swapping two of them still
// compiles, so keep the order.
HRESULT TVelkor1C::PrintFiscalString(const std::string& DeviceID, const std::string& Name,
                                     double Quantity, double Price, double Amount,
                                     int32_t Department, float Tax, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::PrintFiscalString(GetLogger(), GetDriver(), DeviceID, Name,
                                                   Quantity, Price, Amount, Department, Tax));
  });
}

HRESULT TVelkor1C::CloseCheck(const std::string& DeviceID, double Cash, double PayByCard,
                              double PayByCredit, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    GetLogger().Debug(fmt::format(
        "{}(DeviceID: {}, Cash: {:.2f}, PayByCard: {:.2f}, PayByCredit: {:.2f}, PayType4: {:.2f})",
        "CloseCheck", DeviceID, Cash, PayByCard, PayByCredit, FPayType4));
    // FPayType4 is read, not used up: after Set_PayType4(50) two checks in a row both pass 50
    // until it is set again or Initialize runs. The two decimals apply to the log alone; 12.349 is
    // logged as 12.35 but reaches the driver unrounded.
    const bool ok = GetDriver().CloseCheck(DeviceID, Cash, PayByCard, PayByCredit, FPayType4);
    *Res = ComBool(ok);
    GetLogger().Debug(fmt::format("{}: {}", "CloseCheck", BoolText(ok)));
  });
}

HRESULT TVelkor1C::PrintNonFiscalString(const std::string& DeviceID, const std::string& TextString,
                                        VARIANT_BOOL* Res) {
  // The closing false is the one difference from the 1.1 member, which passes true to the same
  // helper.
  return AddinMember(*this, [&] {
    *Res = ComBool(
        velkor::onec::PrintNonFiscalString(GetLogger(), GetDriver(), DeviceID, TextString, false));
  });
}

HRESULT TVelkor1C::DeviceTest(IDispatch* ValuesArray, std::string* AdditionalDescription,
                              VARIANT_BOOL* Res) {
  AdditionalDescription->clear();
  return AddinMember(*this, [&] {
    GetLogger().Debug(
        fmt::format("{}(ValuesArray:({}))", "DeviceTest", ValuesArrayToStr(ValuesArray, false)));
    // Interface 1.0 has no demo mode to report.
    std::string demoMode;
    // Whatever the driver puts into demoMode ends with the lambda; only the description goes back
    // to the caller.
    const bool ok = GetDriver().DeviceTest(ValuesArray, *AdditionalDescription, demoMode);
    *Res = ComBool(ok);
    GetLogger().Debug(fmt::format("{}(ValuesArray: ({}); AdditionalDescription: {}): {}",
                                  "DeviceTest", ValuesArrayToStr(ValuesArray, false),
                                  *AdditionalDescription, BoolText(ok)));
  });
}

HRESULT TVelkor1C::Open(IDispatch* ValuesArray, std::string* DeviceID, VARIANT_BOOL* Res) {
  DeviceID->clear();
  return AddinMember(*this, [&] {
    GetLogger().Debug(
        fmt::format("{}(ValuesArray:({}))", "Open", ValuesArrayToStr(ValuesArray, false)));
    // DeviceID is an output here and an input of the other members, so a caller needs a successful
    // Open first.
    const bool ok = GetDriver().Open(ValuesArray, *DeviceID);
    *Res = ComBool(ok);
    // The array is turned into text a second time, now with true, so this line shows it as it
    // stands after the driver call.
    GetLogger().Debug(fmt::format("{}(ValuesArray: ({}); DeviceID: {}): {}", "Open",
                                  ValuesArrayToStr(ValuesArray, true), *DeviceID, BoolText(ok)));
  });
}

HRESULT TVelkor1C::OpenCashDrawer(const std::string& DeviceID, int32_t CashDrawerID,
                                  VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::OpenCashDrawer(GetLogger(), GetDriver(), DeviceID, CashDrawerID));
  });
}

HRESULT TVelkor1C::LoadLogo(IDispatch* ValuesArray, const std::string& LogoFileName,
                            VARIANT_BOOL CenterLogo, int32_t* LogoSize,
                            std::string* AdditionalDescription, VARIANT_BOOL* Res) {
  AdditionalDescription->clear();
  return AddinMember(*this, [&] {
    // LogoSize is read for the log before the driver receives it by reference, so the caller must
    // hand in a set value.
    GetLogger().Debug(fmt::format(
        "LoadLogo(ValuesArray: ({}); LogoFileName: {}; CenterLogo: {}; LogoSize: {})",
        LogoValuesArrayToStr(ValuesArray), LogoFileName, BoolText(CenterLogo), *LogoSize));
    const bool ok = GetDriver().LoadLogo(ValuesArray, LogoFileName, CenterLogo, *LogoSize,
                                         *AdditionalDescription);
    *Res = ComBool(ok);
    GetLogger().Debug(fmt::format("LoadLogo(AdditionalDescription: {}): {}", *AdditionalDescription,
                                  BoolText(ok)));
  });
}

HRESULT TVelkor1C::OpenSession(const std::string& DeviceID, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    GetLogger().Debug(fmt::format("Opensession({})", DeviceID));
    // The result is held in a local because it is needed twice, as *Res and as text for the log.
    const bool ok = GetDriver().OpenSession(DeviceID);
    *Res = ComBool(ok);
    GetLogger().Debug(fmt::format("OpenSession({}): {}", DeviceID, BoolText(ok)));
  });
}

HRESULT TVelkor1C::DeviceControl(const std::string& DeviceID, const std::string& TxData,
                                 std::string* RxData, VARIANT_BOOL* Res) {
  RxData->clear();
  return AddinMember(*this, [&] {
    // The bytes may carry a password: the log shows them masked.
    GetLogger().Debug(
        fmt::format("DeviceControl({}, Tx: \"{}\")", DeviceID, TDriver1Cst::TxLogText(TxData)));
    const bool ok = GetDriver().DeviceControl(DeviceID, TxData, *RxData);
    *Res = ComBool(ok);
    // Masking the answer takes the request as well, so both are converted to the ANSI code page
    // and passed together. The driver call above works on the unconverted strings.
    GetLogger().Debug(fmt::format(
        "DeviceControl({}, Rx: \"{}\"): {}", DeviceID,
        velkor::onec::MaskedRxHex(UnicodeToAnsi(TxData, CP_ACP), UnicodeToAnsi(*RxData, CP_ACP)),
        BoolText(ok)));
  });
}

// Logging is left to the helper, so a change to the log lines of DeviceControl does not carry over
// to this member.
HRESULT TVelkor1C::DeviceControlHEX(const std::string& DeviceID, const std::string& TxData,
                                    std::string* RxData, VARIANT_BOOL* Res) {
  RxData->clear();
  return AddinMember(*this, [&] {
    *Res = ComBool(
        velkor::onec::DeviceControlHex(GetLogger(), GetDriver(), DeviceID, TxData, *RxData));
  });
}

// The discount lives in the driver object, unlike PayType4, which this object holds itself.
HRESULT TVelkor1C::Get_DiscountOnCheck(double* Value) {
  return AddinMember(*this, [&] {
    GetLogger().Debug("Get_DiscountOnCheck");
    *Value = GetDriver().DiscountOnCheck();
    GetLogger().Debug(fmt::format("Get_DiscountOnCheck {:.2f}", *Value));
  });
}

HRESULT TVelkor1C::Set_DiscountOnCheck(double Value) {
  return AddinMember(*this, [&] {
    GetLogger().Debug(fmt::format("Set_DiscountOnCheck {:.2f}", Value));
    GetDriver().SetDiscountOnCheck(Value);
  });
}

HRESULT TVelkor1C::Get_PayType4(double* Value) {
  *Value = FPayType4;
  GetLogger().Debug(fmt::format("Get_PayType4 {:.2f}", *Value));
  return S_OK;
}

HRESULT TVelkor1C::Set_PayType4(double Value) {
  GetLogger().Debug(fmt::format("Set_PayType4 {:.2f}", Value));
  // Nothing is sent to the driver yet; the amount takes effect at the next CloseCheck.
  FPayType4 = Value;
  return S_OK;
}

// The class factory, made when the library loads.
namespace {
// Initialising a namespace-scope constant is what runs the registration, without anyone calling
// it. The constant is visible in this source alone, hence the function below.
const bool kVelkor1CRegistered = RegisterAddinClass<TVelkor1C>(
    CLSID_Velkor1C, kVelkor1CClassName, kVelkor1CDescription, IVelkor1C::iid);
}  // namespace

// Meant for use after loading: the order of static initialisers across sources is not fixed, so
// one of them calling this could still read false.
bool Velkor1CClassRegistered() {
  return kVelkor1CRegistered;
}
