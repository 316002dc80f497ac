#include "onec/Positions1C3.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "foundation/Base64.h"
#include "foundation/LogFile.h"
#include "foundation/StringUtils.h"
#include "foundation/TextEncoding.h"
#include "onec/GS1Util.h"
#include "onec/XmlUtils.h"

namespace {

bool Named(const pugi::xml_node& Node, const char* Name) {
  return std::strcmp(Node.name(), Name) == 0;
}

bool AnyAttribute(const pugi::xml_node& Node, std::initializer_list<const char*> Names) {
  for (const char* name : Names)
    if (Node.attribute(name)) return true;
  return false;
}

bool AllEmpty(std::initializer_list<const std::string*> Values) {
  for (const std::string* v : Values)
    if (!v->empty()) return false;
  return true;
}

// An optional Base64 attribute as bytes.
std::string LoadBase64(const pugi::xml_node& Node, const char* Name) {
  return Positions1C3::DecodeBase64(LoadString(Node, Name, false), Name);
}

// Sums beyond the currency range stay at its ends (a double outside it has
// no integer value to take).
Currency ClampToCurrency(double Value) {
  constexpr double kMax = 9.2233720368547748e18;  // below 2^63, exactly representable
  if (Value >= kMax) return std::numeric_limits<Currency>::max();
  if (Value <= -kMax) return std::numeric_limits<Currency>::min();
  return static_cast<Currency>(Value);
}

void Log(const char* Text) {
  if (Logger()->GetEnabled()) Logger()->Debug(Text);
}

template <typename... T>
void LogFmt(fmt::format_string<T...> Format, T&&... Args) {
  if (Logger()->GetEnabled()) Logger()->Debug(fmt::format(Format, std::forward<T>(Args)...));
}

}  // namespace

std::string Positions1C3::To1Cbool(bool Value) {
  return Bool1C(Value);
}

std::string Positions1C3::DecodeBase64(const std::string& Text, const char* Name) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string data;
  bool ok = false;
  if (std::find_if(Text.begin(), Text.end(), blank) == Text.end()) {
    ok = ::DecodeBase64(Text, data);
  } else {
    std::string compact;
    std::remove_copy_if(Text.begin(), Text.end(), std::back_inserter(compact), blank);
    ok = ::DecodeBase64(compact, data);
  }
  if (!ok) throw EXmlError(std::string("Wrong Base64 XML Value ") + Name + ": " + Text);
  return data;
}

void Positions1C3::TAgentData::Load(const pugi::xml_node& Parent, bool ALine) {
  LoadElement(Parent.child("AgentData"), ALine);
}

void Positions1C3::TAgentData::LoadElement(const pugi::xml_node& n, bool ALine) {
  Enabled = false;
  if (!n || (ALine && !n.first_attribute())) return;
  TAttributeCursor cursor(n);
  AgentOperation = LoadString(n, "AgentOperation", false);
  AgentPhone = LoadString(n, "AgentPhone", false);
  PaymentProcessorPhone = LoadString(n, "PaymentProcessorPhone", false);
  AcquirerOperatorPhone = LoadString(n, "AcquirerOperatorPhone", false);
  AcquirerOperatorName = LoadString(n, "AcquirerOperatorName", false);
  AcquirerOperatorAddress = LoadString(n, "AcquirerOperatorAddress", false);
  AcquirerOperatorINN = LoadString(n, "AcquirerOperatorINN", false);
  Enabled = !AllEmpty({&AgentOperation, &AgentPhone, &PaymentProcessorPhone, &AcquirerOperatorPhone,
                       &AcquirerOperatorName, &AcquirerOperatorAddress, &AcquirerOperatorINN});
}

void TVendorData::Load(const pugi::xml_node& Parent, bool ALine) {
  LoadElement(Parent.child("VendorData"), ALine);
}

