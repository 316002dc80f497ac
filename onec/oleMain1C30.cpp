/*
 * Passes the calls of interfaces 3.x and 4.x on to a driver object that each member reaches
 * through GetDriver() inside AddinMember. The driver fills the caller's out arguments by
 * reference. Numeric out arguments are not reset here, unlike the texts. DeviceID ties the calls
 * together: Open or ConnectEquipment fills it, and the members that work on a device take it. The
 * members from EquipmentParameters onwards convert the driver's answer with ComBool, while those
 * before it store the answer as it comes. A constant at the end registers the class.
 */
#include "onec/oleMain1C30.h"

#include <fmt/format.h>

#include "automation/oleMain.h"
#include "onec/AddinMember.h"

using velkor::onec::AddinMember;
using velkor::onec::BoolText;
using velkor::onec::ComBool;

// The second text joins the server name and the class name with a dot, as in the ProgID
// Addin.Velkor1C30.
TVelkor1C30::TVelkor1C30()
    : TAddinObject("TVelkor1C30", std::string(kComServerName) + "." + kVelkor1C30ClassName) {}

// Res carries the revision number itself here, not a success flag.
HRESULT TVelkor1C30::GetInterfaceRevision(int32_t* Res) {
  return AddinMember(*this, [&] {
    GetLogger().Debug("GetInterfaceRevision");
    *Res = GetDriver().GetInterfaceRevision();
    // Reads *Res back, so it must stay after the assignment.
    GetLogger().Debug(fmt::format("GetInterfaceRevision = {}", *Res));
  });
}

// Unlike the 2.2 add-in, which answers with constants, the description is a single text from the
// driver object. Asking for it therefore makes that object if no earlier call has done so.
HRESULT TVelkor1C30::GetDescription(std::string* DriverDescription, VARIANT_BOOL* Res) {
  DriverDescription->clear();
  return AddinMember(*this, [&] { *Res = GetDriver().GetDescription(*DriverDescription); });
}

// Res is the numeric error code and the text goes to ErrorDescription, so a zero or nonzero Res
// must not be read as this call's own failure or success.
HRESULT TVelkor1C30::GetLastError(std::string* ErrorDescription, int32_t* Res) {
  ErrorDescription->clear();
  return AddinMember(*this, [&] {
    GetLogger().Debug("GetLastError");
    *Res = GetDriver().GetLastError(*ErrorDescription);
    // Both values are out arguments of the driver call, so the line can only be written after it.
    GetLogger().Debug(
        fmt::format("{}(ErrorDescription: {}): {}", "GetLastError", *ErrorDescription, *Res));
  });
}

HRESULT TVelkor1C30::GetParameters(std::string* TableParameters, VARIANT_BOOL* Res) {
  TableParameters->clear();
  return AddinMember(*this, [&] { *Res = GetDriver().GetParameters(*TableParameters); });
}

// Value goes on as the variant that was received. Nothing is converted or checked at this level,
// so a wrong type or an unknown name is the driver's to answer.
HRESULT TVelkor1C30::SetParameter(const std::string& Name, const OleVariant& Value,
                                  VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] { *Res = GetDriver().SetParameter(Name, Value); });
}

// DeviceID is an output: it is emptied first, so a failed opening does not leave an earlier ID in
// the caller's variable unless the driver writes one.
HRESULT TVelkor1C30::Open(std::string* DeviceID, VARIANT_BOOL* Res) {
  DeviceID->clear();
  return AddinMember(*this, [&] { *Res = GetDriver().Open(*DeviceID); });
}

HRESULT TVelkor1C30::Close(const std::string& DeviceID, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] { *Res = GetDriver().Close(DeviceID); });
}

// DemoModeIsActivated is a text and not a flag, which is why it is emptied like Description.
HRESULT TVelkor1C30::DeviceTest(std::string* Description, std::string* DemoModeIsActivated,
                                VARIANT_BOOL* Res) {
  Description->clear();
  DemoModeIsActivated->clear();
  return AddinMember(*this,
                     [&] { *Res = GetDriver().DeviceTest(*Description, *DemoModeIsActivated); });
}

HRESULT TVelkor1C30::GetAdditionalActions(std::string* TableActions, VARIANT_BOOL* Res) {
  TableActions->clear();
  return AddinMember(*this, [&] { *Res = GetDriver().GetAdditionalActions(*TableActions); });
}

