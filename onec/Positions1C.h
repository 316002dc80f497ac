#pragma once
// The receipt package of 1C interfaces 1.7 and 2.2: a CheckPackage (or a
// non-fiscal Document) read into receipt parameters, positions and payments.

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/DriverTypes.h"
#include "foundation/OwnerList.h"

class TPositions1C;

namespace Positions1C {

struct TAgentData {
  bool Enabled = false;
  std::string PayingAgentOperation;
  std::string PayingAgentPhone;
  std::string ReceivePaymentsOperatorPhone;
  std::string MoneyTransferOperatorPhone;
  std::string MoneyTransferOperatorName;
  std::string MoneyTransferOperatorAddress;
  std::string MoneyTransferOperatorVATIN;

  // Reads the seven attributes of Node (all optional).
  void LoadAttributes(const pugi::xml_node& Node);
};

}  // namespace Positions1C

struct TPurveyorData {
  bool Enabled = false;
  std::string PurveyorPhone;
  std::string PurveyorName;
  std::string PurveyorVATIN;

  void LoadAttributes(const pugi::xml_node& Node);
};

struct TUserAttribute {
  bool Enabled = false;
  std::string Name;
  std::string Value;

  // The child UserAttribute of Parent (interfaces 3.x and 4.x): Name and
  // Value required, enabled unless both are empty.
  void Load(const pugi::xml_node& Parent);
};

struct TItemCodeData {
  std::string StampType;
  std::string Stamp;
  std::string SerialNumber;
  std::string GTIN;
  std::string MarkingCode;
  int32_t State = 0;
};

class TPosition1C : public TOwnedItem<TPosition1C, TPositions1C> {
 public:
  virtual ~TPosition1C() = default;
};

class TFiscalString : public TPosition1C {
 public:
  double Amount = 0;
  double Quantity = 0;
  int32_t Tax = 0;
  double Price = 0;
  std::string Name;
  std::string Barcode;
  int32_t Department = 0;
};

class TFiscalString22 : public TPosition1C {
 public:
  std::string Name;
  double Quantity = 0;
  double PriceWithDiscount = 0;
  double SumWithDiscount = 0;
  double DiscountSum = 0;
  int32_t Department = 0;
  int32_t Tax = 0;
  int32_t SignMethodCalculation = 0;
  int32_t SignCalculationObject = 0;
  TItemCodeData ItemCodeData;
  Positions1C::TAgentData AgentData;
  TPurveyorData PurveyorData;
  std::string AgentSign;
  std::string CountryOfOfigin;
  std::string CustomsDeclaration;
  std::string ExciseAmount;
  std::string AdditionalAttribute;
  std::string MeasurementUnit;
};

class TNonFiscalString : public TPosition1C {
 public:
  std::string Text;
};

class TBarcode : public TPosition1C {
 public:
  std::string Barcode;
  std::string BarcodeType;
};

class TPositions1C : public TOwnerList<TPosition1C, TPositions1C> {
 public:
  TPositions1C();

  std::string ID;
  int32_t BPOVersion = 0;
  Currency Payment1 = 0;
  Currency Cash = 0;
  Currency Payment3 = 0;
  Currency Payment2 = 0;
  int32_t PaymentType = 0;
  std::string SenderEmail;
  std::string CustomerEmail;
  std::string CustomerPhone;
  std::string CustomerInfo;
  std::string CustomerINN;
  Positions1C::TAgentData AgentData;
  TPurveyorData PurveyorData;
  TUserAttribute UserAttribute;
  std::string AgentPhone;
  std::string CashierVATIN;
  std::string AdditionalAttribute;
  std::string CashierName;
  int32_t TaxVariant = 0;
  int32_t FFDVersion = 0;
  Currency CashProvision = 0;
  Currency AdvancePayment = 0;
  Currency ElectronicPayment = 0;
  Currency Credit = 0;
  int32_t ItemNameLength = 0;
  std::string AgentSign;

  const std::string& Id() const { return ID; }
  int32_t FFDversion() const { return FFDVersion; }

  // A CheckPackage (ANonFiscal false) or a Document (true); a missing root
  // reads nothing. Raises EXmlError; positions read before a failure stay.
  void ReadFromXML(std::string_view XML, bool ANonFiscal);
  // "18"/"20" 1, "10" 2, "0" 3, "none" 4, "18/118"/"20/120" 5, "10/110" 6;
  // "Invalid Tax Value: " + text for anything else.
  static int32_t TaxToInt(const std::string& Text);

 private:
  bool Is22() const { return BPOVersion == 22; }
  std::string LoadName(const pugi::xml_node& Node) const;
  void LoadParameters(const pugi::xml_node& Node);
  void LoadPositions(const pugi::xml_node& Node, bool ANonFiscal);
  void LoadPayments(const pugi::xml_node& Node);
  void LoadFiscalString(const pugi::xml_node& Node);
  void LoadFiscalString22(const pugi::xml_node& Node);
  void LoadNonFiscalString(const pugi::xml_node& Node);
  void LoadBarcode(const pugi::xml_node& Node);
};

// A new GUID in registry form, the ID of a receipt package.
std::string NewPackageID();
// Name cut to Length UTF-16 units when Length is greater than 0.
std::string CutItemName(std::string Name, int32_t Length);