void TVendorData::LoadElement(const pugi::xml_node& n, bool ALine) {
  Enabled = false;
  if (!n || (ALine && !n.first_attribute())) return;
  TAttributeCursor cursor(n);
  VendorPhone = LoadString(n, "VendorPhone", false);
  VendorName = LoadString(n, "VendorName", false);
  VendorINN = LoadString(n, "VendorINN", false);
  Enabled = !AllEmpty({&VendorPhone, &VendorName, &VendorINN});
}

void TUserAttribute::Load(const pugi::xml_node& Parent) {
  Enabled = false;
  const pugi::xml_node n = Parent.child("UserAttribute");
  if (!n) return;
  TAttributeCursor cursor(n);
  Name = LoadString(n, "Name", true);
  Value = LoadString(n, "Value", true);
  Enabled = !(Name.empty() && Value.empty());
}

void TCorrectionData::Load(const pugi::xml_node& Parent) {
  const pugi::xml_node n = Parent.child("CorrectionData");
  Enabled = static_cast<bool>(n);
  if (!n) return;
  TAttributeCursor cursor(n);
  AType = LoadInteger(n, "Type", false);
  Description = LoadString(n, "Description", false);
  Date = LoadDateTime(n, "Date", false);
  Number = LoadString(n, "Number", false);
}

void TCustomerDetail::Load(const pugi::xml_node& Parent) {
  Enabled = false;
  const pugi::xml_node n = Parent.child("CustomerDetail");
  if (!n || !AnyAttribute(n, {"Info", "INN", "DateOfBirth", "Citizenship", "DocumentTypeCode",
                              "DocumentData", "Address"}))
    return;
  Enabled = true;
  TAttributeCursor cursor(n);
  Info = LoadString(n, "Info", false);
  INN = LoadString(n, "INN", false);
  DateOfBirthEnabled = HasAttribute(n, "DateOfBirth");
  if (DateOfBirthEnabled) DateOfBirth = LoadDateTime(n, "DateOfBirth", true);
  Citizenship = LoadString(n, "Citizenship", false);
  DocumentTypeCodeEnabled = HasAttribute(n, "DocumentTypeCode");
  if (DocumentTypeCodeEnabled) DocumentTypeCode = LoadInteger(n, "DocumentTypeCode", true);
  DocumentData = LoadString(n, "DocumentData", false);
  Address = LoadString(n, "Address", false);
}

void TOperationalAttribute::Load(const pugi::xml_node& Parent) {
  Enabled = false;
  const pugi::xml_node n = Parent.child("OperationalAttribute");
  if (!n || !AnyAttribute(n, {"DateTime", "OperationID", "OperationData"})) return;
  Enabled = true;
  TAttributeCursor cursor(n);
  DateTime = LoadDateTime(n, "DateTime", false);
  OperationID = LoadInteger(n, "OperationID", false);
  OperationData = LoadString(n, "OperationData", false);
}

void TIndustryAttribute::Load(const pugi::xml_node& Parent) {
  LoadElement(Parent.child("IndustryAttribute"));
}

void TIndustryAttribute::LoadElement(const pugi::xml_node& n) {
  Enabled = false;
  if (!n ||
      !AnyAttribute(n, {"IdentifierFOIV", "DocumentDate", "DocumentNumber", "AttributeValue"}))
    return;
  TAttributeCursor cursor(n);
  IdentifierFOIV = LoadString(n, "IdentifierFOIV", false);
  DocumentDate = LoadString(n, "DocumentDate", false);
  DocumentNumber = LoadString(n, "DocumentNumber", false);
  AttributeValue = LoadString(n, "AttributeValue", false);
  Enabled = !AllEmpty({&IdentifierFOIV, &DocumentNumber, &AttributeValue});
}

void TFractionalQuantity::Load(const pugi::xml_node& Parent) {
  LoadElement(Parent.child("FractionalQuantity"));
}

void TFractionalQuantity::LoadElement(const pugi::xml_node& n) {
  Enabled = static_cast<bool>(n);
  if (!n) return;
  TAttributeCursor cursor(n);
  Numerator = LoadInteger(n, "Numerator", false);
  Denominator = LoadInteger(n, "Denominator", false);
}

