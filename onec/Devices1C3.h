#pragma once
// The device of the 1C interfaces 3.x and 4.x: the records of the documents
// it answers the host with, and the conversions between those records and
// the documents. The records are filled from the device elsewhere; the
// conversions only read and write XML.

#include <cstdint>
#include <string>

#include "foundation/DriverTypes.h"
#include "onec/Devices1C.h"
#include "onec/XmlUtils.h"

// The device's registration data: the Parameters document (and, read back,
// the host's registration document).
struct TTableParametersRec {
  std::string KKTNumber;
  std::string KKTSerialNumber;
  std::string FirmwareVersion;
  bool Fiscal = false;
  std::string FFDVersionFN;
  std::string FFDVersionKKT;
  std::string FNSerialNumber;
  std::string DocumentNumber;
  TDateTime DateTime = 0;
  std::string CompanyName;
  std::string INN;
  std::string SaleAddress;
  std::string SaleLocation;
  std::string TaxationSystems;
  bool IsOffline = false;
  bool IsEncrypted = false;
  bool IsService = false;
  bool IsExcisable = false;
  bool IsGambling = false;
  bool IsLottery = false;
  std::string AgentTypes;
  bool BSOSing = false;
  bool IsOnlineOnly = false;
  bool IsAutomaticPrinter = false;
  bool IsAutomatic = false;
  std::string AutomaticNumber;
  std::string OFDCompany;
  std::string OFDCompanyINN;
  std::string FNSURL;
  std::string SenderEmail;
  std::string CashierName;
  std::string CashierINN;
  int32_t RegistrationReasonCode = 0;
  std::string RegistrationLabelCodes;
  int32_t RegistrationReasonCodeEx = 0;
  int32_t Tax = 0;
  uint8_t WorkMode = 0;
  uint8_t WorkModeEx = 0;
  int32_t Agent = 0;
  bool IsOnline = false;
  bool IsMarking = false;
  bool IsPawnshop = false;
  bool IsAssurance = false;
  bool IsVendingMachine = false;
  bool IsCateringServices = false;
  bool IsWholesaleTrade = false;
};

struct TOperationCountersRec {
  int32_t CheckCount = 0;
  double TotalChecksAmount = 0;
  int32_t CorrectionCheckCount = 0;
  double TotalCorrectionChecksAmount = 0;
};

// The shift and FN state: the OutputParameters document. The counters are
// kept but not written.
struct TOutputParametersRec {
  int32_t ShiftNumber = 0;
  int32_t CheckNumber = 0;
  int32_t ShiftClosingCheckNumber = 0;
  TDateTime DateTime = 0;
  int32_t ShiftState = 0;
  TOperationCountersRec CountersOperationType1;
  TOperationCountersRec CountersOperationType2;
  TOperationCountersRec CountersOperationType3;
  TOperationCountersRec CountersOperationType4;
  double CashBalance = 0;
  int32_t BacklogDocumentsCounter = 0;
  int32_t BacklogDocumentFirstNumber = 0;
  TDateTime BacklogDocumentFirstDateTime = 0;
  bool FNError = false;
  bool FNOverflow = false;
  bool FNFail = false;
  TDateTime FNValidityDate = 0;
};

// The result of a receipt: the DocumentOutputParameters document.
struct TDocumentOutputParametersRec {
  int32_t ShiftNumber = 0;
  int32_t CheckNumber = 0;
  int32_t ShiftClosingCheckNumber = 0;
  std::string AddressSiteInspections;
  std::string FiscalSign;  // unsigned decimal
  TDateTime DateTime = 0;
  int32_t MTNumber = 0;  // not written
  bool PrintError = false;
};

// "true" or "false", as the documents of this device write booleans.
inline std::string To1Cbool(bool Value) {
  return Bool1C(Value);
}

class TDevice1C3 : public TDevice1C {
 public:
  explicit TDevice1C3(TDevices1C* AOwner) : TDevice1C(AOwner) {}

  // The cashier and sale place of a shift, report or cash operation. Its
  // own type here: the 1.7/2.2 input record of the same name holds only the
  // cashier.
  struct TInputParametersRec {
    std::string CashierName;
    std::string CashierVATIN;
    std::string SaleAddress;
    std::string SaleLocation;
    bool PrintRequired = false;
    // Whether the document had PrintRequired at all.
    bool PrintRequiredPresented = false;
  };

  // Documents. The Parameters document has its seven attributes of
  // interface 4.x when the FormatVersion setting is 34 or more at the call.
  std::string TableParametersToXML(const TTableParametersRec& R);
  std::string OutputParametersToXML(const TOutputParametersRec& R);
  // EXmlError "Wrong XML input parameters Table" without InputParameters
  // and its Parameters; "No XML attribute CashierName" without the cashier.
  TInputParametersRec XMLToInputParameters(const std::string& Text);
  std::string DocumentOutputParametersToXML(const TDocumentOutputParametersRec& R);
};