// ActionName is not compared here with the table that GetAdditionalActions returns.
HRESULT TVelkor1C30::DoAdditionalAction(const std::string& ActionName, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] { *Res = GetDriver().DoAdditionalAction(ActionName); });
}

HRESULT TVelkor1C30::GetDataKKT(const std::string& DeviceID, std::string* TableParametersKKT,
                                VARIANT_BOOL* Res) {
  TableParametersKKT->clear();
  return AddinMember(*this, [&] { *Res = GetDriver().GetDataKKT(DeviceID, *TableParametersKKT); });
}

// OperationType is passed on without a range check.
HRESULT TVelkor1C30::OperationFN(const std::string& DeviceID, int32_t OperationType,
                                 const std::string& ParametersFiscal, VARIANT_BOOL* Res) {
  return AddinMember(
      *this, [&] { *Res = GetDriver().OperationFN(DeviceID, OperationType, ParametersFiscal); });
}

// There are no session and document number arguments as in the 2.2 add-in, so what the driver
// reports about the shift can only come back in OutputParameters.
HRESULT TVelkor1C30::OpenShift(const std::string& DeviceID, const std::string& InputParameters,
                               std::string* OutputParameters, VARIANT_BOOL* Res) {
  OutputParameters->clear();
  return AddinMember(
      *this, [&] { *Res = GetDriver().OpenShift(DeviceID, InputParameters, *OutputParameters); });
}

// Takes the same path as OpenShift; only the driver method differs.
HRESULT TVelkor1C30::CloseShift(const std::string& DeviceID, const std::string& InputParameters,
                                std::string* OutputParameters, VARIANT_BOOL* Res) {
  OutputParameters->clear();
  return AddinMember(
      *this, [&] { *Res = GetDriver().CloseShift(DeviceID, InputParameters, *OutputParameters); });
}

// A single text carries all the results, where the 2.2 member has separate arguments for the
// numbers, the sign and the address.
HRESULT TVelkor1C30::ProcessCheck(const std::string& DeviceID, VARIANT_BOOL Electronically,
                                  const std::string& CheckPackage,
                                  std::string* DocumentOutputParameters, VARIANT_BOOL* Res) {
  DocumentOutputParameters->clear();
  return AddinMember(*this, [&] {
    *Res =
        GetDriver().ProcessCheck(DeviceID, Electronically, CheckPackage, *DocumentOutputParameters);
  });
}

// The member has no Electronically argument, so the value that the driver method expects is
// supplied in the body.
HRESULT TVelkor1C30::ProcessCorrectionCheck(const std::string& DeviceID,
                                            const std::string& CheckPackage,
                                            std::string* DocumentOutputParameters,
                                            VARIANT_BOOL* Res) {
  DocumentOutputParameters->clear();
  // A correction is never electronic here, whatever the package says.
  return AddinMember(*this, [&] {
    *Res = GetDriver().ProcessCorrectionCheck(DeviceID, false, CheckPackage,
                                              *DocumentOutputParameters);
  });
}

// The driver takes the arguments in the member's own order. The 2.2 driver wants Amount first, so
// a call copied from there would not compile: a std::string does not convert to double.
HRESULT TVelkor1C30::CashInOutcome(const std::string& DeviceID, const std::string& InputParameters,
                                   double Amount, VARIANT_BOOL* Res) {
  return AddinMember(*this,
                     [&] { *Res = GetDriver().CashInOutcome(DeviceID, InputParameters, Amount); });
}

// The input document is passed on to the driver, whereas the 2.2 add-in drops it. A malformed
// document may therefore matter here.
HRESULT TVelkor1C30::PrintXReport(const std::string& DeviceID, const std::string& InputParameters,
                                  VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] { *Res = GetDriver().PrintXReport(DeviceID, InputParameters); });
}

HRESULT TVelkor1C30::GetCurrentStatus(const std::string& DeviceID,
                                      const std::string& InputParameters,
                                      std::string* OutputParameters, VARIANT_BOOL* Res) {
  // The only out argument besides Res, so the whole status travels in this text.
  OutputParameters->clear();
  return AddinMember(*this, [&] {
    *Res = GetDriver().GetCurrentStatus(DeviceID, InputParameters, *OutputParameters);
  });
}