void TGoodCodeData::Load(const pugi::xml_node& Parent) {
  LoadElement(Parent.child("GoodCodeData"));
}

void TGoodCodeData::LoadElement(const pugi::xml_node& n) {
  Enabled = static_cast<bool>(n);
  if (!n) return;
  // Most of the seventeen codes are absent: the element's own attributes are
  // walked once instead of looking each name up.
  struct TCode {
    const char* Name;
    std::string TGoodCodeData::*Field;
  };
  static constexpr TCode kCodes[] = {
      {"NotIdentified", &TGoodCodeData::NotIdentified},
      {"EAN8", &TGoodCodeData::EAN8},
      {"EAN13", &TGoodCodeData::EAN13},
      {"ITF14", &TGoodCodeData::ITF14},
      {"GS1.0", &TGoodCodeData::GS1_0},
      {"GS1.M", &TGoodCodeData::GS1_M},
      {"KMK", &TGoodCodeData::KMK},
      {"MI", &TGoodCodeData::MI},
      {"EGAIS20", &TGoodCodeData::EGAIS20},
      {"EGAIS30", &TGoodCodeData::EGAIS30},
      {"F1", &TGoodCodeData::F1},
      {"F2", &TGoodCodeData::F2},
      {"F3", &TGoodCodeData::F3},
      {"F4", &TGoodCodeData::F4},
      {"F5", &TGoodCodeData::F5},
      {"F6", &TGoodCodeData::F6},
      {"GTIN", &TGoodCodeData::GTIN},
  };
  for (const TCode& code : kCodes) (this->*code.Field).clear();
  bool seen[std::size(kCodes)] = {};
  for (const pugi::xml_attribute& a : n.attributes()) {
    for (size_t i = 0; i < std::size(kCodes); ++i) {
      // The first of two equal names counts, as a lookup by name finds it.
      if (seen[i] || std::strcmp(a.name(), kCodes[i].Name) != 0) continue;
      seen[i] = true;
      std::string& field = this->*kCodes[i].Field;
      if (kCodes[i].Field == &TGoodCodeData::MI) {
        field = UnicodeToAnsi(a.value(), CP_ACP);
      } else if (*a.value() != 0) {
        field = Positions1C3::DecodeBase64(a.value(), kCodes[i].Name);
      }
      break;
    }
  }
}

void TGoodCodeData::GetItemCodeData() {
  ItemCodeData = TItemCodeData3{};
  struct TSource {
    const std::string* Code;
    int32_t MarkingType;
  };
  const TSource sources[] = {
      {&EAN8, kMarkingEAN8},       {&EAN13, kMarkingEAN13},
      {&ITF14, kMarkingITF14},     {&GS1_M, kMarkingGS1M},
      {&MI, kMarkingMI},           {&EGAIS20, kMarkingEGAIS20},
      {&EGAIS30, kMarkingEGAIS30}, {&KMK, 0},
      {&NotIdentified, 0},
  };
  for (const TSource& s : sources) {
    if (s.Code->empty()) continue;
    ItemCodeData.MarkingType = s.MarkingType;
    if (s.Code == &GS1_M) {
      GS1Util::DecodeGS1_full(GS1_M, ItemCodeData.GTIN, ItemCodeData.SerialNumber);
      ItemCodeData.SerialNumber = AddFinalSpaces(ItemCodeData.SerialNumber, 13);
    } else {
      ItemCodeData.Barcode = *s.Code;
    }
    return;
  }
}

void TPayments::Load(const pugi::xml_node& Node) {
  TAttributeCursor cursor(Node);
  Log("LoadPayments");
  Cash = LoadDecimal(Node, "Cash", false);
  LogFmt("Cash {:.2f}", static_cast<double>(Cash) / kCurrencyScale);
  ElectronicPayment = LoadDecimal(Node, "ElectronicPayment", true);
  LogFmt("ElectronicPayment {:.2f}", static_cast<double>(ElectronicPayment) / kCurrencyScale);
  PrePayment = LoadDecimal(Node, "PrePayment", true);
  PostPayment = LoadDecimal(Node, "PostPayment", true);
  Barter = LoadDecimal(Node, "Barter", true);
}

