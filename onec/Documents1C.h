#pragma once
// The records of the documents that 1C interfaces 1.7 and 2.2 hand in or get
// back beside the receipt package: corrections, registration parameters,
// the cashier of a shift, the shift outputs and the marking-code session.
// TDevice1C reads and writes them (Devices1CDocuments.inc).

#include <cstdint>
#include <string>

#include "foundation/DriverTypes.h"

struct TCheckCorrectionParamsRec {
  int32_t PaymentType = 0;
  int32_t TaxType = 0;
  Currency Cash = 0;
  Currency CashLessType1 = 0;
  Currency CashLessType2 = 0;
  Currency CashLessType3 = 0;
};

struct TCheckCorrectionParamsRec22 {
  std::string Id;
  std::string CashierName;
  std::string CashierVATIN;
  int32_t CorrectionType = 0;
  int32_t TaxVariant = 0;
  int32_t PaymentType = 0;
  std::string CorrectionBaseName;
  TDateTime CorrectionBaseDate = 0;  // 0: none given
  std::string CorrectionBaseNumber;
  Currency Sum = 0;
  Currency SumTAX18 = 0;  // or SumTAX20
  Currency SumTAX10 = 0;
  Currency SumTAX0 = 0;
  Currency SumTAXNone = 0;
  Currency SumTAX110 = 0;
  Currency SumTAX118 = 0;  // or SumTAX120
  Currency Cash = 0;
  Currency ElectronicPayment = 0;
  Currency AdvancePayment = 0;
  Currency Credit = 0;
  Currency CashProvision = 0;
};

// The work-mode byte of both registration records.
namespace WorkModeBits {
constexpr uint8_t DataEncryption = 0x01;
constexpr uint8_t OfflineMode = 0x02;
constexpr uint8_t AutomaticMode = 0x04;
constexpr uint8_t ServiceSign = 0x08;
constexpr uint8_t BSOSing = 0x10;
constexpr uint8_t CalcOnlineSign = 0x20;
}  // namespace WorkModeBits

// The 1.7 reader fills INN, KKTNumber, Tax, AddressSettle,
// OFDOrganizationName, OrganizationName, OFDVATIN, AutomatNumber, WorkMode
// and ReasonCode; the other fields keep what the caller put there.
struct TFiscalParametersRec {
  std::string CashierName;
  std::string CashierVATIN;
  std::string KKTNumber;
  std::string KKTSerialNumber;
  bool Fiscal = false;
  std::string DocumentNumber;
  TDateTime DateTime = 0;
  std::string INN;
  uint8_t Tax = 0;
  uint8_t WorkMode = 0;
  uint8_t ReasonCode = 0;  // a larger value keeps its low eight bits
  bool ServiceSign = false;
  bool BSOSign = false;
  bool CalcOnlineSign = false;
  std::string OFDOrganizationName;
  std::string OrganizationName;
  std::string AddressSettle;
  std::string PlaceSettle;
  std::string OFDVATIN;
  std::string AutomatNumber;
};

// The reader leaves SignOfAgent, PrinterAutomatic, AutomaticMode and
// InfoChangesReasonsCodes as they were.
struct TFiscalParametersRec22 {
  std::string CashierName;
  std::string CashierVATIN;
  std::string KKTNumber;
  std::string OrganizationName;
  std::string VATIN;
  std::string AddressSettle;
  std::string PlaceSettle;
  uint8_t Tax = 0;
  uint8_t WorkMode = 0;
  uint8_t Agent = 0;
  bool SaleExcisableGoods = false;
  bool SignOfGambling = false;
  bool SignOfLottery = false;
  std::string SignOfAgent;
  bool PrinterAutomatic = false;
  bool AutomaticMode = false;
  std::string AutomaticNumber;
  int32_t ReasonCode = 0;
  std::string InfoChangesReasonsCodes;
  std::string OFDOrganizationName;
  std::string OFDVATIN;
  std::string FNSWebSite;
  std::string SenderEmail;
};

struct TInputParametersRec {
  std::string CashierName;
  std::string CashierVATIN;
};

struct TOpenSessionOutputParamsRec {
  bool UrgentReplacementFN = false;
  bool MemoryOverflowFN = false;
  bool ResourcesExhaustionFN = false;
  bool OFDtimeout = false;
};

struct TCloseSessionOutputParamsRec {
  int32_t NumberOfChecks = 0;
  int32_t NumberOfDocuments = 0;
  int32_t BacklogDocumentsCounter = 0;
  uint32_t BacklogDocumentFirstNumber = 0;
  TDateTime BacklogDocumentFirstDateTime = 0;
  bool UrgentReplacementFN = false;
  bool MemoryOverflowFN = false;
  bool ResourcesExhaustionFN = false;
  bool OFDTimeout = false;
};

struct TSessionRegParametersRec {
  std::string CashierName;
  std::string CashierINN;
  int32_t OperationType = 0;  // the receipt type, from PaymentType
  std::string SaleAddres;
  std::string SaleLocation;
};
