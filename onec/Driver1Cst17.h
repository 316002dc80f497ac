#pragma once
// The driver object behind the 1C add-in of interface 1.7 (cash registers
// with a fiscal storage): four pages of settings, FN shifts, receipt and
// correction packages, registration, the status with the OFD backlog.

#include <cstdint>
#include <string>

#include "onec/Driver1CFN.h"

class TDriver1Cst17 : public TDriver1CFN {
 public:
  explicit TDriver1Cst17(ComPtr<IVelkor49> ADriver = {});
  ~TDriver1Cst17() override;

  // Always true unless the value does not convert; an unknown name stores
  // nothing. CloseSession is true for "True" alone, in any letter case.
  VARIANT_BOOL SetParameter(const std::string& Name, const OleVariant& Value);

  VARIANT_BOOL CloseShiftFN(const std::string& DeviceID, const std::string& CashierName,
                            int32_t& SessionNumber, int32_t& DocumentNumber);
  VARIANT_BOOL OpenShiftFN(const std::string& DeviceID, const std::string& CashierName,
                           int32_t& SessionNumber, int32_t& DocumentNumber);
  VARIANT_BOOL GetDataKKT(const std::string& DeviceID, std::string& TableParametersKKT);
  VARIANT_BOOL OperationFN(const std::string& DeviceID, int32_t OperationType,
                           const std::string& CashierName, const std::string& ParametersFiscal);
  VARIANT_BOOL ProcessCorrectionCheck(const std::string& DeviceID, const std::string& CashierName,
                                      const std::string& CheckCorrectionPackage,
                                      int32_t& CheckNumber, int32_t& SessionNumber,
                                      std::string& FiscalSign, std::string& AddressSiteInspections);
  VARIANT_BOOL ReportCurrentStatusOfSettlements(const std::string& DeviceID);
  VARIANT_BOOL CashInOutcome(const std::string& DeviceID, double Amount);
};