void TElectronicPaymentRec::Load(const pugi::xml_node& Node) {
  TAttributeCursor cursor(Node);
  ReadOptValueCurr(Node, "Amount", Amount, false);
  ReadOptValueInt(Node, "PaymentMethod", PaymentMethod, false);
  ReadOptValueStr(Node, "Identifiers", Identifiers, false);
  ReadOptValueStr(Node, "AdditionalInformation", AdditionInformation, false);
}

TPositions1C3::TPositions1C3() : ID(NewPackageID()) {}

int32_t TPositions1C3::TaxToInt(const std::string& Text) {
  if (Text == "5") return 7;
  if (Text == "7") return 8;
  if (Text == "5/105") return 9;
  if (Text == "7/107") return 10;
  return TPositions1C::TaxToInt(Text);
}

void TPositions1C3::ReadFromXML(std::string_view XML, bool ANonFiscal) {
  Log("TPositions1C3.ReadFromXML");
  LogFmt("ANonFiscal = {}", ANonFiscal ? "True" : "False");
  pugi::xml_document doc;
  LoadXmlText(doc, XML);
  const pugi::xml_node root = FindXmlRoot(doc, ANonFiscal ? "Document" : "CheckPackage");
  if (!root) return;
  for (const pugi::xml_node& node : root.children()) {
    if (Named(node, "Parameters")) {
      LoadParameters(node);
    } else if (Named(node, "Positions")) {
      LoadPositions(node, ANonFiscal);
    } else if (Named(node, "Payments")) {
      Payments.Load(node);
    } else if (Named(node, "ElectronicPaymentInfo")) {
      LoadElectronicPaymentInfo(node);
    }
  }
}

void TPositions1C3::LoadElectronicPaymentInfo(const pugi::xml_node& Node) {
  ElectronicPaymentInfo.clear();
  for (const pugi::xml_node& node : Node.children("ElectronicPayment")) {
    auto rec = std::make_unique<TElectronicPaymentRec>();
    rec->Load(node);
    if (rec->Present()) ElectronicPaymentInfo.push_back(std::move(rec));
  }
}

void TPositions1C3::LoadParameters(const pugi::xml_node& Node) {
  TAttributeCursor cursor(Node);
  CashierName = LoadString(Node, "CashierName", false);
  CashierINN = LoadString(Node, "CashierINN", false);
  OperationType = LoadInteger(Node, "OperationType", true);
  TaxationSystem = LoadInteger(Node, "TaxationSystem", true);
  CustomerInfo = LoadString(Node, "CustomerInfo", false);
  CustomerINN = LoadString(Node, "CustomerINN", false);
  CustomerEmail = LoadString(Node, "CustomerEmail", false);
  CustomerPhone = LoadString(Node, "CustomerPhone", false);
  SenderEmail = LoadString(Node, "SenderEmail", false);
  SaleAddress = LoadString(Node, "SaleAddress", false);
  SaleLocation = LoadString(Node, "SaleLocation", false);
  AgentType = LoadString(Node, "AgentType", false);
  AdditionalAttribute = LoadString(Node, "AdditionalAttribute", false);
  CorrectionData.Load(Node);
  AgentData.Load(Node);
  VendorData.Load(Node);
  UserAttribute.Load(Node);
  CustomerDetail.Load(Node);
  OperationalAttribute.Load(Node);
  IndustryAttribute.Load(Node);
  ReadOptValueInt(Node, "TimeZone", TimeZone, false);
  ReadOptValueBool(Node, "OperationOnline", OperationOnline, false);
  AutomatNumber = LoadString(Node, "AutomatNumber", false);
}

