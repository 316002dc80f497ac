#pragma once
// The driver object behind the 1C add-in of interface 2.2: the frame of
// interface 1.7 with the documents of 2.2 (InputParameters and
// OutputParameters of shifts and reports, the cashier in the package), six
// pages of settings with the receipt format and the cloud fiscal service,
// and the marking-code session, which the add-in does not offer.

#include <cstdint>
#include <string>

#include "onec/Driver1CFN.h"

class TDriver1Cst22 : public TDriver1CFN {
 public:
  explicit TDriver1Cst22(ComPtr<IVelkor49> ADriver = {});
  ~TDriver1Cst22() override;

  // Always true unless the value does not convert; an unknown name stores
  // nothing.
  VARIANT_BOOL SetParameter(const std::string& Name, const OleVariant& Value);

  VARIANT_BOOL GetDataKKT(const std::string& DeviceID, std::string& TableParametersKKT);
  VARIANT_BOOL OperationFN(const std::string& DeviceID, int32_t OperationType,
                           const std::string& ParametersFiscal);
  VARIANT_BOOL OpenShift(const std::string& DeviceID, const std::string& InputParameters,
                         std::string& OutputParameters, int32_t& SessionNumber,
                         int32_t& DocumentNumber);
  VARIANT_BOOL CloseShift(const std::string& DeviceID, const std::string& InputParameters,
                          std::string& OutputParameters, int32_t& SessionNumber,
                          int32_t& DocumentNumber);
  VARIANT_BOOL ProcessCorrectionCheck(const std::string& DeviceID,
                                      const std::string& CheckCorrectionPackage,
                                      int32_t& CheckNumber, int32_t& SessionNumber,
                                      std::string& FiscalSign, std::string& AddressSiteInspections);
  VARIANT_BOOL ReportCurrentStatusOfSettlements(const std::string& DeviceID,
                                                const std::string& InputParameters,
                                                std::string& OutputParameters);
  // A positive or zero amount is a deposit, a negative one a withdrawal.
  VARIANT_BOOL CashInOutcome(const std::string& DeviceID, double Amount,
                             const std::string& InputParameters);

  VARIANT_BOOL OpenSessionRegistrationKM(const std::string& DeviceID,
                                         const std::string& SessionRegistrationParameters);
  VARIANT_BOOL ExecuteCheckKM(const std::string& DeviceID, const std::string& ControlMarks,
                              std::string& CheckResults);
  VARIANT_BOOL CloseSessionRegistrationKM(const std::string& DeviceID);

 private:
  void CreateParamList();
};
