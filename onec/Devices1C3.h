#pragma once
// The device of the 1C interfaces 3.x and 4.x: the records of the documents
// it answers the host with, and the conversions between those records and
// the documents. The records are filled from the device elsewhere; the
// conversions only read and write XML.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DriverTypes.h"
#include "onec/Devices1C.h"
#include "onec/Positions1C3.h"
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

  // The result of the last marking-code check, kept until the host asks.
  struct TProcessingKMResult {
    int32_t RequestStatus = 0;  // 0 available, 2 not obtainable
    std::string GUID;
    bool Res = false;
    int32_t ResultCode = 0;
    bool HasStatusInfo = false;
    int32_t StatusInfo = 0;
    int32_t HandleCode = 0;
    bool isOSU = false;
    int32_t MarkingType2 = 0;  // 255 for an OSU code

    std::string ToXML() const;
  };

  // Registration data, shift state, shift opening (Devices1C3State.cpp).
  void GetDataKKT32(std::string& TableParameters);
  TTableParametersRec ReadTableParameters();
  TOutputParametersRec ReadOutputParameters();
  void OpenShift32(const std::string& InputParameters, std::string& OutputParameters);

  // Device checks, print control, reason codes (Devices1C3State.cpp).
  bool IsReady_2025_09_01();
  static bool IsASPDMOdel(const std::string& FirmwareVersion);
  void CancelCheckIfOpened();
  void CheckClock();
  void SuppressNextDocumentPrintIfNeeded(const TInputParametersRec& InputParameters);
  void RestoreNextDocumentPrintIfNeeded(const TInputParametersRec& InputParameters);
  static TOutputParametersRec ReadOutputParametersOD();
  static int32_t ParseReasonCodes(const std::string& Codes);
  static std::string EncodeReasonCodes(int32_t Codes);

  // Marking codes (Devices1C3Marking.cpp).
  void RequestKM(const std::string& ARequestKM, std::string& ARequestKMResult);
  void GetProcessingKMResult(std::string& ProcessingKMResult, int32_t& RequestStatus);
  void ConfirmKM(const std::string& RequestGUID, int32_t ConfirmationType);
  void OpenSessionRegistrationKM3();
  void CloseSessionRegistrationKM3();
  std::vector<std::string>& GetOSUCodes();
  const TProcessingKMResult& ProcessingKMResult() const { return FProcessingKMResult; }

  // Shift, report, FN and service operations (Devices1C3Operations.cpp).
  void GetCurrentStatus32(const std::string& InputParameters, std::string& OutputParameters);
  void ReportCurrentStatusOfSettlements32(const std::string& InputParameters,
                                          std::string& OutputParameters);
  void PrintXReport32(const std::string& InputParameters);
  void CloseShiftFN32(const std::string& InputParameters, std::string& OutputParameters);
  void PrintTextDocument32(const std::string& TextPackage);
  void CashInOutcome32(double Amount, const std::string& InputParameters);
  bool OperationFN32(int32_t OperationType, const std::string& ParametersFiscal);
  void PrintCheckCopy(const std::string& ACheckNumber);
  void EquipmentTest(const std::string& EquipmentType, std::string& Description,
                     std::string& DemoModeIsActivated);
  static TTableParametersRec XMLToTableParameters(const std::string& ParametersFiscal);

  // Receipts (Devices1C3Receipts.cpp).
  void ProcessCheck32(bool Electronically, const std::string& CheckPackage,
                      std::string& DocumentOutputParameters, bool IsCorrection);
  void doProcessCheck32(bool Electronically, const std::string& CheckPackage, bool IsCorrection);
  TDocumentOutputParametersRec ReadDocumentOutputParameters();
  void WriteTimeZone(int32_t Value);
  // The one-step correction of an FFD 1.05 device (Devices1C3Correction.cpp).
  void doProcessCheckCorrectionOld(const std::string& CheckPackage);

  // Item lines and the close (Devices1C3Lines.cpp).
  void PrintFiscalString32(const TFiscalString32& Position, bool UseTaxSum);
  void PrintFiscalLineFN32(const TFiscalString32& Position, Currency TaxValue, bool UseTaxSum);
  void SendAgentDataOperation32(const Positions1C3::TAgentData& AgentData,
                                const TVendorData& VendorData, const std::string& AgentSign);
  void SendMarkingCode(const std::string& Code, bool OSU);
  bool IsOSUCode(const std::string& Code);
  void CloseCheckFN32(double Cash, double ElectronicPayment, double AdvancePayment, double Credit,
                      double CashProvision, int32_t ATaxType, double TotalSumm, bool UseTaxSum);
  void SetAgentData32(const Positions1C3::TAgentData&) {}
  void SetPurveyorData32(const TVendorData&) {}

  // Tag primitives and the receipt-level tags (Devices1C3Tags.cpp).
  void BeginSTLVTag(int32_t Tag);
  void AddTagStr(int32_t Tag, const std::string& Value);
  void AddTagByte(int32_t Tag, int32_t Value);
  void AddTagCurrency(int32_t Tag, Currency Amount);
  void AddTagUnixTime(int32_t Tag, TDateTime Value);
  void SendSTLVTag(int32_t Tag);
  void SendSTLVTagOperation(int32_t Tag);
  void SendTagStrOperation(int32_t Tag, const std::string& Value);
  void SendTags32(const TPositions1C3& Positions, bool IsCorrection);

  // State read by the driver object and tests.
  bool PrintedOK() const { return FPrintedOK; }
  bool IsReady20250901() const { return FIsReady_2025_09_01; }
  Currency TaxValue(int32_t Tax) const { return TaxValues[Tax - 1]; }

 protected:
  const char* ClassName() const override { return "TDevice1C3"; }

  bool FIsReady_2025_09_01 = false;
  bool FPrintedOK = false;
  int32_t FSaveTaxMode = 0;
  int32_t FSavePrintStatus = 0;
  // Per receipt, by tax number 1..10: the tax amount, or the turnover at
  // 0 % and without VAT; fixed point.
  Currency TaxValues[10] = {};
  std::unique_ptr<std::vector<std::string>> FOSUCodes;
  TProcessingKMResult FProcessingKMResult;

  // ---- Receipts and their lines (Devices1C3Receipts.cpp, Devices1C3Lines.cpp).
 private:
  // One item: the operation, and its tags (Container: the industry
  // attribute as one container, for tags sent before the operation).
  void DoOperation32(const TFiscalString32& Position, Currency TaxValue, bool UseTaxSum);
  void BindTags32(const TFiscalString32& Position, bool Container);
  // The receipt run's two device settings as it found them, while they are
  // not yet put back (-1: nothing to put back). A device that lost its FN
  // refuses every write until its reboot: the originals outlive the first
  // attempt, so that the repeat doesn't take the receipt's own values for
  // them and the recovery can still put them back.
  int32_t FPendingTaxMode = -1;
  int32_t FPendingTaxModeField = 0;
  int32_t FPendingPrintStatus = -1;
  void RestoreTaxMode();
  void RestorePrintStatus();
};
