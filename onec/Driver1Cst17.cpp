/*
 * Sets up the settings table of this driver object and forwards 1C calls to the device named by
 * DeviceID. SetParameter stores one value at a time; the other methods hand DeviceOperation or
 * RunSelected a lambda that gets the selected TDevice1C and makes a single call on it. The lambdas
 * capture by reference, so the device writes straight into the caller's output arguments. Both
 * helpers are inherited, which leaves the methods here with the argument order and the texts
 * passed along.
 */
#include "onec/Driver1Cst17.h"

TDriver1Cst17::TDriver1Cst17(ComPtr<IVelkor49> ADriver)
    : TDriver1CFN(std::move(ADriver), "TDriver1Cst17", "", 21) {
  // Fills the table with the common pages alone; TDriver1Cst22 starts with the same call and adds
  // two pages of its own.
  AddCommonPages();
}

TDriver1Cst17::~TDriver1Cst17() = default;

VARIANT_BOOL TDriver1Cst17::SetParameter(const std::string& Name, const OleVariant& Value) {
  // The bool of SetCommonParameter is dropped. TDriver1Cst22 uses it to stop at a name already
  // handled, but here no further names follow.
  return Run(false, [&] { SetCommonParameter(Name, Value, false); });
}

VARIANT_BOOL TDriver1Cst17::CloseShiftFN(const std::string& DeviceID,
                                         const std::string& CashierName, int32_t& SessionNumber,
                                         int32_t& DocumentNumber) {
  return DeviceOperation(
      DeviceID, true, {"CloseShiftFN", "CloseShiftFN Error", "CloseShiftFN.end"},
      [&](TDevice1C& d) { d.CloseShiftFN(CashierName, SessionNumber, DocumentNumber); });
}

VARIANT_BOOL TDriver1Cst17::OpenShiftFN(const std::string& DeviceID, const std::string& CashierName,
                                        int32_t& SessionNumber, int32_t& DocumentNumber) {
  return DeviceOperation(
      DeviceID, true, {"OpenShiftFN", "OpenShiftFN Error", "OpenShiftFN.end"},
      [&](TDevice1C& d) { d.OpenShiftFN(CashierName, SessionNumber, DocumentNumber); });
}

VARIANT_BOOL TDriver1Cst17::GetDataKKT(const std::string& DeviceID,
                                       std::string& TableParametersKKT) {
  // Emptied before the device is looked up, so a failed selection can't leave the caller's old
  // table in place.
  TableParametersKKT.clear();
  return DeviceOperation(DeviceID, true, {"GetDataKKT", "GetDataKKT Error", "GetDataKKT.end"},
                         [&](TDevice1C& d) { d.GetDataKKT(TableParametersKKT); });
}

VARIANT_BOOL TDriver1Cst17::OperationFN(const std::string& DeviceID, int32_t OperationType,
                                        const std::string& CashierName,
                                        const std::string& ParametersFiscal) {
  return DeviceOperation(
      DeviceID, true, {"OperationFN", "OperationFN Error", "OperationFN.end"},
      [&](TDevice1C& d) { d.OperationFN(OperationType, CashierName, ParametersFiscal); });
}

VARIANT_BOOL TDriver1Cst17::ProcessCorrectionCheck(const std::string& DeviceID,
                                                   const std::string& CashierName,
                                                   const std::string& CheckCorrectionPackage,
                                                   int32_t& CheckNumber, int32_t& SessionNumber,
                                                   std::string& FiscalSign,
                                                   std::string& AddressSiteInspections) {
  // Just the texts are reset; CheckNumber and SessionNumber keep the caller's values until the
  // device sets them.
  FiscalSign.clear();
  AddressSiteInspections.clear();
  return DeviceOperation(
      DeviceID, true,
      {"ProcessCorrectionCheck", "ProcessCorrectionCheck Error", "ProcessCorrectionCheck.end"},
      [&](TDevice1C& d) {
        d.ProcessCheckCorrection(CashierName, CheckCorrectionPackage, CheckNumber, SessionNumber,
                                 FiscalSign, AddressSiteInspections);
      });
}

VARIANT_BOOL TDriver1Cst17::ReportCurrentStatusOfSettlements(const std::string& DeviceID) {
  return DeviceOperation(
      DeviceID, true,
      {"ReportCurrentStatusOfSettlements", "ReportCurrentStatusOfSettlements Error",
       "ReportCurrentStatusOfSettlements.end"},
      [&](TDevice1C& d) { d.ReportCurrentStatusOfSettelements(); });
}

VARIANT_BOOL TDriver1Cst17::CashInOutcome(const std::string& DeviceID, double Amount) {
  return RunSelected(DeviceID, true, [&](TDevice1C& d) { d.CashInOutcome(Amount); });
}
