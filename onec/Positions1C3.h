#pragma once
// The receipt package of 1C interfaces 3.x and 4.x: a CheckPackage (or a
// non-fiscal Document) read into receipt parameters with their attribute
// groups, positions, payments and electronic-payment details; the goods
// code of a line for the FN; the marking-code request and answer documents.

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DriverTypes.h"
#include "foundation/Optional.h"
#include "foundation/OwnerList.h"
#include "onec/Positions1C.h"

class TPositions1C3;

namespace Positions1C3 {

// "true" or "false".
std::string To1Cbool(bool Value);
// Standard Base64; blanks and line breaks are ignored and a missing "="
// fill is accepted. Any other invalid text raises EXmlError
// "Wrong Base64 XML Value " + Name + ": " + text.
std::string DecodeBase64(std::string_view Text, const char* Name = "");

struct TAgentData {
  bool Enabled = false;
  std::string AgentOperation;
  std::string AgentPhone;
  std::string PaymentProcessorPhone;
  std::string AcquirerOperatorPhone;
  std::string AcquirerOperatorName;
  std::string AcquirerOperatorAddress;
  std::string AcquirerOperatorINN;

  // Line records (ALine true) are enabled only by an element with attributes.
  void Load(const pugi::xml_node& Parent, bool ALine = false);
  // The element itself; an empty node is an absent element.
  void LoadElement(const pugi::xml_node& Element, bool ALine = false);
};

}  // namespace Positions1C3

struct TPayments {
  Currency Cash = 0;
  Currency ElectronicPayment = 0;
  Currency PrePayment = 0;
  Currency PostPayment = 0;
  Currency Barter = 0;

  void Load(const pugi::xml_node& Node);
};

struct TCorrectionData {
  bool Enabled = false;
  int32_t AType = 0;
  std::string Description;
  TDateTime Date = 0;
  std::string Number;

  void Load(const pugi::xml_node& Parent);
};

struct TVendorData {
  bool Enabled = false;
  std::string VendorPhone;
  std::string VendorName;
  std::string VendorINN;

  void Load(const pugi::xml_node& Parent, bool ALine = false);
  // The element itself; an empty node is an absent element.
  void LoadElement(const pugi::xml_node& Element, bool ALine = false);
};

struct TCustomerDetail {
  bool Enabled = false;
  std::string Info;
  std::string INN;
  bool DateOfBirthEnabled = false;
  TDateTime DateOfBirth = 0;
  std::string Citizenship;
  bool DocumentTypeCodeEnabled = false;
  int32_t DocumentTypeCode = 0;
  std::string DocumentData;
  std::string Address;

  void Load(const pugi::xml_node& Parent);
};

struct TOperationalAttribute {
  bool Enabled = false;
  TDateTime DateTime = 0;
  int32_t OperationID = 0;
  std::string OperationData;

  void Load(const pugi::xml_node& Parent);
};

struct TIndustryAttribute {
  bool Enabled = false;
  std::string IdentifierFOIV;
  std::string DocumentDate;
  std::string DocumentNumber;
  std::string AttributeValue;

  void Load(const pugi::xml_node& Parent);
  // The element itself; an empty node is an absent element.
  void LoadElement(const pugi::xml_node& Element);
};

struct TFractionalQuantity {
  bool Enabled = false;
  int32_t Numerator = 0;
  int32_t Denominator = 0;

  void Load(const pugi::xml_node& Parent);
  // The element itself; an empty node is an absent element.
  void LoadElement(const pugi::xml_node& Element);
};

// The goods code of a line as the FN takes it (tag 1162).
struct TItemCodeData3 {
  int32_t MarkingType = -1;  // -1: no code
  std::string GTIN;
  std::string SerialNumber;
  std::string Barcode;
};

inline constexpr int32_t kMarkingEAN8 = 0x4508;
inline constexpr int32_t kMarkingEAN13 = 0x450D;
inline constexpr int32_t kMarkingITF14 = 0x490E;
inline constexpr int32_t kMarkingGS1M = 0x444D;
inline constexpr int32_t kMarkingMI = 0x5246;
inline constexpr int32_t kMarkingEGAIS20 = 0xC514;
inline constexpr int32_t kMarkingEGAIS30 = 0xC51E;

struct TGoodCodeData {
  bool Enabled = false;
  TItemCodeData3 ItemCodeData;
  std::string NotIdentified;
  std::string EAN8;
  std::string EAN13;
  std::string ITF14;
  std::string GS1_0;
  std::string GS1_M;
  std::string KMK;
  std::string MI;
  std::string EGAIS20;
  std::string EGAIS30;
  std::string F1, F2, F3, F4, F5, F6;
  std::string GTIN;

  void Load(const pugi::xml_node& Parent);
  // The element itself; an empty node is an absent element.
  void LoadElement(const pugi::xml_node& Element);
  // ItemCodeData from the first non-empty code: EAN8, EAN13, ITF14, GS1.M
  // (split into GTIN and a 13-character serial number), MI, EGAIS20,
  // EGAIS30, KMK, NotIdentified. Raises "Can't parse GS code: " + code.
  void GetItemCodeData();
};

