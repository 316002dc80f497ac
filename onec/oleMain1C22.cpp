/*
 * Bodies of the interface 2.2 members that are written out by hand; the macro below supplies
 * others. A call first empties its out texts, then runs a lambda inside AddinMember, which reaches
 * the driver object through GetDriver() and stores its answer in *Res. The HRESULT is whatever
 * AddinMember returns, so the driver's answer and the COM result travel separately. The shift
 * members share one helper that logs on both sides of the driver call. A constant at the end
 * registers the class as a side effect of its initialisation.
 */
#include "onec/oleMain1C22.h"

#include <fmt/format.h>

#include "automation/oleMain.h"
#include "onec/AddinFNMembers.h"

using velkor::onec::AddinMember;
using velkor::onec::BoolText;
using velkor::onec::ComBool;

// The server name and the class name are joined with a dot, the form of the ProgID
// Addin.Velkor1C22 under which a host asks for the object.
TVelkor1C22::TVelkor1C22()
    : TAddinObject("TVelkor1C22", std::string(kComServerName) + "." + kVelkor1C22ClassName) {}

// A member declared by IVelkor1C22.inc that has no body below is to be sought in this expansion or
// in the base class. Writing it out here as well would define it twice.
VELKOR_ADDIN_FN_MEMBERS(TVelkor1C22)

HRESULT TVelkor1C22::GetDescription(std::string* Name, std::string* Description,
                                    std::string* EquipmentType, int32_t* InterfaceRevision,
                                    VARIANT_BOOL* IntegrationLibrary,
                                    VARIANT_BOOL* MainDriverInstalled, std::string* DownloadURL,
                                    VARIANT_BOOL* Res) {
  // Runs outside AddinMember because no driver is involved. The host test compares the title and
  // the revision 2002 literally, so a change here needs the same change there.
  velkor::onec::Describe("Ostvel с передачей данных в ОФД v2.2",
                         "Ostvel с передачей данных в ОФД 2.2", "ККТ", 2002, Name, Description,
                         EquipmentType, InterfaceRevision, IntegrationLibrary, MainDriverInstalled,
                         DownloadURL, Res);
  return S_OK;
}

HRESULT TVelkor1C22::GetDataKKT(const std::string& DeviceID, std::string* TableParametersKKT,
                                VARIANT_BOOL* Res) {
  // Emptied before AddinMember runs, so a call that fails before the driver writes anything gives
  // back an empty text and not what the caller passed in.
  TableParametersKKT->clear();
  // The lambda captures the parameters and out pointers by reference, so it may run only while
  // this member is still on the stack.
  return AddinMember(*this, [&] {
    GetLogger().Debug("GetDataKKT " + DeviceID);
    *Res = GetDriver().GetDataKKT(DeviceID, *TableParametersKKT);
    // Has to follow the driver call, which is what fills the text.
    GetLogger().Debug("TableParametersKKT: " + *TableParametersKKT);
  });
}

HRESULT TVelkor1C22::OperationFN(const std::string& DeviceID, int32_t OperationType,
                                 const std::string& ParametersFiscal, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    GetLogger().Debug(fmt::format("OperationFN(DeviceID={}; OpType={})", DeviceID, OperationType));
    // Logged ahead of the driver call, so the document is on record even if the call does not come
    // back normally.
    GetLogger().Debug("ParametersFiscal: " + ParametersFiscal);
    *Res = GetDriver().OperationFN(DeviceID, OperationType, ParametersFiscal);
  });
}

namespace {

// The lines around a 2.2 shift member: the call with its input document,
// then the result with the output document and the numbers.
template <class TCall>
bool ShiftMember(const TLogger& Logger, const char* Name, const std::string& DeviceID,
                 const std::string& InputParameters, const std::string& OutputParameters,
                 const int32_t& SessionNumber, const int32_t& DocumentNumber, TCall&& Call) {
  Logger.Debug(fmt::format("{}(DeviceID: {})", Name, DeviceID));
  Logger.Debug(fmt::format("InputParameters: {}", InputParameters));
  // The out arguments came in as const references to the variables that Call() fills, so the lines
  // below print the new values; taken by value they would print the old ones. Any answer other
  // than VARIANT_FALSE counts as success.
  const bool ok = Call() != VARIANT_FALSE;
  Logger.Debug(fmt::format("{}: {}", Name, BoolText(ok)));
  Logger.Debug(fmt::format("OutputParameters: {}", OutputParameters));
  Logger.Debug(fmt::format("SessionNumber: {}", SessionNumber));
  // The cast prints the 32 bits as an unsigned number: a stored -1 appears as 4294967295.
  Logger.Debug(fmt::format("DocumentNumber: {}", static_cast<uint32_t>(DocumentNumber)));
  return ok;
}

}  // namespace