void TPositions1C3::LoadPositions(const pugi::xml_node& Node, bool ANonFiscal) {
  for (const pugi::xml_node& node : Node.children()) {
    if (Named(node, "FiscalString")) {
      if (!ANonFiscal) LoadFiscalString32(node);
    } else if (Named(node, "TextString")) {
      LoadNonFiscalString32(node);
    } else if (Named(node, "Barcode")) {
      LoadBarcode32(node);
    }
  }
}

void TPositions1C3::LoadFiscalString32(const pugi::xml_node& Node) {
  auto& item = Add<TFiscalString32>();
  TAttributeCursor cursor(Node);
  item.Name = CutItemName(LoadString(Node, "Name", true), ItemNameLength);
  item.Quantity = LoadDouble(Node, "Quantity", true);
  item.PriceWithDiscount = LoadDouble(Node, "PriceWithDiscount", true);
  item.SumWithDiscount = LoadDouble(Node, "AmountWithDiscount", true);
  // Present and empty is 0; absent fails as a required value.
  const pugi::xml_attribute discount = TAttributeCursor::Find(Node, "DiscountAmount");
  if (!discount) LoadDouble(Node, "DiscountAmount", true);
  item.DiscountSum = 0;
  TryStrToDouble1C(discount.value(), item.DiscountSum);
  item.SignMethodCalculation = LoadIntegerDef(Node, "PaymentMethod", false, 4);
  item.SignCalculationObject = LoadIntegerDef(Node, "CalculationSubject", false, 1);
  item.Tax = TaxToInt(LoadString(Node, "VATRate", true));
  item.TaxSumm = LoadDouble(Node, "VATAmount", false);
  item.Department = LoadInteger(Node, "Department", false);
  item.AgentType = LoadString(Node, "CalculationAgent", false);
  item.ExciseAmount = LoadString(Node, "ExciseAmount", false);
  item.CountryOfOfigin = LoadString(Node, "CountryOfOrigin", false);
  item.CustomsDeclaration = LoadString(Node, "CustomsDeclaration", false);
  item.AdditionalAttribute = LoadString(Node, "AdditionalAttribute", false);
  item.MeasurementUnit = LoadString(Node, "MeasurementUnit", false);
  // The first child of each name, found in one pass.
  pugi::xml_node industry, fractional, goods, agent, vendor;
  for (const pugi::xml_node& child : Node.children()) {
    pugi::xml_node* slot = Named(child, "IndustryAttribute")    ? &industry
                           : Named(child, "FractionalQuantity") ? &fractional
                           : Named(child, "GoodCodeData")       ? &goods
                           : Named(child, "AgentData")          ? &agent
                           : Named(child, "VendorData")         ? &vendor
                                                                : nullptr;
    if (slot && !*slot) *slot = child;
  }
  item.IndustryAttribute.LoadElement(industry);
  item.MeasureOfQuantity = LoadInteger(Node, "MeasureOfQuantity", false);
  item.FractionalQuantity.LoadElement(fractional);
  item.GoodCodeData.LoadElement(goods);
  item.MarkingCode = LoadBase64(Node, "MarkingCode");
  item.Marking.clear();
  item.MarkingRaw.clear();
  if (const pugi::xml_node& n = goods) {
    TAttributeCursor codes(n);
    item.MarkingRaw = LoadString(n, "MarkingCode", false);
    item.Marking = Positions1C3::DecodeBase64(item.MarkingRaw, "MarkingCode");
  }
  Log("LoadFiscalString32.2");
  item.AgentData.LoadElement(agent, true);
  Log("LoadFiscalString32.3");
  item.VendorData.LoadElement(vendor, true);
  Log("LoadFiscalString32.4");
}

void TPositions1C3::LoadNonFiscalString32(const pugi::xml_node& Node) {
  Add<TNonFiscalString32>().Text = LoadString(Node, "Text", true);
}