HRESULT TVelkor1C30::ReportCurrentStatusOfSettlements(const std::string& DeviceID,
                                                      const std::string& InputParameters,
                                                      std::string* OutputParameters,
                                                      VARIANT_BOOL* Res) {
  OutputParameters->clear();
  return AddinMember(*this, [&] {
    *Res =
        GetDriver().ReportCurrentStatusOfSettlements(DeviceID, InputParameters, *OutputParameters);
  });
}

HRESULT TVelkor1C30::OpenCashDrawer(const std::string& DeviceID, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] { *Res = GetDriver().OpenCashDrawer(DeviceID); });
}

HRESULT TVelkor1C30::GetLineLength(const std::string& DeviceID, int32_t* LineLength,
                                   VARIANT_BOOL* Res) {
  // LineLength is not reset beforehand. If the driver leaves it alone on failure, both the caller
  // and the log line see the value that was passed in.
  return AddinMember(*this, [&] {
    GetLogger().Debug(fmt::format("GetLineLength(DeviceID: {})", DeviceID));
    *Res = GetDriver().GetLineLength(DeviceID, *LineLength);
    // With a length of 48 the line reads GetLineLength(LineLength: 48): followed by the word for
    // the result.
    GetLogger().Debug(
        fmt::format("GetLineLength(LineLength: {}): {}", *LineLength, BoolText(*Res)));
  });
}

// CheckNumber is a text here, though the 2.2 add-in returns receipt numbers as int32_t; no
// conversion is made.
HRESULT TVelkor1C30::PrintCheckCopy(const std::string& DeviceID, const std::string& CheckNumber,
                                    VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] { *Res = GetDriver().PrintCheckCopy(DeviceID, CheckNumber); });
}

HRESULT TVelkor1C30::PrintTextDocument(const std::string& DeviceID,
                                       const std::string& DocumentPackage, VARIANT_BOOL* Res) {
  return AddinMember(*this,
                     [&] { *Res = GetDriver().PrintTextDocument(DeviceID, DocumentPackage); });
}

// A property getter: there is no Res argument, so the HRESULT is the only sign of failure.
HRESULT TVelkor1C30::Get_sm_FormatVersion(int32_t* Value) {
  return AddinMember(*this, [&] { *Value = GetDriver().FormatVersion(); });
}

// The new value is neither checked nor logged here.
HRESULT TVelkor1C30::Set_sm_FormatVersion(int32_t Value) {
  return AddinMember(*this, [&] { GetDriver().SetFormatVersion(Value); });
}

// Opens the marking-code session. The order between this member, the requests, the confirmation
// and the closing is not enforced at this level: a call out of turn reaches the driver like any
// other.
HRESULT TVelkor1C30::OpenSessionRegistrationKM(const std::string& DeviceID, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] { *Res = GetDriver().OpenSessionRegistrationKM(DeviceID); });
}

HRESULT TVelkor1C30::CloseSessionRegistrationKM(const std::string& DeviceID, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] { *Res = GetDriver().CloseSessionRegistrationKM(DeviceID); });
}

HRESULT TVelkor1C30::RequestKM(const std::string& DeviceID, const std::string& RequestKM,
                               std::string* RequestKMResult, VARIANT_BOOL* Res) {
  RequestKMResult->clear();
  return AddinMember(*this,
                     [&] { *Res = GetDriver().RequestKM(DeviceID, RequestKM, *RequestKMResult); });
}

HRESULT TVelkor1C30::GetProcessingKMResult(const std::string& DeviceID,
                                           std::string* ProcessingKMResult, int32_t* RequestStatus,
                                           VARIANT_BOOL* Res) {
  // RequestStatus is not reset along with the text, so it says something only when the driver has
  // written it.
  ProcessingKMResult->clear();
  return AddinMember(*this, [&] {
    *Res = GetDriver().GetProcessingKMResult(DeviceID, *ProcessingKMResult, *RequestStatus);
  });
}

// The GUID and the confirmation type are passed on unchecked; matching them to an earlier
// RequestKM is left to the driver.
HRESULT TVelkor1C30::ConfirmKM(const std::string& DeviceID, const std::string& RequestGUID,
                               int32_t ConfirmationType, VARIANT_BOOL* Res) {
  return AddinMember(
      *this, [&] { *Res = GetDriver().ConfirmKM(DeviceID, RequestGUID, ConfirmationType); });
}

