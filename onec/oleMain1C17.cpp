/*
 * Carries the calls of a third interface to its driver, where a whole check arrives as one text
 * package instead of being opened, filled and closed by separate calls. Part of the members come
 * from a macro and the rest are written out below. Many driver methods here already return
 * VARIANT_BOOL, so their result goes to *Res directly; ComBool appears where a helper in between
 * works with bool. Out strings are again emptied before the lambda runs.
 */
#include "onec/oleMain1C17.h"

#include <fmt/format.h>

#include "automation/oleMain.h"
#include "onec/AddinFNMembers.h"

using velkor::onec::AddinMember;
using velkor::onec::ComBool;

TVelkor1C17::TVelkor1C17()
    : TAddinObject("TVelkor1C17", std::string(kComServerName) + "." + kVelkor1C17ClassName) {}

// Expands to member definitions for the named class. Defining one of them again below is a
// redefinition error, so a change to such a member belongs in the macro.
VELKOR_ADDIN_FN_MEMBERS(TVelkor1C17)

HRESULT TVelkor1C17::GetDescription(std::string* Name, std::string* Description,
                                    std::string* EquipmentType, int32_t* InterfaceRevision,
                                    VARIANT_BOOL* IntegrationLibrary,
                                    VARIANT_BOOL* MainDriverInstalled, std::string* DownloadURL,
                                    VARIANT_BOOL* Res) {
  // Constants only, with no driver call; by position "ККТ" belongs to EquipmentType and 2001 to
  // InterfaceRevision.
  velkor::onec::Describe("Ostvel с передачей данных в ОФД", "Ostvel с передачей данных в ОФД",
                         "ККТ", 2001, Name, Description, EquipmentType, InterfaceRevision,
                         IntegrationLibrary, MainDriverInstalled, DownloadURL, Res);
  return S_OK;
}

HRESULT TVelkor1C17::GetDataKKT(const std::string& DeviceID, std::string* TableParametersKKT,
                                VARIANT_BOOL* Res) {
  TableParametersKKT->clear();
  // No log line is written here, unlike in ProcessCheck.
  return AddinMember(*this, [&] { *Res = GetDriver().GetDataKKT(DeviceID, *TableParametersKKT); });
}

HRESULT TVelkor1C17::OperationFN(const std::string& DeviceID, int32_t OperationType,
                                 const std::string& CashierName,
                                 const std::string& ParametersFiscal, VARIANT_BOOL* Res) {
  // OperationType is passed on unchecked, so an unknown value is left for the driver to judge.
  return AddinMember(*this, [&] {
    *Res = GetDriver().OperationFN(DeviceID, OperationType, CashierName, ParametersFiscal);
  });
}

HRESULT TVelkor1C17::OpenShift(const std::string& DeviceID, const std::string& CashierName,
                               int32_t* SessionNumber, int32_t* DocumentNumber, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::DeviceMember(GetLogger(), "OpenShift", DeviceID, [&](auto&) {
      // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and not for 1: -1 becomes true
      // for the helper, and ComBool turns it back. The argument the helper passes in is ignored,
      // since GetDriver() is called directly.
      return GetDriver().OpenShiftFN(DeviceID, CashierName, *SessionNumber, *DocumentNumber) !=
             VARIANT_FALSE;
    }));
  });
}

HRESULT TVelkor1C17::CloseShift(const std::string& DeviceID, const std::string& CashierName,
                                int32_t* SessionNumber, int32_t* DocumentNumber,
                                VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::DeviceMember(GetLogger(), "CloseShift", DeviceID, [&](auto&) {
      // The same round trip through bool as in OpenShift; both numbers are written by the driver
      // through references.
      return GetDriver().CloseShiftFN(DeviceID, CashierName, *SessionNumber, *DocumentNumber) !=
             VARIANT_FALSE;
    }));
  });
}

HRESULT TVelkor1C17::ProcessCheck(const std::string& DeviceID, const std::string& CashierName,
                                  VARIANT_BOOL Electronically, const std::string& CheckPackage,
                                  int32_t* CheckNumber, int32_t* SessionNumber,
                                  std::string* FiscalSign, std::string* AddressSiteInspections,
                                  VARIANT_BOOL* Res) {
  // Both strings are emptied before the attempt, so a failed check cannot show the fiscal sign of
  // an earlier one.
  FiscalSign->clear();
  AddressSiteInspections->clear();
  return AddinMember(*this, [&] {
    // Only the member's name is logged here; the cashier's name and the package are left out.
    GetLogger().Debug("ProcessCheck");
    *Res =
        GetDriver().ProcessCheck(DeviceID, CashierName, Electronically, CheckPackage, *CheckNumber,
                                 *SessionNumber, *FiscalSign, *AddressSiteInspections);
  });
}

// Returns the same outputs as ProcessCheck but has no Electronically flag to pass.
HRESULT TVelkor1C17::ProcessCorrectionCheck(
    const std::string& DeviceID, const std::string& CashierName,
    const std::string& CheckCorrectionPackage, int32_t* CheckNumber, int32_t* SessionNumber,
    std::string* FiscalSign, std::string* AddressSiteInspections, VARIANT_BOOL* Res) {
  FiscalSign->clear();
  AddressSiteInspections->clear();
  return AddinMember(*this, [&] {
    GetLogger().Debug("ProcessCheckCorrection");
    *Res = GetDriver().ProcessCorrectionCheck(DeviceID, CashierName, CheckCorrectionPackage,
                                              *CheckNumber, *SessionNumber, *FiscalSign,
                                              *AddressSiteInspections);
  });
}

HRESULT TVelkor1C17::CashInOutcome(const std::string& DeviceID, double Amount, VARIANT_BOOL* Res) {
  // The helper gives a bool, hence ComBool here and not in the next two members.
  return AddinMember(*this, [&] {
    *Res = ComBool(velkor::onec::CashInOutcome(GetLogger(), GetDriver(), DeviceID, Amount));
  });
}

HRESULT TVelkor1C17::ReportCurrentStatusOfSettlements(const std::string& DeviceID,
                                                      VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    GetLogger().Debug("ReportCurrentStatusOfSettlements");
    *Res = GetDriver().ReportCurrentStatusOfSettlements(DeviceID);
  });
}

HRESULT TVelkor1C17::PrintXReport(const std::string& DeviceID, VARIANT_BOOL* Res) {
  return AddinMember(*this, [&] {
    // Logged before the call only; the result is seen in *Res, not in this log line.
    GetLogger().Debug("PrintXReport");
    *Res = GetDriver().PrintXReport(DeviceID);
  });
}

// The class factory, made when the library loads.
namespace {
// Runs during static initialisation, so it must not rely on objects other sources initialise
// dynamically.
const bool kVelkor1C17Registered = RegisterAddinClass<TVelkor1C17>(
    CLSID_Velkor1C17, kVelkor1C17ClassName, kVelkor1C17Description, IVelkor1C17::iid);
}  // namespace

bool Velkor1C17ClassRegistered() {
  return kVelkor1C17Registered;
}