void TPositions1C3::LoadBarcode32(const pugi::xml_node& Node) {
  auto& item = Add<TBarcode32>();
  item.BarcodeType = LoadString(Node, "Type", true);
  if (HasAttribute(Node, "ValueBase64")) {
    item.Barcode = LoadBase64(Node, "ValueBase64");
  } else {
    item.Barcode = UnicodeToAnsi(LoadString(Node, "Value", false), CP_ACP);
  }
  LogFmt("FBARCODE {}", item.Barcode);
}

Currency TPositions1C3::TotalTaxSum() const {
  Currency sum = 0;
  int index = 0;
  for (const auto& p : *this) {
    const auto* item = dynamic_cast<const TFiscalString32*>(p.get());
    if (!item) {
      ++index;
      continue;
    }
    LogFmt("Tax [{}] = {}", index, item->Tax);
    const double value = (item->Tax == 3 || item->Tax == 4) ? item->SumWithDiscount : item->TaxSumm;
    sum = ClampToCurrency(std::nearbyint(static_cast<double>(sum) + value * kCurrencyScale));
    LogFmt("TaxValue [{}] = {}", index, value);
    ++index;
  }
  LogFmt("TotalTaxSum = {}", TLogValue::Curr(sum).Text());
  return sum;
}

bool TPositions1C3::HasNullVatSum() const {
  Log("HasNullVatSum");
  bool result = false;
  for (const auto& p : *this) {
    const auto* item = dynamic_cast<const TFiscalString32*>(p.get());
    if (item && item->Tax != 3 && item->Tax != 4 && item->TaxSumm == 0) {
      result = true;
      break;
    }
  }
  LogFmt("HasNullVatSum: {}", result ? "True" : "False");
  return result;
}

void TRequestKM::Load(std::string_view XML) {
  pugi::xml_document doc;
  LoadXmlText(doc, XML);
  const pugi::xml_node root = FindXmlRoot(doc, "RequestKM");
  if (!root) throw EXmlError("Wrong XML RequestKM Table");
  GUID = LoadString(root, "GUID", false);
  WaitForResult = LoadBool(root, "WaitForResult", false);
  MarkingCode = Positions1C3::DecodeBase64(LoadString(root, "MarkingCode", true), "MarkingCode");
  PlannedStatus = LoadInteger(root, "PlannedStatus", true);
  Quantity = LoadDouble(root, "Quantity", false);
  MeasureOfQuantity = LoadInteger(root, "MeasureOfQuantity", false);
  NotSendToServer = LoadBool(root, "NotSendToServer", false);
  HasQuantity = HasAttribute(root, "Quantity");
  HasMeasureOfQuantity = HasAttribute(root, "MeasureOfQuantity");
  FractionalQuantity = false;
  Numerator = 0;
  Denominator = 0;
  if (const pugi::xml_node n = root.child("FractionalQuantity")) {
    FractionalQuantity = true;
    Numerator = LoadInteger(n, "Numerator", false);
    Denominator = LoadInteger(n, "Denominator", false);
  }
}

std::string RequestKMResultToXML(bool Checking, bool CheckingResult) {
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node root = doc.append_child("RequestKMResult");
  root.append_attribute("Checking") = Bool1C(Checking).c_str();
  root.append_attribute("CheckingResult") = Bool1C(CheckingResult).c_str();
  return XmlToText(doc);
}

std::string ProcessingKMResultToXML(const std::string& GUID, bool Result, int32_t ResultCode,
                                    bool HasStatusInfo, int32_t StatusInfo, int32_t HandleCode) {
  pugi::xml_document doc;
  NewXmlDocument(doc);
  pugi::xml_node root = doc.append_child("ProcessingKMResult");
  root.append_attribute("GUID") = GUID.c_str();
  root.append_attribute("Result") = Bool1C(Result).c_str();
  root.append_attribute("ResultCode") = std::to_string(ResultCode < 0 ? 0 : ResultCode).c_str();
  if (HasStatusInfo) root.append_attribute("StatusInfo") = std::to_string(StatusInfo).c_str();
  root.append_attribute("HandleCode") = std::to_string(HandleCode).c_str();
  return XmlToText(doc);
}