HRESULT TVelkor1C30::GetLocalizationPattern(std::string* LocalizationPattern, VARIANT_BOOL* Res) {
  LocalizationPattern->clear();
  return AddinMember(*this,
                     [&] { *Res = GetDriver().GetLocalizationPattern(*LocalizationPattern); });
}

// The language code and the pattern are both inputs, so there is nothing to empty first.
HRESULT TVelkor1C30::SetLocalization(const std::string& LanguageCode,
                                     const std::string& LocalizationPattern, VARIANT_BOOL* Res) {
  return AddinMember(
      *this, [&] { *Res = GetDriver().SetLocalization(LanguageCode, LocalizationPattern); });
}

// ComBool is needed from here on. A plain bool true stored in a VARIANT_BOOL would be 1 and not
// VARIANT_TRUE, which is -1, and a caller comparing with VARIANT_TRUE would take it for false.
HRESULT TVelkor1C30::EquipmentParameters(const std::string& EquipmentType,
                                         std::string* TableParameters, VARIANT_BOOL* Res) {
  TableParameters->clear();
  return AddinMember(*this, [&] {
    *Res = ComBool(GetDriver().EquipmentParameters(EquipmentType, *TableParameters));
  });
}

// The equipment type and connection parameters arrive in the call itself, whereas Open takes no
// settings and only returns a DeviceID.
HRESULT TVelkor1C30::ConnectEquipment(std::string* DeviceID, const std::string& EquipmentType,
                                      const std::string& ConnectionParameters, VARIANT_BOOL* Res) {
  DeviceID->clear();
  return AddinMember(*this, [&] {
    *Res = ComBool(GetDriver().ConnectEquipment(*DeviceID, EquipmentType, ConnectionParameters));
  });
}

HRESULT TVelkor1C30::DisconnectEquipment(const std::string& DeviceID, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] { *Res = ComBool(GetDriver().DisconnectEquipment(DeviceID)); });
}

// Takes connection parameters in place of a DeviceID, so the caller needs no earlier
// ConnectEquipment to name the device.
HRESULT TVelkor1C30::EquipmentTest(const std::string& EquipmentType,
                                   const std::string& ConnectionParameters,
                                   std::string* Description, std::string* DemoModeIsActivated,
                                   VARIANT_BOOL* Res) {
  Description->clear();
  DemoModeIsActivated->clear();
  return AddinMember(*this, [&] {
    *Res = ComBool(GetDriver().EquipmentTest(EquipmentType, ConnectionParameters, *Description,
                                             *DemoModeIsActivated));
  });
}

HRESULT TVelkor1C30::EquipmentAutoSetup(std::string* EquipmentType,
                                        const std::string& ConnectionParametersIn,
                                        std::string* ConnectionParametersOut,
                                        VARIANT_BOOL ShowAutoSetupWindow, int32_t Timeout,
                                        VARIANT_BOOL* Res) {
  EquipmentType->clear();
  // The input parameters are a separate argument, so emptying the output loses nothing as long as
  // the caller does not pass one string for both. The window flag below becomes a bool by
  // comparison with VARIANT_FALSE, so -1 and 1 both ask for the window.
  ConnectionParametersOut->clear();
  return AddinMember(*this, [&] {
    *Res = ComBool(GetDriver().EquipmentAutoSetup(*EquipmentType, ConnectionParametersIn,
                                                  *ConnectionParametersOut,
                                                  ShowAutoSetupWindow != VARIANT_FALSE, Timeout));
  });
}

HRESULT TVelkor1C30::SetApplicationInformation(const std::string& ApplicationSettings,
                                               VARIANT_BOOL* Res) {
  return AddinMember(
      *this, [&] { *Res = ComBool(GetDriver().SetApplicationInformation(ApplicationSettings)); });
}

// The class factory, made when the library loads.
namespace {
// Registration is the side effect of initialising this constant, so the constant must stay even if
// its value is not read.
const bool kVelkor1C30Registered = RegisterAddinClass<TVelkor1C30>(
    CLSID_Velkor1C30, kVelkor1C30ClassName, kVelkor1C30Description, IVelkor1C30::iid);
}  // namespace

// Reads false if another file's static initialiser calls it before the constant above is set.
bool Velkor1C30ClassRegistered() {
  return kVelkor1C30Registered;
}