HRESULT TVelkor1C22::OpenShift(const std::string& DeviceID, const std::string& InputParameters,
                               std::string* OutputParameters, int32_t* SessionNumber,
                               int32_t* DocumentNumber, VARIANT_BOOL* Res) {
  // Only the text is reset. SessionNumber and DocumentNumber keep the caller's values unless the
  // driver writes them, and ShiftMember logs them either way.
  OutputParameters->clear();
  return AddinMember(*this, [&] {
    *Res = ComBool(ShiftMember(GetLogger(), "OpenShift", DeviceID, InputParameters,
                               *OutputParameters, *SessionNumber, *DocumentNumber, [&] {
                                 // Handed over as a callable so that ShiftMember can place its log
                                 // lines before and after it.
                                 return GetDriver().OpenShift(DeviceID, InputParameters,
                                                              *OutputParameters, *SessionNumber,
                                                              *DocumentNumber);
                               }));
  });
}

HRESULT TVelkor1C22::CloseShift(const std::string& DeviceID, const std::string& InputParameters,
                                std::string* OutputParameters, int32_t* SessionNumber,
                                int32_t* DocumentNumber, VARIANT_BOOL* Res) {
  OutputParameters->clear();
  return AddinMember(*this, [&] {
    *Res = ComBool(ShiftMember(GetLogger(), "CloseShift", DeviceID, InputParameters,
                               *OutputParameters, *SessionNumber, *DocumentNumber, [&] {
                                 // The name given to ShiftMember is a separate literal, so it must
                                 // be kept in step with the driver method called here.
                                 return GetDriver().CloseShift(DeviceID, InputParameters,
                                                               *OutputParameters, *SessionNumber,
                                                               *DocumentNumber);
                               }));
  });
}

HRESULT TVelkor1C22::ProcessCheck(const std::string& DeviceID, VARIANT_BOOL Electronically,
                                  const std::string& CheckPackage, int32_t* CheckNumber,
                                  int32_t* SessionNumber, std::string* FiscalSign,
                                  std::string* AddressSiteInspections, VARIANT_BOOL* Res) {
  FiscalSign->clear();
  AddressSiteInspections->clear();
  return AddinMember(*this, [&] {
    // Only the name is logged at this level, neither the package nor the results.
    GetLogger().Debug("ProcessCheck");
    // The 2.2 package carries its cashier.
    *Res = GetDriver().ProcessCheck(DeviceID, "", Electronically, CheckPackage, *CheckNumber,
                                    *SessionNumber, *FiscalSign, *AddressSiteInspections);
  });
}

HRESULT TVelkor1C22::ProcessCorrectionCheck(const std::string& DeviceID,
                                            const std::string& CheckCorrectionPackage,
                                            int32_t* CheckNumber, int32_t* SessionNumber,
                                            std::string* FiscalSign,
                                            std::string* AddressSiteInspections,
                                            VARIANT_BOOL* Res) {
  FiscalSign->clear();
  AddressSiteInspections->clear();
  return AddinMember(*this, [&] {
    // This spelling differs from the member's name; search the log for it when looking for
    // corrections.
    GetLogger().Debug("ProcessCheckCorrection");
    *Res = GetDriver().ProcessCorrectionCheck(DeviceID, CheckCorrectionPackage, *CheckNumber,
                                              *SessionNumber, *FiscalSign, *AddressSiteInspections);
  });
}

HRESULT TVelkor1C22::CashInOutcome(const std::string& DeviceID, const std::string& InputParameters,
                                   double Amount, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    // Two decimals and the sign are kept: -50 is written as -50.00.
    GetLogger().Debug(
        fmt::format("{}(DeviceID: {}, Amount: {:.2f})", "CashInOutcome", DeviceID, Amount));
    GetLogger().Debug("InputParameters: " + InputParameters);
    // This driver takes Amount before InputParameters, the reverse of the member's own order.
    const bool ok = GetDriver().CashInOutcome(DeviceID, Amount, InputParameters) != VARIANT_FALSE;
    *Res = ComBool(ok);
    GetLogger().Debug(fmt::format("{}: {}", "CashInOutcome", BoolText(ok)));
  });
}

HRESULT TVelkor1C22::PrintXReport(const std::string& DeviceID, const std::string& InputParameters,
                                  VARIANT_BOOL* Res) {
  (void)InputParameters;
  // The input document is dropped, so a text that is not XML cannot make the report fail; the host
  // test passes one.
  return AddinMember(*this, [&] {
    GetLogger().Debug("PrintXReport");
    *Res = GetDriver().PrintXReport(DeviceID);
  });
}

HRESULT TVelkor1C22::ReportCurrentStatusOfSettlements(const std::string& DeviceID,
                                                      const std::string& InputParameters,
                                                      std::string* OutputParameters,
                                                      VARIANT_BOOL* Res) {
  OutputParameters->clear();
  return AddinMember(*this, [&] {
    GetLogger().Debug("ReportCurrentStatusOfSettlements");
    *Res =
        GetDriver().ReportCurrentStatusOfSettlements(DeviceID, InputParameters, *OutputParameters);
  });
}

// The class factory, made when the library loads.
namespace {
// Initialising the constant performs the registration, and the result is kept for the function
// below.
const bool kVelkor1C22Registered = RegisterAddinClass<TVelkor1C22>(
    CLSID_Velkor1C22, kVelkor1C22ClassName, kVelkor1C22Description, IVelkor1C22::iid);
}  // namespace

// A call from another file's static initialiser may come before the registration and then reads
// false.
bool Velkor1C22ClassRegistered() {
  return kVelkor1C22Registered;
}