struct TElectronicPaymentRec {
  TOptional<Currency> Amount;
  TOptional<int32_t> PaymentMethod;
  TOptional<std::string> Identifiers;
  TOptional<std::string> AdditionInformation;

  void Load(const pugi::xml_node& Node);
  bool Present() const {
    return Amount.HasValue || PaymentMethod.HasValue || Identifiers.HasValue ||
           AdditionInformation.HasValue;
  }
};

class TPosition1C3 : public TOwnedItem<TPosition1C3, TPositions1C3> {
 public:
  virtual ~TPosition1C3() = default;
};

class TFiscalString32 : public TPosition1C3 {
 public:
  std::string Name;
  double Quantity = 0;
  double PriceWithDiscount = 0;
  double SumWithDiscount = 0;
  double DiscountSum = 0;
  int32_t Department = 0;
  int32_t Tax = 0;
  double TaxSumm = 0;
  int32_t SignMethodCalculation = 0;
  int32_t SignCalculationObject = 0;
  std::string Marking;     // bytes
  std::string MarkingRaw;  // the attribute's own text
  Positions1C3::TAgentData AgentData;
  TVendorData VendorData;
  std::string AgentType;
  std::string CountryOfOfigin;
  std::string CustomsDeclaration;
  std::string ExciseAmount;
  std::string AdditionalAttribute;
  std::string MeasurementUnit;
  TIndustryAttribute IndustryAttribute;
  int32_t MeasureQuantity = 0;
  TFractionalQuantity FractionalQuantity;
  TGoodCodeData GoodCodeData;
  std::string MarkingCode;  // bytes
  int32_t MeasureOfQuantity = 0;
};

class TNonFiscalString32 : public TPosition1C3 {
 public:
  std::string Text;
};

class TBarcode32 : public TPosition1C3 {
 public:
  std::string Barcode;  // bytes
  std::string BarcodeType;
};

class TPositions1C3 : public TOwnerList<TPosition1C3, TPositions1C3> {
 public:
  TPositions1C3();

  std::string ID;
  int32_t BPOVersion = 0;
  TPayments Payments;
  bool DeliveryRetail = false;
  std::string SenderEmail;
  std::string SaleAddress;
  std::string SaleLocation;
  std::string CustomerEmail;
  std::string CustomerPhone;
  std::string CustomerInfo;
  std::string CustomerINN;
  TCorrectionData CorrectionData;
  Positions1C3::TAgentData AgentData;
  TVendorData VendorData;
  TUserAttribute UserAttribute;
  std::string AgentPhone;
  std::string CashierINN;
  std::string AdditionalAttribute;
  std::string CashierName;
  int32_t OperationType = 0;
  int32_t TaxationSystem = 0;
  int32_t FFDVersion = 0;
  TCustomerDetail CustomerDetail;
  std::string AutomatNumber;
  TOperationalAttribute OperationalAttribute;
  TIndustryAttribute IndustryAttribute;
  TOptional<int32_t> TimeZone;
  TOptional<bool> OperationOnline;
  std::vector<std::unique_ptr<TElectronicPaymentRec>> ElectronicPaymentInfo;
  int32_t ItemNameLength = 0;
  std::string AgentType;

  // A CheckPackage (ANonFiscal false) or a Document (true); a missing root
  // reads nothing. Raises EXmlError; what was read before a failure stays.
  void ReadFromXML(std::string_view XML, bool ANonFiscal);
  // The sum of the lines' tax sums (the amount of a line without VAT or at
  // 0%), in ten-thousandths.
  Currency TotalTaxSum() const;
  // A taxed line came without its tax sum.
  bool HasNullVatSum() const;
  // The 1.7/2.2 rates and "5" 7, "7" 8, "5/105" 9, "7/107" 10.
  static int32_t TaxToInt(const std::string& Text);

 private:
  void LoadParameters(const pugi::xml_node& Node);
  void LoadPositions(const pugi::xml_node& Node, bool ANonFiscal);
  void LoadFiscalString32(const pugi::xml_node& Node);
  void LoadNonFiscalString32(const pugi::xml_node& Node);
  void LoadBarcode32(const pugi::xml_node& Node);
  void LoadElectronicPaymentInfo(const pugi::xml_node& Node);
};

// The marking-code check request of interface 3.x.
struct TRequestKM {
  std::string GUID;
  bool WaitForResult = false;
  std::string MarkingCode;  // bytes
  int32_t PlannedStatus = 0;
  bool HasQuantity = false;
  double Quantity = 0;
  bool HasMeasureOfQuantity = false;
  int32_t MeasureOfQuantity = 0;
  bool FractionalQuantity = false;
  int32_t Numerator = 0;
  int32_t Denominator = 0;
  bool NotSendToServer = false;

  // Raises EXmlError, "Wrong XML RequestKM Table" without the root.
  void Load(std::string_view XML);
};

std::string RequestKMResultToXML(bool Checking, bool CheckingResult);
// A negative ResultCode is written as 0; StatusInfo only when HasStatusInfo.
std::string ProcessingKMResultToXML(const std::string& GUID, bool Result, int32_t ResultCode,
                                    bool HasStatusInfo, int32_t StatusInfo, int32_t HandleCode);
